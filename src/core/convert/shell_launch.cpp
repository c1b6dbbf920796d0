/*
 * Starts a program or script as a confined process and polls it until it ends, an abort request or
 * the deadline stops it, or it never starts. LaunchRefusal checks the path, the working folder and
 * the kind of file first, so each refusal maps to one of the fixed failure records with its error
 * number. Between polls, the optional whileRunning callback runs.
 */
#include "core/convert/shell_launch.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace pelvorin {

namespace {

// The failures a launch reports, with the error numbers of the report.
const FailureRecord FileNotFound{{}, 0, ErrorNumber::FileNotFound, QStringLiteral("File not found")};
const FailureRecord PathNotFound{{}, 0, ErrorNumber::PathNotFound, QStringLiteral("Path not found")};
const FailureRecord AccessError{
    {}, 0, ErrorNumber::PathFileAccessError, QStringLiteral("Path/file access error")};
const FailureRecord NotAProgram{
    {}, 0, -2147220425, QStringLiteral("No application is associated with this file type.")};

bool IsScript(const QFileInfo &info)
{
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("bat") || suffix == QLatin1String("cmd") || suffix == QLatin1String("sh");
}

// Why the program at `path` cannot be started, or nothing when it can.
std::optional<FailureRecord> LaunchRefusal(const QString &path, const QFileInfo &info,
                                           const QString &workingFolder)
{
    // An empty path, or a missing file in a folder that does not exist, gives PathNotFound. A
    // missing file in a folder that exists gives FileNotFound.
    if (path.isEmpty() || !info.exists())
        return info.absoluteDir().exists() && !path.isEmpty() ? FileNotFound : PathNotFound;
    if (!workingFolder.isEmpty() && !QFileInfo(workingFolder).isDir())
        return PathNotFound;
    // Scripts need not be executable because they are run through the shell; any other file must
    // be, and a folder never qualifies.
    if (info.isDir() || (!IsScript(info) && !info.isExecutable()))
        return NotAProgram;
    if (!info.isReadable())
        return AccessError;
    return std::nullopt;
}

} // namespace

ProgramRun RunProgram(const QString &path, const QString &workingFolder, const ProgramLimits &limits)
{
    ProgramRun run;
    QFileInfo info(path);
    // A relative path is resolved against the working folder the program will run in, not against
    // the current folder.
    if (info.isRelative() && !workingFolder.isEmpty())
        info.setFile(QDir(workingFolder).absoluteFilePath(path));
    if ((run.launchFailure = LaunchRefusal(path, info, workingFolder)))
        return run;
    ConfinedProcess process;
    if (IsScript(info))
        process.setScript(info.absoluteFilePath());
    else
        process.setProgram(info.absoluteFilePath());
    // A start that fails after every check passed is reported as an access error.
    if (!process.start(workingFolder, limits)) {
        run.launchFailure = AccessError;
        return run;
    }
    run.processId = process.processId();
    while (process.isRunning()) {
        // The checks run before each wait of up to 100 ms, so a stop takes effect within about one
        // wait after the request or the deadline.
        const bool aborted = limits.abortRequested && limits.abortRequested();
        const bool late = limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline;
        if (aborted || late) {
            process.end();
            run.stoppedEarly = true;
            return run;
        }
        if (limits.whileRunning)
            limits.whileRunning();
        process.waitForEnd(std::chrono::milliseconds(100), true);
    }
    // This point is reached only when the process ended on its own.
    run.exitCode = process.exitCode();
    return run;
}

} // namespace pelvorin
