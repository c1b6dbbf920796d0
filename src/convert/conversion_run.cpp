/*
 * Drives one interactive conversion run from the window. start checks that jobs exist and that a
 * destination is valid, and shows a message and returns if either check fails. Otherwise
 * convertAll leases and prepares a work folder, hands each listed source to ConverterHandoff in
 * order, and shows a summary. Every statement runs inside a StatementTrap tied to one procedure
 * location, so a throwing step is reported instead of ending the run. m_runInProgress and
 * m_activeWorkFolder live only for the run and are reset by a scope guard, while m_stopRequested
 * is checked between files.
 */
#include "convert/conversion_run.h"

#include "convert/run_report.h"
#include "platform/app_identity.h"
#include "platform/dialogs.h"
#include "platform/error_report.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/pointer_values.h"
#include "platform/settings_store.h"
#include "platform/work_folder.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

namespace {

// Every trap in this file, in either method, reports under this one procedure location.
const QString Location = ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"));

} // namespace

// Reads the limit in whole seconds. A missing, non-numeric, zero or negative value falls back to
// DefaultConverterTimeLimit, so "90" gives 90 s and "-5" gives the default.
std::chrono::milliseconds ConverterTimeLimitSetting(const SettingsStore &settings)
{
    bool valid = false;
    const int seconds = settings.GetSetting(QStringLiteral("Converter Time Limit"), QString()).toInt(&valid);
    if (valid && seconds > 0)
        return std::chrono::seconds(seconds);
    return DefaultConverterTimeLimit;
}

qint64 DefaultConverterMemoryLimitMiB(int jobs, qint64 machineMemoryMiB)
{
    constexpr qint64 floor = 1024;
    // Three quarters of the machine's memory is split among the jobs, with at least one job
    // assumed: 16384 MiB and 4 jobs give 3072 MiB, while 2048 MiB and 4 jobs give 384, which is
    // raised to the 1024 floor.
    const qint64 share = machineMemoryMiB * 3 / 4 / std::max(1, jobs);
    return std::max(floor, share);
}

std::optional<qint64> ConverterMemoryLimitSetting(const SettingsStore &settings, int jobs)
{
    bool valid = false;
    const qint64 mebibytes =
        settings.GetSetting(QStringLiteral("Converter Memory Limit"), QString()).toLongLong(&valid);
    // An explicit 0 means no limit at all; an unset or unparsable value gets the computed default
    // instead.
    if (valid && mebibytes == 0)
        return std::nullopt;
    if (valid && mebibytes > 0)
        return mebibytes;
    return DefaultConverterMemoryLimitMiB(jobs);
}

ConversionRun::ConversionRun(Dialogs &dialogs, RunHost &host) : m_dialogs(dialogs), m_host(host)
{
}

void ConversionRun::start(const RunSetup &setup)
{
    // A second start while a run is going is ignored; the flag is set before the loop can let
    // anything re-enter through processEvents.
    if (m_runInProgress)
        return;
    m_runInProgress = true;
    m_stopRequested = false;
    // Runs on every exit path, including the early returns below, so a run can start again and no
    // old work folder stays recorded as active.
    const auto idleAgain = qScopeGuard([this] {
        m_runInProgress = false;
        m_activeWorkFolder.clear();
    });

    StatementTrap trap(m_dialogs, Location);
    if (!trap.test(104, [&] { return m_host.jobCount() >= 1; })) {
        trap.run(144, [&] { ShowPlainMessage(m_dialogs, QStringLiteral("No files added.")); });
        return;
    }
    const bool destinationValid = trap.test(106, [&] {
        const OutputChoice choice = m_host.outputChoice();
        const bool folderExists = IsFolder(choice.folderText);
        // Saving beside the source needs no folder, so a typed folder that does not exist only
        // blocks the run when that option is off.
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

void ConversionRun::convertAll(const RunSetup &setup)
{
    StatementTrap trap(m_dialogs, Location);
    // The lease keeps other running copies of the program out of this folder.
    std::optional<WorkFolderLease> lease;
    // A fresh folder of our own stands in for the removal of a stale one.
    bool prepared = trap.run(108, [&] {
        lease.emplace(setup.workFolder);
        m_activeWorkFolder = lease->folder();
    });
    // Preparation is skipped when leasing did not succeed, since the lease would then be empty.
    prepared = prepared && trap.run(112, [&] {
        PrepareWorkFolder(lease->folder(), setup.psFolder, setup.converterSettings);
    });

    RunSummary summary;
    ResultLedger results;
    summary.total = m_host.jobCount();
    bool aborted = false;
    ConverterHandoff handoff(m_dialogs, m_host, m_activeWorkFolder, setup.timeLimit, setup.memoryLimitMiB);
    // Jobs are numbered from 1 up to the count taken before the loop.
    for (int i = 1; i <= summary.total; ++i) {
        if (m_stopRequested) {
            summary.stoppedByUser = true;
            break;
        }
        ++summary.attempted;
        QString source;
        // Jobs can be removed while events are processed, so a missing entry is recorded and
        // skipped rather than ending the run.
        if (!trap.run(116, [&] { source = m_host.jobText(i); })) {
            summary.withoutResult.append({QStringLiteral("(item %1, removed during the run)").arg(i), {}});
            continue;
        }
        trap.run(118, [&] {
            const int count = m_host.jobCount();
            // The count is read again because the list can shrink during the run; at item 2 with 3
            // jobs left the bar shows about 66.7 percent.
            if (count == 0)
                throw Failure(QStringLiteral("Division by zero"), 11);
            m_host.setProgressValue(double(i) / count * 100.0);
        });
        trap.run(120, [&] { m_host.setProgressText(QStringLiteral("Processing: ") + FileNamePart(source)); });
        // Lets the window repaint and handle input, such as a stop request, before the conversion,
        // which can be long.
        trap.run(122, [] { QCoreApplication::processEvents(); });
        trap.run(124, [&] { m_host.setWindowPointer(PointerValue::Hourglass); });
        // A work folder that could not be prepared holds no converter: say so once, above.
        ConverterHandoff::Outcome outcome = ConverterHandoff::Outcome::NoResult;
        if (prepared)
            trap.run(126, [&] { outcome = handoff.PS_To_TIFF(source); });
        // An abort, whether from the hand-off or from the host, leaves the loop and skips the
        // report.
        if (outcome == ConverterHandoff::Outcome::Aborted || m_host.abortRequested()) {
            aborted = true;
            break;
        }
        if (outcome == ConverterHandoff::Outcome::Converted)
            results.record(handoff.resultPath(), source);
        else
            summary.withoutResult.append({source, handoff.failureReason()});
    }

    // The folder is removed before the lease is released, whether or not the loop reached its end.
    if (lease)
        trap.run(130, [&] { lease->removeFolder(); });
    lease.reset();
    summary.repeated = results.repeated();
    trap.run(134, [&] { m_host.setWindowPointer(PointerValue::Default); });
    // An aborted run restores only the pointer; it leaves the progress display as it is and shows
    // no summary.
    if (aborted)
        return;
    trap.run(136, [&] { m_host.setProgressValue(0); });
    trap.run(138, [&] { m_host.setProgressText(QStringLiteral("Progress Bar")); });
    trap.run(140, [&] { ShowPlainMessage(m_dialogs, RunReportText(summary)); });
}
