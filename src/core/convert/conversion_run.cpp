#include "core/convert/conversion_run.h"

#include "core/convert/batch_conversion.h"
#include "core/convert/outcome_marks.h"
#include "core/convert/resume_plan.h"

#include "core/base/failure.h"
#include "core/convert/run_report.h"
#include "core/convert/work_folder.h"
#include "core/files/paths.h"
#include "core/report/app_identity.h"
#include "core/report/dialogs.h"
#include "core/report/error_report.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace pelvorin {

namespace {

const QString Location = ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"));

} // namespace

ConversionRun::ConversionRun(Dialogs &dialogs, RunHost &host) : m_dialogs(dialogs), m_host(host)
{
}

void ConversionRun::start(const RunConfiguration &setup)
{
    if (m_running)
        return;
    m_running = true;
    m_stopRequested = false;
    const auto idleAgain = qScopeGuard([this] { m_running = false; });

    StatementTrap trap(m_failures, Location);
    if (!trap.test(104, [&] { return m_host.jobCount() >= 1; })) {
        trap.run(144, [&] { ShowPlainMessage(m_dialogs, QStringLiteral("No files added.")); });
        return;
    }
    const bool destinationValid = trap.test(106, [&] {
        const OutputChoice choice = m_host.outputChoice();
        const bool folderExists = IsFolder(choice.folderText);
        return folderExists || choice.saveBesideSource;
    });
    if (!destinationValid) {
        trap.run(142, [&] {
            ShowPlainMessage(m_dialogs,
                             QStringLiteral("Folder does not exist. Please select another folder."));
        });
        return;
    }
    convertAll(setup);
}

namespace {

// The window's output choice as the workers see it: refreshed by the run on
// the window's thread, read by the workers when a result is found.
class SharedChoice {
public:
    explicit SharedChoice(OutputChoice choice) : m_choice(std::move(choice)) {}
    void set(const OutputChoice &choice)
    {
        const QMutexLocker locker(&m_lock);
        m_choice = choice;
    }
    OutputChoice get() const
    {
        const QMutexLocker locker(&m_lock);
        return m_choice;
    }

private:
    mutable QMutex m_lock;
    OutputChoice m_choice;
};

} // namespace

// One run as it goes: what the report will say, and how far the bar is.
struct ConversionRun::RunState {
    explicit RunState(FailureSink &failures) : trap(failures, Location) {}
    StatementTrap trap;
    int jobs = 1;
    RunSummary summary;
    QStringList sources;
    QList<int> positions; // each source's position in the list
    QList<FileOutcome> finishedFiles;
    QSet<int> marked;                 // the sources that have their mark
    QMap<int, FailedSource> failures; // by position, for the report in list order
    QMap<int, ShortDocument> fewerPages;
    QMap<int, ReplacedResult> replaced;
    QList<RepeatedResult> settledClashes; // inputs of one TIFF all up to date: told as in a run
    int started = 0;
    int finished = 0;
    bool aborted = false;
};

void ConversionRun::convertAll(const RunConfiguration &setup)
{
    RunState run(m_failures);
    run.jobs = std::max(1, setup.jobs);
    takeSources(run, setup);
    std::vector<std::unique_ptr<WorkFolderLease>> leases = leaseWorkFolders(run, setup);
    if (leases.empty())
        failEveryFile(run);
    else
        convertWithEngine(run, setup, std::move(leases));
    finish(run);
}

// The paths are taken as the run starts: converters work on several at once.
// A file whose TIFF already records it as it is now is left out when asked.
void ConversionRun::takeSources(RunState &run, const RunConfiguration &setup)
{
    run.summary.total = m_host.jobCount();
    QStringList sources;
    QList<int> positions;
    for (int i = 1; i <= run.summary.total; ++i) {
        QString source;
        if (run.trap.run(116, [&] { source = m_host.jobText(i); })) {
            sources.append(source);
            positions.append(i);
        } else {
            run.summary.withoutResult.append(
                {QStringLiteral("(item %1, removed during the run)").arg(i), {}});
        }
    }
    BatchSetup batch;
    batch.choice = m_host.outputChoice();
    batch.run = setup;
    const ResumePlan plan = PlanResume(sources, batch);
    for (const int index : plan.toConvert) {
        run.sources.append(sources.at(index));
        run.positions.append(positions.at(index));
    }
    for (const int index : plan.upToDate) {
        const QString result = ResultPathFor(sources.at(index), batch.choice);
        const auto later = plan.heldByLater.constFind(index);
        m_host.markJob(positions.at(index), later == plan.heldByLater.cend()
                                                ? UpToDateMark(result)
                                                : HeldByLaterFileMark(result, sources.at(*later)));
    }
    run.summary.upToDate = int(plan.upToDate.size());
    run.settledClashes = plan.settledClashes;
}

// One work folder for each converter, made here so that a failure is
// reported at its statement. The lease keeps other running copies of the
// program out; a fresh folder of our own stands in for removing a stale one.
// None when one of them cannot be made.
std::vector<std::unique_ptr<WorkFolderLease>> ConversionRun::leaseWorkFolders(RunState &run,
                                                                              const RunConfiguration &setup)
{
    std::vector<std::unique_ptr<WorkFolderLease>> leases;
    const int converters = std::clamp(static_cast<int>(run.sources.size()), 1, run.jobs);
    bool prepared = true;
    for (int i = 0; i < converters && prepared; ++i) {
        std::unique_ptr<WorkFolderLease> lease;
        prepared = run.trap.run(108, [&] { lease = std::make_unique<WorkFolderLease>(setup.workFolder); });
        prepared =
            prepared && run.trap.run(112, [&] { lease->fill(setup.psFolder, setup.converterSettings); });
        leases.push_back(std::move(lease));
    }
    if (!prepared)
        leases.clear();
    return leases;
}

void ConversionRun::showStart(RunState &run, const QString &source)
{
    ++run.started;
    ++run.summary.attempted;
    // One converter shows the bar as designed, at each file's start;
    // several move it as files finish.
    if (run.jobs == 1)
        run.trap.run(118, [&] {
            const int count = m_host.jobCount();
            if (count == 0)
                throw Failure(QStringLiteral("Division by zero"), 11);
            m_host.setProgressValue(double(run.started) / count * 100.0);
        });
    run.trap.run(120, [&] { m_host.setProgressText(QStringLiteral("Processing: ") + FileNamePart(source)); });
    run.trap.run(124, [&] { m_host.setWindowBusy(true); });
}

void ConversionRun::showFinish(RunState &run)
{
    ++run.finished;
    if (run.jobs > 1)
        run.trap.run(118, [&] { m_host.setProgressValue(double(run.finished) / run.summary.total * 100.0); });
}

// A work folder that could not be prepared holds no converter: said once, as it failed.
void ConversionRun::failEveryFile(RunState &run)
{
    for (const QString &source : std::as_const(run.sources)) {
        if (m_stopRequested)
            break;
        showStart(run, source);
        run.trap.run(122, [] { QCoreApplication::processEvents(); });
        run.failures.insert(run.started, {source, {}});
        markSource(run, run.started - 1, NoWorkFolderMark());
        showFinish(run);
    }
}

void ConversionRun::convertWithEngine(RunState &run, const RunConfiguration &setup,
                                      std::vector<std::unique_ptr<WorkFolderLease>> leases)
{
    BatchSetup batch;
    batch.choice = m_host.outputChoice();
    batch.run = setup;
    batch.run.jobs = run.jobs;
    const auto choice = std::make_shared<SharedChoice>(batch.choice);
    batch.choiceSource = [choice] { return choice->get(); };
    BatchConversion engine(run.sources, batch);
    QEventLoop loop;
    QObject::connect(&engine, &BatchConversion::fileStarted, &loop,
                     [&](int, const QString &source) { showStart(run, source); });
    QObject::connect(&engine, &BatchConversion::reported, &loop,
                     [&](const FailureRecord &failure) { m_failures.report(failure); });
    // The engine keeps which results were written twice; the run keeps the failures.
    QObject::connect(&engine, &BatchConversion::fileFinished, &loop, [&](const FileOutcome &outcome) {
        if (outcome.result.isEmpty())
            run.failures.insert(outcome.index, {outcome.source, outcome.reason()});
        else if (HasFewerPagesThanDeclared(outcome))
            run.fewerPages.insert(outcome.index, {outcome.source, *outcome.declaredPages, outcome.pages});
        if (!outcome.result.isEmpty() && !outcome.otherInput.isEmpty())
            run.replaced.insert(outcome.index, {outcome.result, outcome.otherInput, outcome.source});
        run.finishedFiles.append(outcome);
        markSource(run, outcome.index, MarkOf(outcome));
        showFinish(run);
    });
    QObject::connect(&engine, &BatchConversion::finished, &loop, &QEventLoop::quit);
    // Closing the window ends the converters at once; Escape lets the
    // files in work finish.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        // A change of the output options applies to the results found after it.
        choice->set(m_host.outputChoice());
        if (m_host.abortRequested())
            engine.abort();
        if (m_stopRequested)
            engine.requestStop();
    });
    watch.start(50);
    engine.start(std::move(leases));
    loop.exec();
    run.aborted = m_host.abortRequested();
    run.summary.repeated = InListOrder(engine.repeatedResults(), run.sources) + run.settledClashes;
}

// A TIFF that a later file wrote again no longer holds this one's result; a
// file the run did not reach says so.
void ConversionRun::markUnfinished(RunState &run)
{
    for (const OverwrittenResult &lost : OverwrittenResults(run.finishedFiles))
        markSource(run, lost.index, OverwrittenMark(lost.result, lost.laterSource));
    for (int i = 0; i < run.sources.size(); ++i)
        if (!run.marked.contains(i))
            markSource(run, i, NotReachedMark());
}

void ConversionRun::markSource(RunState &run, int index, const JobMark &mark)
{
    run.marked.insert(index);
    m_host.markJob(run.positions.at(index), mark);
}

// The bar back to rest and the final report; a run the closing window ended says nothing.
void ConversionRun::finish(RunState &run)
{
    RunSummary &summary = run.summary;
    summary.stoppedByUser = m_stopRequested && run.started < run.sources.size() && !run.aborted;
    for (const FailedSource &failed : std::as_const(run.failures))
        summary.withoutResult.append(failed);
    summary.fewerPages = run.fewerPages.values();
    summary.replaced = run.replaced.values();
    markUnfinished(run);
    run.trap.run(134, [&] { m_host.setWindowBusy(false); });
    if (run.aborted)
        return;
    run.trap.run(136, [&] { m_host.setProgressValue(0); });
    run.trap.run(138, [&] { m_host.setProgressText(QStringLiteral("Progress Bar")); });
    run.trap.run(140, [&] { ShowPlainMessage(m_dialogs, RunReportText(summary)); });
}

} // namespace pelvorin
