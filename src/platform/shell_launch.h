#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// The error a failed launch leaves behind for its caller to inspect.
struct ShellError {
    int number = 0;
    QString description;
    QString source;
};

// Limits for a started program. When the deadline passes or the abort check
// says so, the program and everything it started are ended; each of its
// processes may take at most `memoryLimitBytes` of address space.
struct ShellWaitLimits {
    std::optional<qint64> memoryLimitBytes;
    QStringList environment; // NAME=value pairs added to the program's environment
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::function<bool()> abortRequested;
    bool stoppedEarly = false; // set when the wait ended the program
    qint64 processId = 0;      // the started program, which leads its own process group
};

// Ends every process left in the group that the started program led.
void EndProcessGroup(qint64 processId);

// The show mode actually used: modes outside 0..6 become 6, and any target
// naming an .EXE is started hidden.
int EffectiveShowMode(const QString &target, int showMode);

// Maps a failed launch status (0..32) to its error number and message.
ShellError ShellFailureForStatus(int status);

// Starts the target through the "open" action. Returns the launch status: above
// 32 on success, with the running process handed over in `started`; 0..32 on
// failure, after throwing the matching Failure.
int ShellLaunch(const QString &target, int showMode, const QString &parameters, const QString &workingFolder,
                const QString &verb, std::unique_ptr<QProcess> &started,
                std::optional<qint64> memoryLimitBytes = std::nullopt, const QStringList &environment = {});

// Opens the target and waits, handling window events, until it has ended.
// Returns its exit code; a failed launch returns at once and is recorded in
// `error` (when given), never thrown.
int ShellOpen(const QString &target, int showMode, const QString &workingFolder, ShellError *error = nullptr,
              ShellWaitLimits *limits = nullptr);
