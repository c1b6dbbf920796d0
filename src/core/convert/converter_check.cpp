#include "core/convert/converter_check.h"

#include "core/convert/fork_server.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace pelvorin {

namespace {

FailureRecord CannotWork(const QString &why)
{
    return {{}, 0, 0, QStringLiteral("the converter cannot work on this machine: %1").arg(why)};
}

} // namespace

ConverterCheck::ConverterCheck(QString psFolder, bool forkServer)
    : m_psFolder(std::move(psFolder)), m_forkServer(forkServer)
{
}

ConverterCheck::~ConverterCheck()
{
    // A run that needs no converter after all (nothing to convert) ends the test page quietly.
    if (m_testPage.state() != QProcess::NotRunning) {
        m_testPage.kill();
        m_testPage.waitForFinished(5000);
    }
}

void ConverterCheck::start()
{
    const QString script = m_psFolder + QStringLiteral("/garrowyn.bat");
    if (!QFileInfo(script).isReadable()) {
        m_refusal = CannotWork(QStringLiteral("its script %1 is missing").arg(script));
        return;
    }
    if (m_forkServer && ForkServer::AvailableIn(m_psFolder))
        return;
    const QString ghostscript = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (ghostscript.isEmpty()) {
        m_refusal = CannotWork(QStringLiteral("Ghostscript (gs) is not on the PATH"));
        return;
    }
    m_testPage.setProgram(ghostscript);
    m_testPage.setArguments(
        {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
         QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=nullpage"), QStringLiteral("-c"),
         QStringLiteral("/Helvetica findfont 12 scalefont setfont 72 72 moveto (test) show "
                        "showpage")});
    m_testPage.setStandardInputFile(QProcess::nullDevice());
    m_testPage.setStandardOutputFile(QProcess::nullDevice());
    m_testPage.setProcessChannelMode(QProcess::SeparateChannels);
    m_testPage.start();
}

std::optional<FailureRecord> ConverterCheck::result()
{
    if (m_refusal || m_testPage.program().isEmpty())
        return m_refusal;
    if (!m_testPage.waitForFinished(60000) || m_testPage.exitStatus() != QProcess::NormalExit ||
        m_testPage.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(m_testPage.readAllStandardError())
                                 .trimmed()
                                 .section(QLatin1Char('\n'), 0, 0);
        m_testPage.kill();
        m_refusal = CannotWork(QStringLiteral("Ghostscript does not render a test page%1")
                                   .arg(said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said)));
    }
    m_testPage.setProgram(QString());
    return m_refusal;
}

} // namespace pelvorin
