#include "core/convert/batch_conversion.h"

#include "core/base/failure.h"
#include "core/convert/fork_server.h"
#include "core/convert/shell_launch.h"
#include "core/convert/work_folder.h"
#include "core/files/paths.h"
#include "core/report/error_report.h"

#include <QDir>
#include <QHash>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>

namespace pelvorin {

namespace {

// A worker's view of the batch: fixed output choice, the shared stop flag.
class WorkerHost : public HandoffHost {
public:
    WorkerHost(const OutputChoice &choice, const std::atomic<bool> &abort) : m_choice(choice), m_abort(abort)
    {
    }
    void setChoice(const OutputChoice &choice) { m_choice = choice; }
    // A choice that may change during the run is asked for when a result is found.
    void setChoiceSource(std::function<OutputChoice()> source) { m_source = std::move(source); }
    OutputChoice outputChoice() const override { return m_source ? m_source() : m_choice; }
    bool abortRequested() const override { return m_abort; }
    void setPagesSink(std::function<void(int, std::optional<int>)> sink) { m_pages = std::move(sink); }
    void pagesRendered(int rendered, std::optional<int> declared) override
    {
        if (m_pages)
            m_pages(rendered, declared);
    }

private:
    OutputChoice m_choice;
    std::function<OutputChoice()> m_source;
    std::function<void(int, std::optional<int>)> m_pages;
    const std::atomic<bool> &m_abort;
};

// Keeps the hand-off's last failure, the reason of a file that has no reason
// of its own, and passes each on.
class FailureKeeper : public FailureSink {
public:
    explicit FailureKeeper(std::function<void(const FailureRecord &)> forward) : m_forward(std::move(forward))
    {
    }
    void report(const FailureRecord &failure) override
    {
        last = failure.description;
        m_forward(failure);
    }

    QString last;

private:
    std::function<void(const FailureRecord &)> m_forward;
};

} // namespace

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

BatchConversion::BatchConversion(QStringList sources, BatchSetup setup, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_setup(std::move(setup))
{
    qRegisterMetaType<FileOutcome>();
    qRegisterMetaType<FailureRecord>();
    m_units = GroupByResult(m_sources, m_setup);
    connect(this, &BatchConversion::fileFinished, this, [this](const FileOutcome &outcome) {
        if (!outcome.pageResults.isEmpty()) {
            for (const QString &page : outcome.pageResults)
                m_ledger.record(page, outcome.source);
        } else if (!outcome.result.isEmpty()) {
            m_ledger.record(outcome.result, outcome.source);
        }
    });
}

BatchConversion::~BatchConversion()
{
    m_abort = true;
    for (const auto &worker : m_workers)
        worker->wait();
}

void BatchConversion::start(std::vector<std::unique_ptr<WorkFolderLease>> leases)
{
    const int workers = std::max(1, std::min<int>(m_setup.jobs, static_cast<int>(m_units.size())));
    m_running = workers;
    if (m_units.empty()) {
        QMetaObject::invokeMethod(this, &BatchConversion::finished, Qt::QueuedConnection);
        return;
    }
    leases.resize(std::max<std::size_t>(leases.size(), std::size_t(workers)));
    for (int i = 0; i < workers; ++i) {
        // The thread's function owns its lease: the folder goes as the worker ends.
        auto lease = std::make_shared<std::unique_ptr<WorkFolderLease>>(std::move(leases[std::size_t(i)]));
        m_workers.push_back(
            std::unique_ptr<QThread>(QThread::create([this, lease] { work(std::move(*lease)); })));
        connect(m_workers.back().get(), &QThread::finished, this, &BatchConversion::workerDone);
        m_workers.back()->start();
    }
}

int BatchConversion::PageWorkersFor(int remaining, int jobs, int cores)
{
    const int sharing = std::max(1, std::min(jobs, remaining));
    return std::max(1, cores / sharing);
}

void BatchConversion::workerDone()
{
    if (--m_running == 0)
        emit finished();
}

QList<RepeatedResult> BatchConversion::repeatedResults() const
{
    return m_ledger.repeated();
}

void BatchConversion::work(std::unique_ptr<WorkFolderLease> lease)
{
    FailureKeeper failures([this](const FailureRecord &failure) { emit reported(failure); });
    WorkerHost host(m_setup.choice, m_abort);
    QString unusable;
    if (!lease) {
        try {
            lease = std::make_unique<WorkFolderLease>(m_setup.workFolder);
            PrepareWorkFolder(lease->folder(), m_setup.psFolder, m_setup.converterSettings);
        } catch (...) {
            unusable =
                QStringLiteral("The work folder could not be prepared: %1").arg(DescribeCurrentException());
        }
    }
    if (m_setup.choiceSource)
        host.setChoiceSource(m_setup.choiceSource);
    ConverterHandoff handoff(failures, host, lease ? lease->folder() : QString(), m_setup.timeLimit,
                             m_setup.memoryLimitMiB);
    handoff.setStrictPages(m_setup.strictPages);
    handoff.setKeepPartial(m_setup.keepPartial);
    // Started here and ended as the worker ends, with its work folder.
    std::optional<ForkServer> forkServer;
    if (m_setup.forkServer && lease && ForkServer::AvailableIn(lease->folder()))
        forkServer.emplace(lease->folder(), MebibytesInBytes(m_setup.memoryLimitMiB));
    const int cores = m_setup.cores > 0 ? m_setup.cores : QThread::idealThreadCount();
    const bool sharePages = qEnvironmentVariableIsEmpty("PELVORIN_PAGE_WORKERS");
    const int total = static_cast<int>(m_sources.size());
    for (std::size_t unit = m_nextUnit++; unit < m_units.size() && !m_abort && !m_stop; unit = m_nextUnit++) {
        for (const int index : m_units[unit]) {
            if (m_abort || m_stop)
                break;
            const QString &source = m_sources.at(index);
            const int remaining = total - m_startedFiles++;
            if (sharePages)
                handoff.setPageWorkers(PageWorkersFor(remaining, m_setup.jobs, cores));
            emit fileStarted(index, source);
            host.setPagesSink([this, index](int rendered, std::optional<int> declared) {
                emit pagesRendered(index, rendered, declared.value_or(0));
            });
            FileOutcome outcome;
            outcome.index = index;
            outcome.source = source;
            outcome.reason = unusable;
            const OutputChoice choice =
                m_setup.choiceSource ? m_setup.choiceSource() : ChoiceFor(m_setup, index);
            host.setChoice(choice);
            // Only the sub-folders of an output tree are made; the output folder itself must exist.
            const bool inSubfolder = !m_setup.resultSubfolders.value(index).isEmpty();
            if (unusable.isEmpty() && inSubfolder && choice.saveToFolder && !QDir().mkpath(choice.folderText))
                outcome.reason = QStringLiteral("Path not found: %1 cannot be made").arg(choice.folderText);
            else if (unusable.isEmpty()) {
                failures.last.clear();
                handoff.setForkServerListening(forkServer && forkServer->ensureRunning());
                const auto converted = handoff.convertFile(source);
                // What the time limit ended may have left the server in any state.
                if (forkServer && handoff.stoppedByTimeLimit())
                    forkServer->stop();
                if (converted == ConverterHandoff::Outcome::Aborted)
                    break;
                if (converted == ConverterHandoff::Outcome::Converted) {
                    outcome.result = handoff.resultPath();
                    outcome.pageResults = handoff.pageResultPaths();
                    outcome.pages = handoff.pagesRendered();
                    outcome.declaredPages = handoff.pagesDeclared();
                } else {
                    outcome.reason =
                        handoff.failureReason().isEmpty() ? failures.last : handoff.failureReason();
                    outcome.partialResult = handoff.partialResultPath();
                    outcome.pages = handoff.pagesRendered();
                }
            }
            emit fileFinished(outcome);
        }
    }
    // The lease removes the work folder as the worker ends.
}

} // namespace pelvorin
