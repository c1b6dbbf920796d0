#include "core/platform/shell_launch_platform.h"

#include <QProcess>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace pelvorin {

namespace {

// Asks the kernel to send SIGTERM to the calling process when its parent dies;
// other systems have no such request.
#if defined(__linux__)
void EndWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(1);
}
#else
void EndWithParent(pid_t)
{
}
#endif

} // namespace

void SetScriptProgram(QProcess &process, const QString &script)
{
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({script});
}

void ConfineStartedProgram(QProcess &process, std::optional<qint64> memoryLimitBytes)
{
    const rlim_t addressSpace = memoryLimitBytes ? rlim_t(*memoryLimitBytes) : RLIM_INFINITY;
    // Its own session, so that the whole tree can be ended; the script is told
    // to end when this program dies, even by SIGKILL.
    process.setChildProcessModifier([parent = ::getpid(), addressSpace] {
        ::setsid();
        // Inherited by everything the program starts: a runaway document
        // fails with a refused allocation instead of taking the machine.
        if (addressSpace != RLIM_INFINITY) {
            const rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        EndWithParent(parent);
    });
}

void EndProcessGroup(qint64 processId)
{
    if (processId > 0)
        ::kill(-static_cast<pid_t>(processId), SIGKILL);
}

} // namespace pelvorin
