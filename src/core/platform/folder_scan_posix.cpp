#include "core/platform/folder_scan_platform.h"

#include "core/base/failure.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pelvorin {

const qsizetype PathLimit = PATH_MAX;

namespace {

[[noreturn]] void ThrowListingFailure(int error, const QString &folder)
{
    if (error == EACCES || error == EPERM)
        throw Failure(QStringLiteral("Permission denied: %1").arg(folder), ErrorNumber::PermissionDenied);
    if (error == ENOENT || error == ENOTDIR)
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
    throw Failure(QStringLiteral("Path/file access error: %1").arg(folder), ErrorNumber::PathFileAccessError);
}

FolderEntry::Kind KindOf(int directoryFd, const dirent &entry)
{
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        struct stat status {};
        if (::fstatat(directoryFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return FolderEntry::Kind::Other;
        type = S_ISDIR(status.st_mode)   ? DT_DIR
               : S_ISREG(status.st_mode) ? DT_REG
               : S_ISLNK(status.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
    }
    switch (type) {
    case DT_DIR:
        return FolderEntry::Kind::Folder;
    case DT_REG:
        return FolderEntry::Kind::File;
    case DT_LNK:
        return FolderEntry::Kind::Link;
    default:
        return FolderEntry::Kind::Other;
    }
}

} // namespace

QList<FolderEntry> ListFolderEntries(const QString &folder)
{
    QList<FolderEntry> entries;
    const QByteArray path = QFile::encodeName(folder);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.constData()), ::closedir);
    if (!dir)
        ThrowListingFailure(errno, folder);
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        const bool usable = QFile::encodeName(name) == QByteArrayView(entry->d_name);
        entries.append({name, KindOf(::dirfd(dir.get()), *entry), usable});
        errno = 0;
    }
    if (errno != 0)
        ThrowListingFailure(errno, folder);
    return entries;
}

int SystemAttributeValue(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (path.isEmpty() || ::stat(name.constData(), &status) != 0)
        throw Failure(QStringLiteral("File not found: %1").arg(path), ErrorNumber::FileNotFound);
    int value = S_ISDIR(status.st_mode) ? Attribute::Directory : 0;
    if (::access(name.constData(), W_OK) != 0)
        value |= Attribute::ReadOnly;
    return value;
}

bool IsExistingFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    return !path.isEmpty() && ::stat(name.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(name.constData(), R_OK) == 0;
}

bool IsSpecialFile(const QString &path)
{
    struct stat status {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
           !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

OpenFolder::OpenFolder(const QString &base)
    : m_base(base), m_handle(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

OpenFolder::~OpenFolder()
{
    if (m_handle >= 0)
        ::close(m_handle);
}

bool OpenFolder::holdsExistingFile(const FolderEntry &entry) const
{
    if (m_handle < 0)
        return IsExistingFile(m_base + entry.name);
    // The listing's own type spares a stat for plain files.
    const QByteArray local = QFile::encodeName(entry.name);
    struct stat status {};
    if (entry.kind != FolderEntry::Kind::File &&
        (::fstatat(m_handle, local.constData(), &status, 0) != 0 || !S_ISREG(status.st_mode)))
        return false;
    return ::faccessat(m_handle, local.constData(), R_OK, AT_EACCESS) == 0;
}

} // namespace pelvorin
