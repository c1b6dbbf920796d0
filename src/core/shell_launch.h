#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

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
};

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

// Ends every process left in the group that a started program led.
void EndProcessGroup(qint64 processId);

} // namespace pelvorin
