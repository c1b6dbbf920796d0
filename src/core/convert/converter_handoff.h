#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace pelvorin {

class FailureSink;

// Where results go, as the output controls say at the moment a result is found.
struct OutputChoice {
    bool saveToFolder = false;     // "Save results to this folder:"
    bool saveBesideSource = false; // "Save results in folder of original file"
    QString folderText;            // the output folder as typed
};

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

// The result's path: the source's name with its last extension replaced by
// ".tif", in the output folder or beside the source. Empty when neither option
// is selected.
QString ResultPathFor(const QString &sourcePath, const OutputChoice &choice);

inline constexpr std::chrono::minutes DefaultConverterTimeLimit{10};

// Converts one PostScript file by handing it to the converter script in the work
// folder: stage current.ps and the file.nfo marker, run garrowyn.bat, wait for
// the marker to go, and copy current.tif to its destination.
class ConverterHandoff {
public:
    enum class Outcome { Converted, NoResult, Aborted };

    // Each process of the converter may take `memoryLimitMiB` of address space.
    // Failures go to `failures` as they happen, each also kept as the file's reason.
    ConverterHandoff(FailureSink &failures, HandoffHost &host, QString workFolder,
                     std::chrono::milliseconds timeLimit = DefaultConverterTimeLimit,
                     std::optional<qint64> memoryLimitMiB = std::nullopt);

    Outcome convertFile(const QString &sourcePath);
    // The page workers the converter may use for the next files (0: its own
    // choice). The converter reads them from PELVORIN_PAGE_WORKERS.
    void setPageWorkers(int workers) { m_pageWorkers = workers; }
    // Whether the converter hands its documents to the folder's fork server
    // (told through PELVORIN_GS_SERVER) or starts Ghostscript itself.
    void setForkServerListening(bool listening) { m_forkServerListening = listening; }

    // What the last conversion gave: where its result went (empty without
    // one), and why there is none when that is known.
    const QString &resultPath() const { return m_resultPath; }
    // With one TIFF per page: every page's result, in page order.
    const QStringList &pageResultPaths() const { return m_pageResultPaths; }
    const QString &failureReason() const { return m_failureReason; }
    // The last conversion was stopped by its time limit.
    bool stoppedByTimeLimit() const { return m_stoppedByTimeLimit; }
    // The pages the last result holds, and those its document declares (none when it does not).
    int pagesRendered() const { return m_pagesRendered; }
    std::optional<int> pagesDeclared() const { return m_pagesDeclared; }
    // A result with fewer pages than its document declares fails the file
    // instead of being delivered with a warning.
    void setStrictPages(bool strict) { m_strictPages = strict; }
    // A document that fails keeps the pages it completed before its error,
    // as NAME.partial.tif (the converter is told through PELVORIN_KEEP_PARTIAL).
    void setKeepPartial(bool keep) { m_keepPartial = keep; }
    // Where the last failed conversion's complete pages went (empty without any).
    const QString &partialResultPath() const { return m_partialResultPath; }

private:
    Outcome fail(int line, const QString &reason);
    bool keepsDeclaredPages(int rendered);
    void copyPageFiles(const QString &sourcePath, const QStringList &pages);
    void keepPartialResult(const QString &sourcePath);
    int pagesInWork() const;

    QString workFile(const QString &name) const;

    FailureSink &m_failures;
    HandoffHost &m_host;
    QString m_workFolder;
    std::chrono::milliseconds m_timeLimit;
    std::optional<qint64> m_memoryLimitMiB;
    int m_pageWorkers = 0;
    bool m_forkServerListening = false;
    bool m_stoppedByTimeLimit = false;
    bool m_strictPages = false;
    bool m_keepPartial = false;
    QString m_partialResultPath;
    int m_pagesRendered = 0;
    std::optional<int> m_pagesDeclared;
    QString m_resultPath;
    QStringList m_pageResultPaths;
    QString m_failureReason;
};

// The result of page `page` (from 1) when each page gets a TIFF of its own:
// report.tif gives report-0001.tif, report-0002.tif, ...
QString PageResultPath(const QString &resultPath, int page);

// Fills a fresh work folder: a copy of the converter's folder, with the run's
// own settings file in place of the one beside the program when given.
// Throws Failure when a copy fails.
void PrepareWorkFolder(const QString &workFolder, const QString &psFolder, const QByteArray &settings);

// How long a converter that has ended may take to let its marker go before
// the file counts as failed.
inline constexpr std::chrono::seconds ConverterEndGrace{2};

// Where a failed document's complete pages go: report.tif gives report.partial.tif.
QString PartialResultPath(const QString &resultPath);
// Removes a result's partial results (a single TIFF or page files), left by
// an earlier failed run: a complete result replaces them.
void RemovePartialResults(const QString &resultPath);

// "report.ps declares 50 pages, 4 were rendered".
QString FewerPagesText(const QString &sourcePath, int declared, int rendered);

// The first error line of the converter's log (Ghostscript's "Error: ..."), or
// its first non-empty line; empty when there is no log.
QString ConverterLogReason(const QString &logFile);

} // namespace pelvorin
