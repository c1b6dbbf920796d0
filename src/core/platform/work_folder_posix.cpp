#include "core/platform/work_folder_platform.h"

#include "core/base/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelvorin {

namespace {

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

} // namespace

QString MakeFreshPrivateBase()
{
    QByteArray pattern = QFile::encodeName(PrivateTempBase() + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        throw Failure(QStringLiteral("Path not found: %1").arg(QFile::decodeName(pattern)),
                      ErrorNumber::PathNotFound);
    return QFile::decodeName(pattern);
}

Claim ClaimWorkFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray marker = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(WorkFolderMarker));
    if (::mkdir(path.constData(), 0700) != 0) {
        if (errno != EEXIST)
            throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
        if (!IsOwnEntry(path, S_IFDIR) || !IsOwnEntry(marker, S_IFREG))
            return Claim::Foreign;
        // Left by a run of ours that was killed: to be started afresh.
        return Claim::Stale;
    }
    // The umask may have taken bits away, and the folder must be ours alone.
    if (::chmod(path.constData(), 0700) != 0 || !IsPrivateFolder(path))
        return Claim::Foreign;
    const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Claim::Foreign;
    ::close(fd);
    return Claim::Ours;
}

bool IsSafeFolderChain(const QString &folder)
{
    if (!QDir::isAbsolutePath(folder))
        return false;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return IsSafeChain(folder) && (canonical.isEmpty() || IsSafeChain(canonical));
}

QString PrivateTempBase()
{
    // The user's cache folder lies on disk, where a large source fits (the
    // session's runtime folder is a small one in memory), and in the home
    // folder, where nobody else can replace it.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir::isAbsolutePath(cache) && IsSafeFolderChain(cache))
        return QDir::cleanPath(cache) + QStringLiteral("/pelvorin");
    return QDir::tempPath() + QStringLiteral("/pelvorin-%1").arg(::getuid());
}

void EnsurePrivateFolder(const QString &folder)
{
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
}

} // namespace pelvorin
