/*
 * Converts one PostScript file through a file-based hand-off with an external script in the work
 * folder. PS_To_TIFF clears old work files, copies the source to current.ps and to the file.nfo
 * marker, and waits until current.ps lists as a normal file. It then launches garrowyn.bat, polls
 * until the marker disappears, and copies current.tif to the path ResultPathFor gives. One
 * deadline, set after staging, bounds both waits and the launch, and an abort request from the
 * host ends any of them at once. Every exit except an abort restores the application pointer
 * through finish.
 */
#include "convert/converter_handoff.h"

#include "platform/error_report.h"
#include "platform/event_wait.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/pointer_values.h"
#include "platform/shell_launch.h"

#include <QCoreApplication>
#include <QDir>

#include <functional>
#include <optional>

namespace {

const QString Location = ProcedureLocation(QStringLiteral("PDF"), QStringLiteral("PS_To_TIFF"));
constexpr std::chrono::milliseconds PollInterval{100};

// Whole minutes are shown as minutes and anything else as seconds: 600 s gives "10 minute(s)" and
// 90 s gives "90 second(s)". Any part below a second is truncated away.
QString DescribeLimit(std::chrono::milliseconds limit)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    if (seconds >= 60 && seconds % 60 == 0)
        return QStringLiteral("%1 minute(s)").arg(seconds / 60);
    return QStringLiteral("%1 second(s)").arg(seconds);
}

} // namespace

QString ResultPathFor(const QString &sourcePath, const OutputChoice &choice)
{
    // Only the last extension is dropped, so C:\in\a.b.ps with saveToFolder and folder D:\out
    // gives D:\out\a.b.tif. saveToFolder wins when both options are set.
    const QChar separator = NativeSeparator();
    const QString baseName = StripExtension(FileNamePart(sourcePath, separator));
    if (choice.saveToFolder)
        return CollapseBackslashes(choice.folderText + separator + baseName + QStringLiteral(".tif"),
                                   separator);
    if (choice.saveBesideSource)
        return CollapseBackslashes(
            FolderPart(sourcePath, separator) + separator + baseName + QStringLiteral(".tif"), separator);
    return {};
}

ConverterHandoff::ConverterHandoff(Dialogs &dialogs, HandoffHost &host, QString workFolder,
                                   std::chrono::milliseconds timeLimit)
    : m_dialogs(dialogs), m_host(host), m_workFolder(std::move(workFolder)), m_timeLimit(timeLimit)
{
}

QString ConverterHandoff::workFile(const QString &name) const
{
    // Each name is joined to the work folder given at construction with the native separator.
    return m_workFolder + NativeSeparator() + name;
}

ConverterHandoff::Outcome ConverterHandoff::PS_To_TIFF(const QString &sourcePath)
{
    StatementTrap trap(m_dialogs, Location);
    const QString currentPs = workFile(QStringLiteral("current.ps"));
    const QString marker = workFile(QStringLiteral("file.nfo"));
    const QString currentTif = workFile(QStringLiteral("current.tif"));
    const auto busy = [this] { m_host.setApplicationPointer(PointerValue::Hourglass); };
    // Every return that is not an abort goes through finish, so the busy pointer is put back.
    const auto finish = [&](Outcome outcome) {
        trap.run(144, [this] { m_host.setApplicationPointer(PointerValue::Default); });
        return outcome;
    };

    trap.run(100, busy);
    // Files left by an earlier conversion are removed first, so an old marker or TIFF cannot be
    // taken for this file's.
    trap.run(102, [&] { DeleteFileQuietly(currentPs); });
    trap.run(104, [&] { DeleteFileQuietly(workFile(QStringLiteral("current.pdf"))); });
    trap.run(106, [&] { DeleteFileQuietly(marker); });
    trap.run(108, busy);
    // The marker is a copy of the source; the converter signals completion by removing it, and the
    // second wait below watches for that.
    trap.run(110, [&] { CopyFileReplacing(sourcePath, marker); });
    // Without current.ps there is nothing to convert, and waiting for it would never end.
    if (!trap.run(112, [&] { CopyFileReplacing(sourcePath, currentPs); }))
        return finish(Outcome::NoResult);

    // The deadline starts after staging, so one time limit covers the wait for current.ps, the
    // script and the wait for the marker together.
    const auto deadline = std::chrono::steady_clock::now() + m_timeLimit;
    // A timed-out conversion is reported and its TIFF removed, so a later file cannot pick it up.
    const auto stopForTimeLimit = [&] {
        ReportProcedureError(m_dialogs, Location, 124,
                             QStringLiteral("The converter did not finish %1 within %2 and was stopped.")
                                 .arg(FileNamePart(sourcePath), DescribeLimit(m_timeLimit)));
        DeleteFileQuietly(currentTif);
        return finish(Outcome::NoResult);
    };
    // Polls while a condition holds, keeping the window live; the first line
    // numbers the test, the next two the event pass and the pause. Gives the
    // conversion's outcome when the wait had to end it.
    const auto waitWhile = [&](int line, const std::function<bool()> &condition) -> std::optional<Outcome> {
        // Abort and deadline are checked before each pause, so either is noticed within about one
        // poll interval plus an event pass.
        while (trap.test(line, condition)) {
            if (m_host.abortRequested())
                return Outcome::Aborted;
            if (std::chrono::steady_clock::now() >= deadline)
                return stopForTimeLimit();
            trap.run(line + 2, [] { QCoreApplication::processEvents(); });
            trap.run(line + 4, [] { ProcessEventsFor(PollInterval); });
        }
        return std::nullopt;
    };

    // The script is started only once current.ps lists as a normal file.
    if (const auto ended = waitWhile(114, [&] { return !ListsAsNormalFile(currentPs); }))
        return *ended;

    ShellError launchError;
    ShellWaitLimits limits;
    limits.deadline = deadline;
    limits.abortRequested = [this] { return m_host.abortRequested(); };
    // The limits let the launch honour the same deadline and abort request; an early stop comes
    // back in limits.stoppedEarly.
    trap.run(120, [&] {
        ShellOpen(QLatin1Char('"') + workFile(QStringLiteral("garrowyn.bat")) + QLatin1Char('"'), 0,
                  m_workFolder + NativeSeparator(), &launchError, &limits);
    });
    // An abort takes precedence over a stopped launch, and both take precedence over a launch
    // error.
    if (m_host.abortRequested())
        return Outcome::Aborted;
    if (limits.stoppedEarly)
        return stopForTimeLimit();
    // A converter that never started can never remove the marker.
    if (launchError.number != 0) {
        ReportProcedureError(m_dialogs, Location, 120, launchError.description);
        return finish(Outcome::NoResult);
    }
    trap.run(122, busy);

    if (const auto ended = waitWhile(124, [&] { return ListsAsNormalFile(marker); }))
        return *ended;

    bool converted = false;
    // If current.tif is missing once the marker has gone, the file gives no result and no message
    // is shown.
    if (trap.test(130, [&] { return ListsAsNormalFile(currentTif); })) {
        QString destination;
        const OutputChoice choice = m_host.outputChoice();
        // The choice is read now rather than at staging, so a change to the output controls during
        // the conversion still takes effect.
        if (trap.test(132, [&] { return choice.saveToFolder; }))
            trap.run(134, [&] { destination = ResultPathFor(sourcePath, choice); });
        else if (trap.test(136, [&] { return choice.saveBesideSource; }))
            trap.run(138, [&] { destination = ResultPathFor(sourcePath, choice); });
        // converted reflects only whether this trapped copy succeeded.
        converted = trap.run(140, [&] { CopyFileReplacing(currentTif, destination); });
        // The work TIFF is removed whether or not the copy succeeded.
        trap.run(142, [&] { DeleteFileQuietly(currentTif); });
    }
    return finish(converted ? Outcome::Converted : Outcome::NoResult);
}
