#include "core/convert/confined_process.h"

#include "core/platform/shell_launch_platform.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

namespace pelvorin {

ConfinedProcess::ConfinedProcess() : m_process(std::make_unique<QProcess>())
{
}

ConfinedProcess::~ConfinedProcess()
{
    // What ended by itself is left as it is: the caller decides about the rest of its group.
    if (isRunning())
        end();
}

void ConfinedProcess::setProgram(const QString &program, const QStringList &arguments)
{
    m_process->setProgram(program);
    m_process->setArguments(arguments);
}

void ConfinedProcess::setScript(const QString &script)
{
    SetScriptProgram(*m_process, script);
}

bool ConfinedProcess::start(const QString &workingFolder, const ProgramLimits &limits)
{
    QProcess &process = *m_process;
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
    if (!process.waitForStarted())
        return false;
    m_processId = process.processId();
    return true;
}

bool ConfinedProcess::isRunning()
{
    m_process->waitForFinished(0);
    return m_process->state() != QProcess::NotRunning;
}

int ConfinedProcess::exitCode() const
{
    return m_process->state() == QProcess::NotRunning && m_process->exitStatus() == QProcess::NormalExit
               ? m_process->exitCode()
               : -1;
}

void ConfinedProcess::waitForEnd(std::chrono::milliseconds timeout, bool withEvents)
{
    if (!withEvents) {
        m_process->waitForFinished(int(timeout.count()));
        return;
    }
    QElapsedTimer slept;
    slept.start();
    QEventLoop loop;
    QObject::connect(m_process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    // While the application shuts down, event loops return at once; wait here instead of spinning.
    if (slept.elapsed() < 5)
        m_process->waitForFinished(int(timeout.count()));
}

void ConfinedProcess::end()
{
    // The process leads its own group, so this also ends what it started,
    // also when the process itself has ended already.
    EndGroupOf(m_processId);
    m_process->kill();
    m_process->waitForFinished(5000);
}

void ConfinedProcess::EndGroupOf(qint64 processId)
{
    EndProcessGroup(processId);
}

} // namespace pelvorin
