#include "core/platform/paths_platform.h"

#include "core/base/failure.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelvorin {

namespace {

[[noreturn]] void AccessError(const QString &path)
{
    throw Failure(QStringLiteral("Path/file access error: %1").arg(path), ErrorNumber::PathFileAccessError);
}

mode_t CurrentUmask()
{
    // Linux tells it without changing it; umask() can only read it by setting it.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            bool valid = false;
            const uint mask = line.startsWith("Umask:") ? line.mid(6).trimmed().toUInt(&valid, 8) : 0;
            if (valid)
                return static_cast<mode_t>(mask);
        }
    }
    const mode_t value = ::umask(022);
    ::umask(value);
    return value;
}

// What becomes of a descriptor opened without waiting (O_NONBLOCK).
enum class Adopted { Open, NotRegular, NotOpened };

// Takes the descriptor into `file` when it holds a regular file, letting reads
// and writes wait again from then on; closes it otherwise.
Adopted AdoptRegularFile(int fd, QFile &file, QIODevice::OpenMode mode)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Adopted::NotRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Adopted::NotOpened;
    }
    return Adopted::Open;
}

} // namespace

bool IsQuotaExceeded(int error)
{
    return error == EDQUOT;
}

void OpenRegularSource(QFile &in, const QString &source)
{
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Failure(QStringLiteral("File not found: %1").arg(source), ErrorNumber::FileNotFound);
        throw Failure(QStringLiteral("Permission denied: %1").arg(source), ErrorNumber::PermissionDenied);
    }
    switch (AdoptRegularFile(fd, in, QIODevice::ReadOnly)) {
    case Adopted::Open:
        return;
    case Adopted::NotRegular:
        throw Failure(QStringLiteral("Path/file access error: %1 is not a regular file").arg(source),
                      ErrorNumber::PathFileAccessError);
    case Adopted::NotOpened:
        AccessError(source);
    }
}

std::optional<QString> OpenForAppending(QFile &file, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    struct stat link {};
    if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (link.st_uid != ::geteuid())
            return QStringLiteral("it is a link that another user owns");
    } else {
        // Nothing there now, or no link: a link put there meanwhile is not followed.
        flags |= O_NOFOLLOW;
    }
    const int fd = ::open(name.constData(), flags, 0666);
    const int error = errno;
    const auto notRegular = [&path] {
        const QString kind = NonRegularFileKind(path);
        return QStringLiteral("it is %1, not a regular file")
            .arg(kind.isEmpty() ? QStringLiteral("no regular file") : kind);
    };
    // A FIFO without a reader refuses a writer that will not wait (ENXIO): say what it is.
    if (fd < 0)
        return NonRegularFileKind(path).isEmpty() ? QString::fromLocal8Bit(std::strerror(error))
                                                  : notRegular();
    switch (AdoptRegularFile(fd, file, QIODevice::WriteOnly | QIODevice::Append)) {
    case Adopted::Open:
        return std::nullopt;
    case Adopted::NotRegular:
        return notRegular();
    case Adopted::NotOpened:
        break;
    }
    return file.errorString();
}

QString NonRegularFileKind(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return {};
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(status.st_mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

// Gives the finished copy the permissions (and, where allowed, the owner) it
// should have at its final name.
void SetFinalAccess(QFileDevice &out, const QFileInfo &target, const CopyOptions &options)
{
    mode_t mode = 0666 & ~CurrentUmask();
    struct stat existing {};
    const bool replaces = ::stat(QFile::encodeName(target.filePath()).constData(), &existing) == 0;
    if (replaces) {
        mode = existing.st_mode & 07777;
        // Keeps the owner of a replaced file where we may (as its owner, or root).
        // Refused for other users' files unless we are root: the copy then stays
        // ours but keeps the group (a team's), which a member may give it, so that
        // the others may still read and replace it.
        if ((existing.st_uid != ::getuid() || existing.st_gid != ::getgid()) &&
            ::fchown(out.handle(), existing.st_uid, existing.st_gid) != 0) {
            struct stat folder {};
            const bool setgid = ::stat(QFile::encodeName(target.absolutePath()).constData(), &folder) == 0 &&
                                (folder.st_mode & S_ISGID) != 0;
            (void)::fchown(out.handle(), uid_t(-1), setgid ? folder.st_gid : existing.st_gid);
        }
    } else {
        // A new file takes the group of a setgid folder, as if made there:
        // a file moved in from elsewhere would keep the user's own.
        struct stat folder {};
        if (::stat(QFile::encodeName(target.absolutePath()).constData(), &folder) == 0 &&
            (folder.st_mode & S_ISGID) != 0)
            (void)::fchown(out.handle(), uid_t(-1), folder.st_gid);
    }
    if (options.ownerOnly)
        mode &= 0700;
    ::fchmod(out.handle(), mode);
}

} // namespace pelvorin
