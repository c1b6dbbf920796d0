#pragma once

#include "core/base/failure.h"
#include "core/convert/confined_process.h"
#include "core/convert/result_paths.h"
#include "core/files/document_kind.h"
#include "core/files/provenance.h"
#include "core/report/error_report.h"
#include "core/settings/run_configuration.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace pelvorin {

// What the hand-off needs from whoever runs it: the window, or a batch driver.
class HandoffHost {
public:
    virtual ~HandoffHost() = default;
    virtual OutputChoice outputChoice() const = 0;
    // True once the program is closing: the conversion ends at once.
    virtual bool abortRequested() const = 0;
    // The converter has rendered `rendered` pages of the file in work, of
    // `declared` when the document says how many it has.
    virtual void pagesRendered(int rendered, std::optional<int> declared)
    {
        Q_UNUSED(rendered);
        Q_UNUSED(declared);
    }
};

// What converting one file gave.
struct HandoffResult {
    enum class Outcome { Converted, NoResult, Aborted };
    Outcome outcome = Outcome::NoResult;
    QString resultPath;                   // empty without one
    QStringList pageResultPaths;          // with one TIFF per page: every page's, in page order
    std::optional<FailureRecord> failure; // why there is none, where known
    QString partialResultPath;            // a failed document's complete pages, when kept
    bool stoppedByTimeLimit = false;
    int pages = 0;                    // the pages of the result (or of the partial one)
    std::optional<int> declaredPages; // the pages its document declares, when it does
    // The result took the place of a TIFF made from another input, named here
    // (or, with no clobbering, left it in place and has none).
    QString otherInput;
    bool replacedUnknown = false; // it replaced a TIFF without provenance (another tool's)
};

// Converts one PostScript file by handing it to the converter script in the
// work folder, in four steps: stage current.ps and the file.nfo marker, launch
// garrowyn.bat, wait for the marker to go, and collect current.tif (or the
// page files) to its destination. Failures go to `failures` as they happen;
// the one that cost the file its result is the result's own.
class ConverterHandoff {
public:
    using Outcome = HandoffResult::Outcome;

    // The run gives the time limit, each converter process's memory limit,
    // strict pages and whether partial results are kept.
    ConverterHandoff(FailureSink &failures, HandoffHost &host, QString workFolder,
                     const RunConfiguration &run);

    HandoffResult convertFile(const QString &sourcePath);
    // The page workers the converter may use for the next files (0: its own
    // choice). The converter reads them from PELVORIN_PAGE_WORKERS.
    void setPageWorkers(int workers) { m_pageWorkers = workers; }
    // Whether the converter hands its documents to the folder's fork server
    // (told through PELVORIN_GS_SERVER) or starts Ghostscript itself.
    void setForkServerListening(bool listening) { m_forkServerListening = listening; }

private:
    // Passes each failure on and keeps the last one of the file in work.
    class FileFailures : public FailureSink {
    public:
        explicit FileFailures(FailureSink &forward) : m_forward(forward) {}
        void report(const FailureRecord &failure) override;
        std::optional<FailureRecord> last;

    private:
        FailureSink &m_forward;
    };

    void clearWorkFiles(StatementTrap &trap);
    std::optional<Outcome> stage(StatementTrap &trap);
    std::optional<Outcome> launch(StatementTrap &trap);
    std::optional<Outcome> waitForMarker(StatementTrap &trap, qint64 converterProcess);
    Outcome collect(StatementTrap &trap);
    Outcome collectSingle(StatementTrap &trap);
    Outcome collectPageFiles(StatementTrap &trap, const QStringList &pages);
    void explainMissingResult();

    std::optional<Outcome> waitWhile(StatementTrap &trap, int line, const std::function<bool()> &condition,
                                     const std::function<std::optional<Outcome>()> &late);
    std::optional<Outcome> pastTimeLimit();
    Outcome stopForTimeLimit();
    Outcome fail(int line, const QString &reason, int number = 0);
    bool runDecisive(StatementTrap &trap, int line, const std::function<void()> &statement);
    bool keepsDeclaredPages(int rendered);
    bool mayReplace(const QString &destination);
    void removeStalePages(const QString &single, int pages, const QByteArray &owner = {});
    void copyPageFiles(const QStringList &pages);
    void keepPartialResult();
    QString partialPlaceHeld(const QString &partial, const QStringList &pages) const;
    QString movePartialResult(const QString &single, const QStringList &pages, const QString &partial);
    int pagesInWork() const;
    ProgramLimits converterLimits();

    QString workFile(const QString &name) const;

    FileFailures m_failures;
    HandoffHost &m_host;
    QString m_workFolder;
    std::chrono::milliseconds m_timeLimit;
    std::optional<qint64> m_memoryLimitMiB;
    bool m_strictPages = false;
    bool m_keepPartial = false;
    bool m_noClobber = false;
    QByteArray m_resultChoices;
    int m_pageWorkers = 0;
    bool m_forkServerListening = false;
    // The file in work.
    QString m_source;
    std::chrono::steady_clock::time_point m_deadline;
    HandoffResult m_result;
    Provenance m_provenance; // what every page of its result records
    DocumentKind m_kind = DocumentKind::Document;
};

// How long a converter that has ended may take to let its marker go before
// the file counts as failed.
inline constexpr std::chrono::seconds ConverterEndGrace{2};

// Why an input gets no TIFF when its result's name holds no regular file
// (a FIFO, a folder): that is never opened nor replaced.
FailureRecord NotAFileFailure(const QString &destination);

// "report.ps declares 50 pages, 4 were rendered".
QString FewerPagesText(const QString &sourcePath, int declared, int rendered);

// The first error line of the converter's log (Ghostscript's "Error: ..."), or
// its first non-empty line; empty when there is no log.
QString ConverterLogReason(const QString &logFile);

} // namespace pelvorin
