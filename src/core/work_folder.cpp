#include "core/work_folder.h"

#include "core/failure.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

// A folder nobody else can rename or replace: owned by root or this user, and
// writable by others only when sticky (where only an entry's owner may move it).
bool IsSafeFolder(const struct stat &status)
{
    if (!S_ISDIR(status.st_mode) || (status.st_uid != 0 && status.st_uid != ::getuid()))
        return false;
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0;
}

// Every folder from `path` up to the root is safe; links on the way are
// judged by the folder that holds them. A missing tail is judged by what exists.
bool IsSafeChain(const QString &path)
{
    QString current = QDir::cleanPath(path);
    for (;;) {
        struct stat status {};
        if (::lstat(QFile::encodeName(current).constData(), &status) == 0) {
            if (!S_ISLNK(status.st_mode) && !IsSafeFolder(status))
                return false;
        } else if (errno != ENOENT) {
            return false;
        }
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return true;
        current = parent;
    }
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

bool IsSafeFolderChain(const QString &folder)
{
#ifdef Q_OS_UNIX
    if (!QDir::isAbsolutePath(folder))
        return false;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return IsSafeChain(folder) && (canonical.isEmpty() || IsSafeChain(canonical));
#else
    Q_UNUSED(folder);
    return true;
#endif
}

QString PrivateTempBase()
{
#ifdef Q_OS_UNIX
    // The user's cache folder lies on disk, where a large source fits (the
    // session's runtime folder is a small one in memory), and in the home
    // folder, where nobody else can replace it.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir::isAbsolutePath(cache) && IsSafeFolderChain(cache))
        return QDir::cleanPath(cache) + QStringLiteral("/pelvorin");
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
    const QString name = QFileInfo(preferredFolder).fileName();
    const QString parent = QFileInfo(preferredFolder).absolutePath();
    const QString privateBase = PrivateTempBase();
    QLockFile::LockError lastError = QLockFile::NoError;
    if (QDir::cleanPath(parent) != QDir::cleanPath(privateBase)) {
        if (!QFileInfo(parent).isDir())
            throw Failure(QStringLiteral("Path not found: the temporary folder %1 (TEMP) does not exist")
                              .arg(QDir::toNativeSeparators(parent)),
                          ErrorNumber::PathNotFound);
        // A TEMP where another user could swap the work folder for a link
        // between two uses is not used at all; nor one where every name is taken.
        if (IsSafeFolderChain(parent) && claimFirstFree(preferredFolder, lastError))
            return;
    }
    bool privateBaseUsable = true;
    try {
        QDir().mkpath(QFileInfo(privateBase).path());
        EnsurePrivateFolder(privateBase);
    } catch (const Failure &) {
        privateBaseUsable = false; // someone else holds the usual name
    }
    if (privateBaseUsable && claimFirstFree(privateBase + QLatin1Char('/') + name, lastError))
        return;
#ifdef Q_OS_UNIX
    // A fresh private folder of a name nobody can have taken.
    m_temporaryBase = MakeFreshPrivateBase();
    if (claimFirstFree(m_temporaryBase + QLatin1Char('/') + name, lastError))
        return;
    QDir().rmdir(m_temporaryBase);
#endif
    if (lastError == QLockFile::PermissionError)
        throw Failure(QStringLiteral("Permission denied: %1").arg(preferredFolder + QStringLiteral(".lock")),
                      ErrorNumber::PermissionDenied);
    throw Failure(
        QStringLiteral("Path/file access error: no free work folder beside %1").arg(preferredFolder),
        ErrorNumber::PathFileAccessError);
}

bool WorkFolderLease::claimFirstFree(const QString &preferred, QLockFile::LockError &lastError)
{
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
        return true;
    }
    return false;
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
