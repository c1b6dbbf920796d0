#include "core/shell_launch.h"
#include "core/shell_launch_platform.h"

#include <QDir>
#include <QProcess>

#include <windows.h>

namespace pelvorin {

void SetScriptProgram(QProcess &process, const QString &script)
{
    process.setProgram(QStringLiteral("cmd.exe"));
    process.setArguments({QStringLiteral("/c"), QDir::toNativeSeparators(script)});
}

void ConfineStartedProgram(QProcess &process, std::optional<qint64> memoryLimitBytes)
{
    // A new process group, so that a console break reaches the script's tree only.
    // The memory limit needs a job object, which the program does not make yet.
    (void)memoryLimitBytes;
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NEW_PROCESS_GROUP; });
}

void EndProcessGroup(qint64 processId)
{
    // Without a job object the tree cannot be ended as a whole: end the script.
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(processId))) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
}

} // namespace pelvorin
