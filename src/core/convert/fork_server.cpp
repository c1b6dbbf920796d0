#include "core/convert/fork_server.h"

#include "core/convert/confined_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace pelvorin {

bool ForkServer::AvailableIn(const QString &workFolder)
{
    // The server, and the client the converter script hands its files to it with.
    const QFileInfo server(ProgramIn(workFolder));
    const QFileInfo client(workFolder + QStringLiteral("/pelvorin-gsjob"));
    return server.isFile() && server.isExecutable() && client.isFile() && client.isExecutable();
}

ForkServer::ForkServer(QString workFolder, std::optional<qint64> memoryLimitBytes)
    : m_workFolder(std::move(workFolder)), m_memoryLimitBytes(memoryLimitBytes)
{
}

ForkServer::~ForkServer()
{
    stop();
}

bool ForkServer::ensureRunning()
{
    if (m_process) {
        // Notices a server that has died since the last file.
        if (m_process->isRunning())
            return true;
        stop();
    }
    const QString socket = m_workFolder + QLatin1Char('/') + SocketName();
    QFile::remove(socket);
    auto process = std::make_unique<ConfinedProcess>();
    process->setProgram(ProgramIn(m_workFolder), {QStringLiteral("serve"), SocketName()});
    // As the converter script does for Ghostscript: its temporary files, and
    // the only folder besides the job's own that safe mode lets a document
    // write to, are a private folder that goes with the work folder.
    const QString temporary = m_workFolder + QStringLiteral("/gstmp");
    QDir().mkpath(temporary);
    ProgramLimits limits;
    limits.memoryLimitBytes = m_memoryLimitBytes;
    for (const char *name : {"TMPDIR", "TEMP", "TMP"})
        limits.environment.append(QString::fromLatin1(name) + QLatin1Char('=') + temporary);
    if (!process->start(m_workFolder, limits))
        return false;
    m_process = std::move(process);
    // It listens at once (Ghostscript starts with the first file); a file
    // that comes before it does is rendered by a fresh Ghostscript.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(socket) && waited.elapsed() < 2000 && m_process->isRunning())
        QThread::msleep(1);
    return QFileInfo::exists(socket) && m_process->isRunning();
}

void ForkServer::stop()
{
    if (!m_process)
        return;
    // The server leads its own process group: its children end with it.
    m_process->end();
    m_process.reset();
    QFile::remove(m_workFolder + QLatin1Char('/') + SocketName());
}

} // namespace pelvorin
