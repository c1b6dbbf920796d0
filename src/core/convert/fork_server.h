#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace pelvorin {

class ConfinedProcess;

// The converter's fork server for one work folder: pelvorin-gsfork started
// once, which starts Ghostscript with the first file's settings and forks it
// for every file the converter script hands it. Owned by the converter slot
// that uses the folder: ended with it (and with the program, even when that
// is killed), started again when it has died.
class ForkServer {
public:
    // The socket's name, relative to the work folder, as the script is told it.
    static QString SocketName() { return QStringLiteral("gsfork.sock"); }
    // True when the work folder holds the server and its client.
    static bool AvailableIn(const QString &workFolder);
    // The server's program in a folder.
    static QString ProgramIn(const QString &folder) { return folder + QStringLiteral("/pelvorin-gsfork"); }

    ForkServer(QString workFolder, std::optional<qint64> memoryLimitBytes);
    ~ForkServer();
    ForkServer(const ForkServer &) = delete;
    ForkServer &operator=(const ForkServer &) = delete;

    // Starts the server when it is not running; true when it runs and listens.
    bool ensureRunning();
    // Ends the server and everything it started.
    void stop();

private:
    QString m_workFolder;
    std::optional<qint64> m_memoryLimitBytes;
    std::unique_ptr<ConfinedProcess> m_process;
};

} // namespace pelvorin
