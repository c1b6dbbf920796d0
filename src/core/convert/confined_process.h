#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace pelvorin {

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

// A process started as every process of the converter is: in its working
// folder, with the limits' environment added to this program's, nothing on
// its standard channels, leading a process group of its own, within the
// memory limit, and ended when this program dies. It owns that group: ending
// it ends everything the process started, then reaps it.
class ConfinedProcess {
public:
    ConfinedProcess();
    ~ConfinedProcess();
    ConfinedProcess(const ConfinedProcess &) = delete;
    ConfinedProcess &operator=(const ConfinedProcess &) = delete;

    // The program and its arguments; a script (.bat, .cmd, .sh) runs through the system's shell.
    void setProgram(const QString &program, const QStringList &arguments = {});
    void setScript(const QString &script);
    // False when it does not start.
    bool start(const QString &workingFolder, const ProgramLimits &limits);
    // True while it runs; notices a process that has ended since.
    bool isRunning();
    qint64 processId() const { return m_processId; }
    // The exit code of a process that ended by itself; -1 when it crashed or was ended.
    int exitCode() const;
    // Waits up to `timeout` for it to end (while the application's events are handled when `withEvents`).
    void waitForEnd(std::chrono::milliseconds timeout, bool withEvents);
    // Ends every process of its group and reaps it. Destroying a process that
    // still runs ends it so; one that ended by itself leaves its group alone.
    void end();

    // Ends every process still left in a group that a confined process led,
    // after the leader itself has ended.
    static void EndGroupOf(qint64 processId);

private:
    std::unique_ptr<QProcess> m_process;
    qint64 m_processId = 0;
};

} // namespace pelvorin
