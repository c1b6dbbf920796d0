/*
 * Runs a batch of conversions on worker threads. The constructor groups the sources into units
 * that share one result path and marks sources that name the same input. start launches up to jobs
 * threads; each takes the next unit from m_nextUnit and converts its files in order with its own
 * ConverterHandoff, work folder lease and optional fork server. Workers report through the
 * fileStarted, pagesRendered, fileFinished and reported signals, and fileFinished also feeds the
 * ledger of repeated results. m_abort and m_stop end the taking of units, and finished is emitted
 * when m_running reaches zero.
 */
#include "core/convert/batch_conversion.h"

#include "core/base/failure.h"
#include "core/convert/fork_server.h"
#include "core/convert/shell_launch.h"
#include "core/convert/work_folder.h"
#include "core/files/paths.h"
#include "core/platform/system_memory.h"
#include "core/report/error_report.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>

namespace pelvorin {

// A worker's view of the batch: where the file in work's result goes, the
// shared stop flag, and where its pages are told.
class WorkerHost : public HandoffHost {
public:
    // Holds a reference to the batch's abort flag, so the flag must outlive the host.
    explicit WorkerHost(const std::atomic<bool> &abort) : m_abort(abort) {}
    // Asked when the file's result is found: the run's output choice may change while it works.
    void setChoice(std::function<OutputChoice()> choice) { m_choice = std::move(choice); }
    // Calls whatever setChoice last installed, so a choice must be set before the hand-off asks
    // for it.
    OutputChoice outputChoice() const override { return m_choice(); }
    bool abortRequested() const override { return m_abort; }
    void setPagesSink(std::function<void(int, std::optional<int>)> sink) { m_pages = std::move(sink); }
    void pagesRendered(int rendered, std::optional<int> declared) override
    {
        if (m_pages)
            m_pages(rendered, declared);
    }

private:
    std::function<OutputChoice()> m_choice;
    std::function<void(int, std::optional<int>)> m_pages;
    const std::atomic<bool> &m_abort;
};

namespace {

// Passes the hand-off's failures on as the engine's signal.
class ForwardedFailures : public FailureSink {
public:
    explicit ForwardedFailures(std::function<void(const FailureRecord &)> forward)
        : m_forward(std::move(forward))
    {
    }
    void report(const FailureRecord &failure) override { m_forward(failure); }

private:
    std::function<void(const FailureRecord &)> m_forward;
};

} // namespace

// A source's result can go to its own subfolder of the output folder: folder D:/out with subfolder
// a/b gives D:/out/a/b. An index with no subfolder, an empty subfolder, or saving beside the
// source leaves the choice unchanged.
OutputChoice ChoiceFor(const BatchSetup &setup, int index)
{
    OutputChoice choice = setup.choice;
    const QString subfolder = setup.resultSubfolders.value(index);
    if (choice.saveToFolder && !subfolder.isEmpty())
        choice.folderText = QDir::cleanPath(choice.folderText + QLatin1Char('/') + subfolder);
    return choice;
}

std::vector<std::vector<int>> GroupByResult(const QStringList &sources, const BatchSetup &setup)
{
    std::vector<std::vector<int>> units;
    QHash<QString, std::size_t> unitOfResult;
    for (int i = 0; i < sources.size(); ++i) {
        const QString result = ResultPathFor(sources.at(i), ChoiceFor(setup, i));
        // A source with no result path gets a unit of its own, while sources with matching result
        // keys share one and so run in order on one worker: results r1, r2, r1 give units {0,2}
        // and {1}.
        const QString key = result.isEmpty() ? QString() : ResultKey(result);
        const auto found = key.isEmpty() ? unitOfResult.end() : unitOfResult.find(key);
        if (found != unitOfResult.end()) {
            units[*found].push_back(i);
            continue;
        }
        if (!key.isEmpty())
            unitOfResult.insert(key, units.size());
        units.push_back({i});
    }
    return units;
}

QList<int> SameInputPositions(const QStringList &sources)
{
    // For each position this gives the index of the first earlier source naming the same file, or
    // -1: a, b, a gives -1, -1, 0. Canonical paths resolve links, and a file that does not exist
    // falls back to its cleaned absolute path.
    QList<int> sameAs;
    QHash<QString, int> firstOf;
    for (int i = 0; i < sources.size(); ++i) {
        const QFileInfo input(sources.at(i));
        const QString canonical = input.canonicalFilePath();
        const QString key = canonical.isEmpty() ? QDir::cleanPath(input.absoluteFilePath()) : canonical;
        sameAs.append(firstOf.value(key, -1));
        // The first index is kept once set, so a third repeat still points at the first.
        firstOf.insert(key, firstOf.value(key, i));
    }
    return sameAs;
}

BatchConversion::BatchConversion(QStringList sources, BatchSetup setup, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_setup(std::move(setup))
{
    qRegisterMetaType<FileOutcome>();
    qRegisterMetaType<FailureRecord>();
    m_units = GroupByResult(m_sources, m_setup);
    m_sameInputAs = SameInputPositions(m_sources);
    connect(this, &BatchConversion::fileFinished, this, [this](const FileOutcome &outcome) {
        // An input named again wrote nothing: no clash with itself.
        if (outcome.sameInputAs >= 0)
            return;
        // A page set is one input's: it is written (and written again) whole.
        if (!outcome.pageResults.isEmpty()) {
            m_ledger.record(PageSetName(outcome.pageResults.first()), outcome.source);
        } else if (!outcome.result.isEmpty()) {
            m_ledger.record(outcome.result, outcome.source);
        }
    });
}

BatchConversion::~BatchConversion()
{
    // Workers poll the flag, so setting it before waiting lets running conversions end early
    // instead of holding the destructor for a whole batch.
    m_abort = true;
    for (const auto &worker : m_workers)
        worker->wait();
}

void BatchConversion::start(std::vector<std::unique_ptr<WorkFolderLease>> leases)
{
    // There are no more threads than units and at least one: jobs 8 with 3 units gives 3, and jobs
    // 0 with 5 units gives 1.
    const int workers = std::max(1, std::min<int>(m_setup.run.jobs, static_cast<int>(m_units.size())));
    m_running = workers;
    if (m_units.empty()) {
        // Queued, so finished arrives after start returns, just as it does for a batch with work
        // to do.
        QMetaObject::invokeMethod(this, &BatchConversion::finished, Qt::QueuedConnection);
        return;
    }
    // Missing leases are padded with empty pointers, and a worker given none leases its own folder
    // in work.
    leases.resize(std::max<std::size_t>(leases.size(), std::size_t(workers)));
    for (int i = 0; i < workers; ++i) {
        // The thread's function owns its lease: the folder goes as the worker ends.
        auto lease = std::make_shared<std::unique_ptr<WorkFolderLease>>(std::move(leases[std::size_t(i)]));
        m_workers.push_back(
            std::unique_ptr<QThread>(QThread::create([this, lease] { work(std::move(*lease)); })));
        // Each thread's end is counted by workerDone.
        connect(m_workers.back().get(), &QThread::finished, this, &BatchConversion::workerDone);
        m_workers.back()->start();
    }
}

int BatchConversion::PageWorkersFor(int remaining, int jobs, int cores)
{
    // Cores are divided among the files running at once: 8 cores, 4 jobs and 10 remaining give 2
    // page workers each, while 1 remaining gets all 8. Too few cores still give at least 1.
    const int sharing = std::max(1, std::min(jobs, remaining));
    return std::max(1, cores / sharing);
}

void BatchConversion::workerDone()
{
    // finished is emitted once, when the last worker's thread ends.
    if (--m_running == 0)
        emit finished();
}

QList<RepeatedResult> BatchConversion::repeatedResults() const
{
    return m_ledger.repeated();
}

void BatchConversion::work(std::unique_ptr<WorkFolderLease> lease)
{
    ForwardedFailures failures([this](const FailureRecord &failure) { emit reported(failure); });
    WorkerHost host(m_abort);
    // A failed lease does not stop the worker: each file it takes is finished with this failure
    // instead of being converted.
    std::optional<FailureRecord> unusable;
    if (!lease) {
        try {
            lease = LeaseWorkFolderFor(m_setup.run);
        } catch (...) {
            unusable = RecordOfCurrentException();
            unusable->description =
                QStringLiteral("The work folder could not be prepared: %1").arg(unusable->description);
        }
    }
    ConverterHandoff handoff(failures, host, lease ? lease->folder() : QString(), m_setup.run);
    // Started here and ended as the worker ends, with its work folder.
    std::optional<ForkServer> forkServer;
    if (m_setup.run.forkServer && lease && ForkServer::AvailableIn(lease->folder()))
        forkServer.emplace(lease->folder(), MebibytesInBytes(m_setup.run.memoryLimitMiB));
    const int cores = m_setup.cores > 0 ? m_setup.cores : ProcessorShare();
    // Page workers are rebalanced for each file only when PELVORIN_PAGE_WORKERS is unset or empty.
    const bool sharePages = qEnvironmentVariableIsEmpty("PELVORIN_PAGE_WORKERS");
    const int total = static_cast<int>(m_sources.size());
    QSet<QString> written; // the results this worker wrote
    // Units are taken from the shared counter one at a time, so workers split the batch as they
    // go; a stop ends the worker after its current file.
    for (std::size_t unit = m_nextUnit++; unit < m_units.size() && !m_abort && !m_stop; unit = m_nextUnit++) {
        // The same input named twice writes one result: it is in this unit, converted once.
        QHash<int, FileOutcome> outcomes;
        for (const int index : m_units[unit]) {
            if (m_abort || m_stop)
                break;
            // A repeat of an input already converted in this unit reuses that outcome, points
            // sameInputAs at the first, takes no time and writes nothing.
            if (const auto first = outcomes.constFind(m_sameInputAs.at(index)); first != outcomes.cend()) {
                FileOutcome again = *first;
                again.index = index;
                again.source = m_sources.at(index);
                again.sameInputAs = first->index;
                again.seconds = 0;
                ++m_startedFiles;
                emit fileStarted(index, again.source);
                emit fileFinished(again);
                continue;
            }
            // remaining includes this file: with 10 sources and 3 already started, remaining is 7.
            const int remaining = total - m_startedFiles++;
            if (sharePages)
                handoff.setPageWorkers(PageWorkersFor(remaining, m_setup.run.jobs, cores));
            emit fileStarted(index, m_sources.at(index));
            host.setPagesSink([this, index](int rendered, std::optional<int> declared) {
                emit pagesRendered(index, rendered, declared.value_or(0));
            });
            QElapsedTimer took;
            took.start();
            FileOutcome outcome;
            outcome.index = index;
            outcome.source = m_sources.at(index);
            outcome.failure = unusable;
            // convertOne returns false only on an abort, and the file then gets no fileFinished.
            if (!unusable &&
                !convertOne(outcome, handoff, host, forkServer ? &*forkServer : nullptr, written))
                break;
            // Converts the millisecond timer to seconds: 2500 ms gives 2.5.
            outcome.seconds = double(took.elapsed()) / 1000.0;
            outcomes.insert(index, outcome);
            emit fileFinished(outcome);
        }
    }
    // The lease removes the work folder as the worker ends.
}

bool BatchConversion::convertOne(FileOutcome &outcome, ConverterHandoff &handoff, WorkerHost &host,
                                 ForkServer *forkServer, QSet<QString> &written)
{
    const int index = outcome.index;
    // A live choiceSource, when set, replaces the fixed per-index choice, so the result path
    // follows changes made during the run.
    const auto choiceNow = [this, index] {
        return m_setup.choiceSource ? m_setup.choiceSource() : ChoiceFor(m_setup, index);
    };
    host.setChoice(choiceNow);
    // Only the sub-folders of an output tree are made; the output folder itself must exist.
    const OutputChoice choice = choiceNow();
    const bool inSubfolder = !m_setup.resultSubfolders.value(index).isEmpty();
    // mkpath makes every missing level. If it fails, this file ends with PathNotFound and the
    // worker goes on to the next file.
    if (inSubfolder && choice.saveToFolder && !QDir().mkpath(choice.folderText)) {
        outcome.failure =
            FailureRecord{{},
                          0,
                          ErrorNumber::PathNotFound,
                          QStringLiteral("Path not found: %1 cannot be made").arg(choice.folderText)};
        return true;
    }
    // Whether the server is running is asked before each file, since the time-limit branch below
    // may have stopped it.
    handoff.setForkServerListening(forkServer && forkServer->ensureRunning());
    const HandoffResult result = handoff.convertFile(outcome.source);
    // What the time limit ended may have left the server in any state.
    if (forkServer && result.stoppedByTimeLimit)
        forkServer->stop();
    if (result.outcome == HandoffResult::Outcome::Aborted)
        return false;
    outcome.pages = result.pages;
    // Inputs that write one result are this worker's alone: a TIFF it wrote
    // itself in this run is a result written twice, reported as such.
    const QString key = result.resultPath.isEmpty() ? QString() : ResultKey(result.resultPath);
    outcome.otherInput = written.contains(key) ? QString() : result.otherInput;
    // Any non-empty result path is noted as written, whether or not the conversion succeeded.
    if (!key.isEmpty())
        written.insert(key);
    outcome.replacedUnknown = result.replacedUnknown;
    // A converted file takes the result paths, and any other outcome takes the failure and any
    // partial result.
    if (result.outcome == HandoffResult::Outcome::Converted) {
        outcome.result = result.resultPath;
        outcome.pageResults = result.pageResultPaths;
        outcome.declaredPages = result.declaredPages;
    } else {
        outcome.failure = result.failure;
        outcome.partialResult = result.partialResultPath;
    }
    return true;
}

} // namespace pelvorin
