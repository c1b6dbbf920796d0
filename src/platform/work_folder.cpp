#include "platform/work_folder.h"

#include "platform/failure.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

QString PrivateTempBase()
{
#ifdef Q_OS_UNIX
    return QDir::tempPath() + QStringLiteral("/pelvorin-%1").arg(::getuid());
#else
    return QDir::tempPath() + QStringLiteral("/pelvorin");
#endif
}

QString WorkFolderFor(const QString &tempVariable, QChar separator)
{
    const QString base = tempVariable.isEmpty() ? QDir::toNativeSeparators(PrivateTempBase()) : tempVariable;
    return CollapseBackslashes(base + separator + QStringLiteral("ps"), separator);
}

void EnsurePrivateFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        throw Failure(
            QStringLiteral("Permission denied: %1 is not a private folder of this user").arg(folder),
            ErrorNumber::PermissionDenied);
    if ((status.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        throw Failure(QStringLiteral("Permission denied: %1").arg(folder), ErrorNumber::PermissionDenied);
#else
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
#endif
}

WorkFolderLease::WorkFolderLease(const QString &preferredFolder)
{
    const QString parent = QFileInfo(preferredFolder).absolutePath();
    if (QDir::cleanPath(parent) == QDir::cleanPath(PrivateTempBase()))
        EnsurePrivateFolder(parent);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString candidate =
            attempt == 1 ? preferredFolder : preferredFolder + QStringLiteral("-%1").arg(attempt);
        auto lock = std::make_unique<QLockFile>(candidate + QStringLiteral(".lock"));
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            m_folder = candidate;
            m_lock = std::move(lock);
            return;
        }
        if (lock->error() == QLockFile::PermissionError)
            throw Failure(QStringLiteral("Permission denied: %1").arg(candidate + QStringLiteral(".lock")),
                          ErrorNumber::PermissionDenied);
    }
    throw Failure(
        QStringLiteral("Path/file access error: no free work folder beside %1").arg(preferredFolder),
        ErrorNumber::PathFileAccessError);
}
