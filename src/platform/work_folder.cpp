#include "platform/work_folder.h"

#include "platform/failure.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// An entry of that type (S_IFDIR, S_IFREG) that this user owns and that is no
// symbolic link; its permission bits go to `mode` when asked for.
bool IsOwnEntry(const QByteArray &path, mode_t type, mode_t *mode = nullptr)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || (status.st_mode & S_IFMT) != type ||
        status.st_uid != ::getuid())
        return false;
    if (mode)
        *mode = status.st_mode & 07777;
    return true;
}

// A folder that this user owns, that is no link and that nobody else may enter.
bool IsPrivateFolder(const QByteArray &path)
{
    mode_t mode = 0;
    return IsOwnEntry(path, S_IFDIR, &mode) && (mode & 077) == 0;
}

// A fresh private folder with a unique name beside the squatted base.
QString MakeFreshPrivateBase()
{
    QByteArray pattern = QFile::encodeName(PrivateTempBase() + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        throw Failure(QStringLiteral("Path not found: %1").arg(QFile::decodeName(pattern)),
                      ErrorNumber::PathNotFound);
    return QFile::decodeName(pattern);
}
#endif

enum class Claim { Ours, Foreign };

// Creates the work folder, or takes over one that an earlier run of this
// program left behind. Anything else at that name is foreign and untouched.
Claim ClaimWorkFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray marker = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(WorkFolderMarker));
    if (::mkdir(path.constData(), 0700) != 0) {
        if (errno != EEXIST)
            throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
        if (!IsOwnEntry(path, S_IFDIR) || !IsOwnEntry(marker, S_IFREG))
            return Claim::Foreign;
        // Left by a run of ours that was killed: start it afresh.
        RemoveFolderTree(folder);
        if (::mkdir(path.constData(), 0700) != 0)
            return Claim::Foreign;
    }
    // The umask may have taken bits away, and the folder must be ours alone.
    if (::chmod(path.constData(), 0700) != 0 || !IsPrivateFolder(path))
        return Claim::Foreign;
    const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Claim::Foreign;
    ::close(fd);
    return Claim::Ours;
#else
    if (QFileInfo::exists(folder)) {
        if (!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(WorkFolderMarker)))
            return Claim::Foreign;
        RemoveFolderTree(folder);
    }
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
    QFile marker(folder + QLatin1Char('/') + QLatin1String(WorkFolderMarker));
    if (!marker.open(QIODevice::NewOnly))
        return Claim::Foreign;
    return Claim::Ours;
#endif
}

} // namespace

QString PrivateTempBase()
{
#ifdef Q_OS_UNIX
    // The session's runtime folder is private by design and cannot be squatted.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(QFile::encodeName(runtime)))
        return QDir::cleanPath(runtime) + QStringLiteral("/pelvorin");
    return QDir::tempPath() + QStringLiteral("/pelvorin-%1").arg(::getuid());
#else
    return QDir::tempPath() + QStringLiteral("/pelvorin");
#endif
}

QString WorkFolderFor(const QString &tempVariable, QChar separator)
{
    QString base = tempVariable.isEmpty() ? QDir::toNativeSeparators(PrivateTempBase()) : tempVariable;
    // A relative TEMP would be read against whatever folder the converter runs in.
    if (separator == QDir::separator() && QDir::isRelativePath(base))
        base = QDir::toNativeSeparators(QDir::current().absoluteFilePath(base));
    return CollapseBackslashes(base + separator + QStringLiteral("ps"), separator);
}

void EnsurePrivateFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
    mode_t mode = 0;
    if (!IsOwnEntry(path, S_IFDIR, &mode))
        throw Failure(
            QStringLiteral("Permission denied: %1 is not a private folder of this user").arg(folder),
            ErrorNumber::PermissionDenied);
    if ((mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        throw Failure(QStringLiteral("Permission denied: %1").arg(folder), ErrorNumber::PermissionDenied);
#else
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
#endif
}

WorkFolderLease::WorkFolderLease(const QString &preferredFolder)
{
    QString preferred = preferredFolder;
    const QString parent = QFileInfo(preferredFolder).absolutePath();
    if (!QFileInfo(parent).isDir() && QDir::cleanPath(parent) != QDir::cleanPath(PrivateTempBase()))
        throw Failure(QStringLiteral("Path not found: the temporary folder %1 (TEMP) does not exist")
                          .arg(QDir::toNativeSeparators(parent)),
                      ErrorNumber::PathNotFound);
    if (QDir::cleanPath(parent) == QDir::cleanPath(PrivateTempBase())) {
        try {
            EnsurePrivateFolder(parent);
        } catch (const Failure &) {
#ifdef Q_OS_UNIX
            // Someone else holds the usual name; a fresh private folder will do.
            m_temporaryBase = MakeFreshPrivateBase();
            preferred = m_temporaryBase + QLatin1Char('/') + QFileInfo(preferredFolder).fileName();
#else
            throw;
#endif
        }
    }
    QLockFile::LockError lastError = QLockFile::NoError;
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString candidate = attempt == 1 ? preferred : preferred + QStringLiteral("-%1").arg(attempt);
        auto lock = std::make_unique<QLockFile>(candidate + QStringLiteral(".lock"));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            lastError = lock->error();
            continue;
        }
        if (ClaimWorkFolder(candidate) == Claim::Foreign)
            continue;
        m_folder = candidate;
        m_lock = std::move(lock);
        return;
    }
    if (!m_temporaryBase.isEmpty())
        QDir().rmdir(m_temporaryBase);
    if (lastError == QLockFile::PermissionError)
        throw Failure(QStringLiteral("Permission denied: %1").arg(preferred + QStringLiteral(".lock")),
                      ErrorNumber::PermissionDenied);
    throw Failure(QStringLiteral("Path/file access error: no free work folder beside %1").arg(preferred),
                  ErrorNumber::PathFileAccessError);
}

WorkFolderLease::~WorkFolderLease()
{
    removeFolder();
    m_lock.reset(); // unlocking removes the lock file
    if (!m_temporaryBase.isEmpty())
        QDir().rmdir(m_temporaryBase);
}

void WorkFolderLease::removeFolder()
{
    RemoveFolderTree(m_folder);
}
