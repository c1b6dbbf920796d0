#pragma once

#include "core/convert/converter_handoff.h"
#include "core/convert/run_report.h"
#include "core/convert/work_folder.h"
#include "core/report/error_report.h"
#include "core/settings/run_configuration.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace pelvorin {

class ForkServer;
class WorkerHost;

struct BatchSetup {
    OutputChoice choice;
    // With results in one folder: for each input, the folder below it that
    // its result goes to ("" or missing: the folder itself). Made as needed.
    QStringList resultSubfolders;
    RunConfiguration run;
    // Where results go when it may change during the run (the window's
    // options): asked from a worker thread when a result is found.
    std::function<OutputChoice()> choiceSource = {};
    // Cores shared by the files and their pages: while files wait, each gets
    // one page worker; the last ones share the cores (0: every core). Not
    // when PELVORIN_PAGE_WORKERS is set, which then holds for every file.
    int cores = 0;
};

// What became of one input.
struct FileOutcome {
    int index = 0; // position in the input list, from 0
    QString source;
    QString result;                       // empty without one
    QStringList pageResults;              // with one TIFF per page: each page's, result the first
    std::optional<FailureRecord> failure; // why there is none, where known
    QString partialResult;                // a failed document's complete pages, when kept
    int pages = 0;                        // the pages of the result (or of the partial one)
    std::optional<int> declaredPages;     // the pages its document declares, when it does
    QString otherInput;                   // the result took the place of this other input's TIFF (or kept it)
    bool replacedUnknown = false;         // the result replaced a TIFF without provenance
    double seconds = 0;                   // how long its conversion took
    // The same input named earlier in the list (its position), whose outcome
    // this one shares: an input named twice is converted once. -1 otherwise.
    int sameInputAs = -1;

    QString reason() const { return failure ? failure->description : QString(); }
};

// A converted document that ended early: fewer pages than it declares.
inline bool HasFewerPagesThanDeclared(const FileOutcome &outcome)
{
    return !outcome.result.isEmpty() && outcome.pages > 0 && outcome.declaredPages &&
           outcome.pages < *outcome.declaredPages;
}

// Converts a list of files with several converters at once. Each worker holds
// a private work folder of its own, so every converter still sees one file at
// a time. Inputs that would write the same result are converted by one worker
// in list order, so the results are those of a run one file after another.
class BatchConversion : public QObject {
    Q_OBJECT
public:
    BatchConversion(QStringList sources, BatchSetup setup, QObject *parent = nullptr);
    ~BatchConversion() override;

    // Starts the workers; each takes one of `leases` as its work folder, or
    // leases its own when none are given.
    void start(std::vector<std::unique_ptr<WorkFolderLease>> leases = {});
    // Ends every converter at once; the workers clean up and finish.
    void abort() { m_abort = true; }
    // Lets the files in work finish and starts no new one.
    void requestStop() { m_stop = true; }
    // How many page workers a file may use that starts when `remaining`
    // files (itself included) have not started yet.
    static int PageWorkersFor(int remaining, int jobs, int cores);

    // After finished(): results written by more than one input.
    QList<RepeatedResult> repeatedResults() const;

signals:
    void fileStarted(int index, const QString &source);
    // The file at `index` has `rendered` pages written, of `declared` (0: not known).
    void pagesRendered(int index, int rendered, int declared);
    // A failure in a converter's hand-off, for the window to show as its box.
    void reported(const FailureRecord &failure);
    void fileFinished(const FileOutcome &outcome);
    void finished();

private:
    void work(std::unique_ptr<WorkFolderLease> lease);
    // Converts the input of `outcome` and fills it in; false when the run was aborted.
    bool convertOne(FileOutcome &outcome, ConverterHandoff &handoff, WorkerHost &host, ForkServer *forkServer,
                    QSet<QString> &written);
    void workerDone();

    QStringList m_sources;
    BatchSetup m_setup;
    // Groups of input positions, one per result path, in list order.
    std::vector<std::vector<int>> m_units;
    // For each input, the position where the list names the same input first (-1: here).
    QList<int> m_sameInputAs;
    std::atomic<std::size_t> m_nextUnit{0};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_startedFiles{0};
    std::vector<std::unique_ptr<QThread>> m_workers;
    int m_running = 0;
    ResultLedger m_ledger;
};

// Where the input at `index` writes its result: the choice, with the input's
// sub-folder of the output folder when it has one.
OutputChoice ChoiceFor(const BatchSetup &setup, int index);

// For each input, the position of the first input of the list that is the
// same file (the same path, or one reached through a link); -1 for the first.
QList<int> SameInputPositions(const QStringList &sources);

// Groups the inputs by the result each would write, keeping list order.
std::vector<std::vector<int>> GroupByResult(const QStringList &sources, const BatchSetup &setup);

} // namespace pelvorin

Q_DECLARE_METATYPE(pelvorin::FileOutcome)
Q_DECLARE_METATYPE(pelvorin::FailureRecord)
