/*
 * Checks before a run whether the converter can work on this machine. start() first requires the
 * script to be readable, then launches up to two test renders in the background: the fork server's
 * "check" when it is wanted and available, and Ghostscript found on the PATH. result() waits for
 * them in that order, and the first to finish cleanly means the converter can work. Otherwise
 * their reasons are joined into one failure. The answer is kept, so later calls return it without
 * waiting again, and the destructor kills any test still running.
 */
#include "core/convert/converter_check.h"

#include "core/convert/fork_server.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace pelvorin {

namespace {

FailureRecord CannotWork(const QString &why)
{
    // No location, line or number: the reason names no place in the program.
    return {{}, 0, 0, QStringLiteral("the converter cannot work on this machine: %1").arg(why)};
}

} // namespace

ConverterCheck::ConverterCheck(QString psFolder, bool forkServer)
    : m_psFolder(std::move(psFolder)), m_forkServer(forkServer)
{
}

ConverterCheck::~ConverterCheck()
{
    // A run that needs no converter after all (nothing to convert) ends the test pages quietly.
    for (QProcess *check : {&m_serverTestPage, &m_testPage}) {
        // Only tests that result() never waited on can still run here; Outcome kills the ones it
        // judged.
        if (check->state() != QProcess::NotRunning) {
            check->kill();
            check->waitForFinished(5000);
        }
    }
}

namespace {

void StartQuietly(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Standard error stays readable so that Outcome can quote its first line.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
}

// Empty when the check drew its page; otherwise what went wrong, with its first words.
QString Outcome(QProcess &check)
{
    // Waits at most 60 s; a timeout, a crash or a nonzero exit all count as failure.
    if (check.waitForFinished(60000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0)
        return {};
    const QString said =
        QString::fromLocal8Bit(check.readAllStandardError()).trimmed().section(QLatin1Char('\n'), 0, 0);
    check.kill();
    return said.isEmpty() ? QStringLiteral("does not render a test page")
                          : QStringLiteral("does not render a test page (%1)").arg(said);
}

} // namespace

void ConverterCheck::start()
{
    const QString script = m_psFolder + QStringLiteral("/garrowyn.bat");
    if (!QFileInfo(script).isReadable()) {
        m_refusal = CannotWork(QStringLiteral("its script %1 is missing").arg(script));
        return;
    }
    // The server test starts before Ghostscript is looked up, so a missing gs still leaves the
    // server a chance.
    if (m_forkServer && ForkServer::AvailableIn(m_psFolder))
        StartQuietly(m_serverTestPage, ForkServer::ProgramIn(m_psFolder), {QStringLiteral("check")});
    const QString ghostscript = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (ghostscript.isEmpty()) {
        // This is not a refusal yet: result() still asks the server's test first.
        m_noGhostscript = QStringLiteral("Ghostscript (gs) is not on the PATH");
        return;
    }
    StartQuietly(m_testPage, ghostscript,
                 {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                  QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=nullpage"), QStringLiteral("-c"),
                  QStringLiteral("/Helvetica findfont 12 scalefont setfont 72 72 moveto (test) show "
                                 "showpage")});
}

std::optional<FailureRecord> ConverterCheck::result()
{
    // A missing script is final at once; after the first call the stored answer is returned as it
    // is.
    if (m_refusal || m_asked)
        return m_refusal;
    m_asked = true;
    QStringList why;
    // The program is set only when start() launched the server's test.
    if (!m_serverTestPage.program().isEmpty()) {
        const QString server = Outcome(m_serverTestPage);
        if (server.isEmpty())
            return std::nullopt;
        why.append(QStringLiteral("its fork server %1").arg(server));
    }
    QString ghostscript = m_noGhostscript;
    if (ghostscript.isEmpty()) {
        const QString failed = Outcome(m_testPage);
        if (failed.isEmpty())
            return std::nullopt;
        ghostscript = QStringLiteral("Ghostscript %1").arg(failed);
    }
    why.append(ghostscript);
    // For example: "the converter cannot work on this machine: its fork server does not render a
    // test page; Ghostscript (gs) is not on the PATH".
    m_refusal = CannotWork(why.join(QStringLiteral("; ")));
    return m_refusal;
}

} // namespace pelvorin
