#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QProcess;

namespace pelvorin {

// Why a program could not be started: the error number and text the report shows.
struct LaunchFailure {
    int number = 0;
    QString description;
};

// Limits for a started program. When the deadline passes or the abort check
// says so, the program and everything it started are ended; each of its
// processes may take at most `memoryLimitBytes` of address space.
struct ProgramLimits {
    std::optional<qint64> memoryLimitBytes;
    QStringList environment; // NAME=value pairs added to the program's environment
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::function<bool()> abortRequested;
    // Called about every 100 ms while the program runs (to watch its progress).
    std::function<void()> whileRunning;
};

// A limit in MiB, as the settings give it, in bytes.
inline std::optional<qint64> MebibytesInBytes(std::optional<qint64> mebibytes)
{
    return mebibytes ? std::optional<qint64>(*mebibytes * 1024 * 1024) : std::nullopt;
}

// What running a program to its end gave.
struct ProgramRun {
    std::optional<LaunchFailure> launchFailure; // set when it never started
    int exitCode = -1;                          // -1 when it crashed or was ended
    bool stoppedEarly = false;                  // the deadline or the abort check ended it
    qint64 processId = 0;                       // it led its own process group
};

// Starts a program or a script (.bat, .cmd or .sh, through the system's shell)
// in `workingFolder` with nothing on its standard channels, and waits,
// handling the application's events, until it has ended or a limit ends it.
ProgramRun RunProgram(const QString &path, const QString &workingFolder, const ProgramLimits &limits = {});

// Starts a process as every process of the converter is started: in
// `workingFolder`, with the limits' environment added to this program's,
// nothing on its standard channels, leading a process group of its own, within
// the memory limit, and ended when this program dies. False when it does not start.
bool StartConfined(QProcess &process, const QString &workingFolder, const ProgramLimits &limits);

} // namespace pelvorin
