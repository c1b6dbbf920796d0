/*
 * Converts a batch of inputs on worker threads. Inputs are first grouped into units by the result
 * path they would write, so inputs that clash on one result are handled in order by one worker.
 * Each worker takes units from the shared counter m_nextUnit, with its own work folder lease,
 * dialogs and ConverterHandoff, and emits fileStarted and fileFinished for each input; the
 * object's handler records results in the ledger that repeatedResults reads. The last worker to
 * end emits finished, and destruction raises the abort flag and waits for every worker.
 */
#include "convert/batch_conversion.h"

#include "platform/dialogs.h"
#include "platform/error_report.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/work_folder.h"

#include <QDir>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {

// A worker's view of the batch: fixed output choice, the shared stop flag.
class WorkerHost : public HandoffHost {
public:
    // Holds a reference to the abort flag, which must outlive the host.
    WorkerHost(const OutputChoice &choice, const std::atomic<bool> &abort) : m_choice(choice), m_abort(abort)
    {
    }
    void setChoice(const OutputChoice &choice) { m_choice = choice; }
    OutputChoice outputChoice() const override { return m_choice; }
    void setApplicationPointer(int) override {}
    bool abortRequested() const override { return m_abort; }

private:
    OutputChoice m_choice;
    const std::atomic<bool> &m_abort;
};

// Keeps the last report of the hand-off, the reason of a failure that has no
// reason of its own; questions are answered No.
class ReportKeeper : public WindowlessDialogs {
public:
    MessageAnswer message(const MessageBoxRequest &request) override
    {
        // The last report replaces any earlier one; the answer is whatever WindowlessDialogs
        // gives.
        last = ProcedureErrorDescription(request.text);
        return WindowlessDialogs::message(request);
    }

    QString last;
};

} // namespace

// Folder "/out" with subfolder "a/b" gives "/out/a/b"; without saveToFolder, or with an index past
// the subfolder list, the choice is unchanged.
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
        // An input with no result path or key gets a unit of its own and is never merged.
        const QString key = result.isEmpty() ? QString() : ResultKey(result);
        const auto found = key.isEmpty() ? unitOfResult.end() : unitOfResult.find(key);
        if (found != unitOfResult.end()) {
            // Example: a.ps and b.ps with the same key give the unit {0, 1}; c.ps with no result
            // gives {2}.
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
    // Needed because fileFinished crosses from the worker threads to this object's thread as a
    // queued call.
    qRegisterMetaType<FileOutcome>();
    m_units = GroupByResult(m_sources, m_setup);
    // Runs in this object's thread, so the ledger is only touched there; each page of a multi-page
    // result is recorded on its own.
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
    // Raised before waiting so workers stop between inputs and the hand-off can see it through
    // WorkerHost.
    m_abort = true;
    for (const auto &worker : m_workers)
        worker->wait();
}

void BatchConversion::start()
{
    // At least one and no more workers than units: jobs 4 with 2 units gives 2.
    const int workers = std::max(1, std::min<int>(m_setup.jobs, static_cast<int>(m_units.size())));
    m_running = workers;
    if (m_units.empty()) {
        // Queued, so finished comes after start returns and after callers have connected.
        QMetaObject::invokeMethod(this, &BatchConversion::finished, Qt::QueuedConnection);
        return;
    }
    for (int i = 0; i < workers; ++i) {
        m_workers.push_back(std::unique_ptr<QThread>(QThread::create([this] { work(); })));
        connect(m_workers.back().get(), &QThread::finished, this, &BatchConversion::workerDone);
        m_workers.back()->start();
    }
}

void BatchConversion::workerDone()
{
    // Only the last worker to end emits finished.
    if (--m_running == 0)
        emit finished();
}

QList<RepeatedResult> BatchConversion::repeatedResults() const
{
    return m_ledger.repeated();
}

void BatchConversion::work()
{
    ReportKeeper reports;
    WorkerHost host(m_setup.choice, m_abort);
    std::optional<WorkFolderLease> lease;
    QString unusable;
    try {
        // A lease or preparation failure does not stop the worker: each input it takes fails with
        // this reason.
        lease.emplace(m_setup.workFolder);
        PrepareWorkFolder(lease->folder(), m_setup.psFolder, m_setup.converterSettings);
    } catch (...) {
        unusable =
            QStringLiteral("The work folder could not be prepared: %1").arg(DescribeCurrentException());
    }
    ConverterHandoff handoff(reports, host, lease ? lease->folder() : QString(), m_setup.timeLimit,
                             m_setup.memoryLimitMiB);
    // Each unit is taken once from the shared counter; the loop ends when the units run out or
    // abort is set.
    for (std::size_t unit = m_nextUnit++; unit < m_units.size() && !m_abort; unit = m_nextUnit++) {
        for (const int index : m_units[unit]) {
            if (m_abort)
                break;
            const QString &source = m_sources.at(index);
            emit fileStarted(index, source);
            FileOutcome outcome{index, source, {}, {}, unusable};
            const OutputChoice choice = ChoiceFor(m_setup, index);
            host.setChoice(choice);
            // The result folder is made for each input, since ChoiceFor may give each its own
            // subfolder.
            if (unusable.isEmpty() && choice.saveToFolder && !QDir().mkpath(choice.folderText))
                outcome.reason = QStringLiteral("Path not found: %1 cannot be made").arg(choice.folderText);
            else if (unusable.isEmpty()) {
                // Cleared so a report from an earlier input cannot become this input's reason.
                reports.last.clear();
                const auto converted = handoff.PS_To_TIFF(source);
                // An aborted conversion emits no fileFinished for its input.
                if (converted == ConverterHandoff::Outcome::Aborted)
                    break;
                if (converted == ConverterHandoff::Outcome::Converted) {
                    outcome.result = handoff.resultPath();
                    outcome.pageResults = handoff.pageResultPaths();
                } else
                    outcome.reason =
                        handoff.failureReason().isEmpty() ? reports.last : handoff.failureReason();
            }
            emit fileFinished(outcome);
        }
    }
    // The lease removes the work folder as the worker ends.
}
