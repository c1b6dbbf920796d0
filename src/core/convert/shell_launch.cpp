#include "core/convert/shell_launch.h"

#include "core/base/failure.h"
#include "core/platform/shell_launch_platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <memory>
#include <variant>

namespace pelvorin {

namespace {

// The failures a launch reports, with the error numbers of the report.
const LaunchFailure FileNotFound{ErrorNumber::FileNotFound, QStringLiteral("File not found")};
const LaunchFailure PathNotFound{ErrorNumber::PathNotFound, QStringLiteral("Path not found")};
const LaunchFailure AccessError{ErrorNumber::PathFileAccessError, QStringLiteral("Path/file access error")};
const LaunchFailure NotAProgram{-2147220425,
                                QStringLiteral("No application is associated with this file type.")};

bool IsScript(const QFileInfo &info)
{
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("bat") || suffix == QLatin1String("cmd") || suffix == QLatin1String("sh");
}

void EndProcessTree(QProcess &process)
{
    // The program leads its own process group, so this also ends what it started.
    EndProcessGroup(process.processId());
    process.kill();
    process.waitForFinished(5000);
}

std::variant<std::unique_ptr<QProcess>, LaunchFailure>
StartProgram(const QString &path, const QString &workingFolder, const ProgramLimits &limits)
{
    QFileInfo info(path);
    if (info.isRelative() && !workingFolder.isEmpty())
        info.setFile(QDir(workingFolder).absoluteFilePath(path));
    if (path.isEmpty() || !info.exists())
        return info.absoluteDir().exists() && !path.isEmpty() ? FileNotFound : PathNotFound;
    if (!workingFolder.isEmpty() && !QFileInfo(workingFolder).isDir())
        return PathNotFound;
    if (info.isDir() || (!IsScript(info) && !info.isExecutable()))
        return NotAProgram;
    if (!info.isReadable())
        return AccessError;

    auto process = std::make_unique<QProcess>();
    if (IsScript(info))
        SetScriptProgram(*process, info.absoluteFilePath());
    else
        process->setProgram(info.absoluteFilePath());
    if (!StartConfined(*process, workingFolder, limits))
        return AccessError;
    return process;
}

} // namespace

bool StartConfined(QProcess &process, const QString &workingFolder, const ProgramLimits &limits)
{
    if (!limits.environment.isEmpty()) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : limits.environment)
            variables.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(variables);
    }
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    ConfineStartedProgram(process, limits.memoryLimitBytes);
    process.start();
    return process.waitForStarted();
}

ProgramRun RunProgram(const QString &path, const QString &workingFolder, const ProgramLimits &limits)
{
    ProgramRun run;
    auto started = StartProgram(path, workingFolder, limits);
    if (auto *failure = std::get_if<LaunchFailure>(&started)) {
        run.launchFailure = *failure;
        return run;
    }
    QProcess &process = *std::get<std::unique_ptr<QProcess>>(started);
    run.processId = process.processId();
    while (process.state() != QProcess::NotRunning) {
        const bool aborted = limits.abortRequested && limits.abortRequested();
        const bool late = limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline;
        if (aborted || late) {
            EndProcessTree(process);
            run.stoppedEarly = true;
            return run;
        }
        if (limits.whileRunning)
            limits.whileRunning();
        QElapsedTimer slept;
        slept.start();
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        // While the application shuts down, event loops return at once; wait here instead of spinning.
        if (slept.elapsed() < 5)
            process.waitForFinished(100);
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

} // namespace pelvorin
