#include "core/files/paths.h"

#include "core/base/failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

#include "core/platform/paths_platform.h"

#include <cerrno>
#include <cstring>

namespace pelvorin {

QChar NativeSeparator()
{
    return QDir::separator();
}

bool PathExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).lastModified().isValid();
}

bool IsFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString FileNamePart(const QString &path, QChar separator)
{
    return path.mid(path.lastIndexOf(separator) + 1);
}

QString StripExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 1 ? name.left(dot) : name;
}

QString FolderPart(const QString &path, QChar separator)
{
    return path.left(path.lastIndexOf(separator) + 1);
}

namespace {

// One left-to-right pass replacing each non-overlapping pair of separators by one.
QString CollapsePairs(const QString &text, QChar separator)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        result.append(text.at(i));
        if (text.at(i) == separator && i + 1 < text.size() && text.at(i + 1) == separator)
            ++i;
    }
    return result;
}

} // namespace

QString CollapseBackslashes(const QString &path, QChar separator)
{
    if (path.isEmpty() || path.front() != separator)
        return CollapsePairs(path, separator);
    qsizetype firstOther = 1;
    while (firstOther < path.size() && path.at(firstOther) == separator)
        ++firstOther;
    // Only backslash paths have network shares, which open with two separators.
    const QString lead = separator == QLatin1Char('\\') ? QStringLiteral("\\\\") : QString(separator);
    return lead + CollapsePairs(path.mid(firstOther), separator);
}

void ForceDeleteFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        throw Failure(QStringLiteral("File not found"), ErrorNumber::FileNotFound);
    if (info.isDir() && !info.isSymLink())
        throw Failure(QStringLiteral("File not found"), ErrorNumber::FileNotFound);
    QFile file(path);
    file.setPermissions(file.permissions() | QFile::WriteOwner | QFile::WriteUser);
    if (!file.remove())
        throw Failure(QStringLiteral("Permission denied"), ErrorNumber::PermissionDenied);
}

void DeleteFileQuietly(const QString &path)
{
    QCoreApplication::processEvents();
    try {
        if (QFile::remove(path))
            return;
        ForceDeleteFile(path);
    } catch (...) {
        // Deliberately quiet: callers use this to clear files that may not exist.
    }
}

namespace {

// Deletes everything below a folder without following symbolic links, making
// read-only folders writable first so that their entries can go.
void RemoveContents(const QString &folder)
{
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOwner | QFile::ReadOwner |
                                      QFile::ExeOwner);
    const QDir dir(folder);
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            RemoveContents(entry.filePath());
            QDir().rmdir(entry.filePath());
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

} // namespace

void RemoveFolderTree(const QString &folder)
{
    try {
        const QFileInfo info(folder);
        if (folder.isEmpty() || !info.isDir() || info.isSymLink())
            return;
        RemoveContents(folder);
        QDir().rmdir(folder);
    } catch (...) {
        // Clean-up must never stop the caller.
    }
}

bool ListsAsNormalFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir() && !info.isHidden();
}

namespace {

[[noreturn]] void AccessError(const QString &path)
{
    throw Failure(QStringLiteral("Path/file access error: %1").arg(path), ErrorNumber::PathFileAccessError);
}

// A failed write or create, in the system's words where they say more than a
// generic access error: a full disk or an exhausted quota or inode table is
// not a matter of permissions.
[[noreturn]] void WriteError(const QString &path, int error)
{
    if (error == ENOSPC)
        throw Failure(QStringLiteral("Disk full: no space left on device for %1").arg(path),
                      ErrorNumber::DiskFull);
    if (IsQuotaExceeded(error))
        throw Failure(QStringLiteral("Disk full: disk quota exceeded for %1").arg(path),
                      ErrorNumber::DiskFull);
    if (error == EACCES || error == EPERM)
        throw Failure(QStringLiteral("Permission denied: %1").arg(path), ErrorNumber::PermissionDenied);
    if (error == 0)
        AccessError(path);
    throw Failure(QStringLiteral("Path/file access error: %1 (%2)")
                      .arg(path, QString::fromLocal8Bit(std::strerror(error))),
                  ErrorNumber::PathFileAccessError);
}

// Read-only for the user: not writable, or without its owner's write bit, so
// that even the superuser does not silently replace a protected result.
bool IsReadOnlyFile(const QFileInfo &target)
{
    return !target.isWritable() || !(target.permissions() & QFileDevice::WriteOwner);
}

// The destination of a replacing copy or move: in a folder that exists, and
// not read-only (refused rather than silently replaced). Throws Failure.
QFileInfo ReplaceableDestination(const QString &destination)
{
    const QFileInfo target(destination);
    if (destination.isEmpty() || !target.absoluteDir().exists())
        throw Failure(QStringLiteral("Path not found: %1").arg(destination), ErrorNumber::PathNotFound);
    if (target.exists() && (target.isDir() || IsReadOnlyFile(target)))
        throw Failure(QStringLiteral("Permission denied: %1").arg(destination),
                      ErrorNumber::PermissionDenied);
    return target;
}

// A short hidden temporary name beside the destination, opened (a long but
// valid name must not outgrow the file system's limit). Throws Failure.
void OpenTemporaryBeside(QTemporaryFile &file, const QFileInfo &target)
{
    file.setFileTemplate(target.absolutePath() + QStringLiteral("/.pelvorin-XXXXXX"));
    errno = 0;
    if (!file.open())
        WriteError(target.filePath(), errno);
}

// Renames the finished temporary file over the destination. Throws Failure.
void RenameOver(const QString &temporary, const QString &destination)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(destination).toStdString(), error);
    if (error)
        WriteError(destination, error.value());
}

} // namespace

void ReplaceFileWith(const QString &destination, const CopyOptions &options, const FileContent &content)
{
    const QFileInfo target = ReplaceableDestination(destination);
    // Written next to the destination, then renamed over it, so that a failed
    // copy never leaves half a file behind.
    QTemporaryFile out;
    OpenTemporaryBeside(out, target);
    content([&](QByteArrayView piece) {
        errno = 0;
        if (out.write(piece.data(), piece.size()) != piece.size())
            WriteError(destination, errno);
    });
    errno = 0;
    if (!out.flush())
        WriteError(destination, errno);
    SetFinalAccess(out, target, options);
    RenameOver(out.fileName(), destination);
    out.setAutoRemove(false);
}

void CopyFileReplacing(const QString &source, const QString &destination, const CopyOptions &options)
{
    QFile in;
    OpenRegularSource(in, source);
    ReplaceFileWith(destination, options, [&](const std::function<void(QByteArrayView)> &write) {
        constexpr qint64 chunkSize = 1 << 20;
        while (!in.atEnd()) {
            if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline)
                throw Failure(
                    QStringLiteral("Path/file access error: the copy of %1 took too long").arg(source),
                    ErrorNumber::PathFileAccessError);
            const QByteArray chunk = in.read(chunkSize);
            if (chunk.isEmpty() && in.error() != QFile::NoError)
                AccessError(source);
            if (options.sourceRead)
                options.sourceRead(chunk);
            write(chunk);
        }
    });
}

void MoveFileReplacing(const QString &source, const QString &destination)
{
    const QFileInfo target = ReplaceableDestination(destination);
    // The moved file takes a temporary name beside the destination first, gets
    // its final permissions there, and only then replaces the destination.
    QTemporaryFile slot;
    OpenTemporaryBeside(slot, target);
    slot.close();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(source).toStdString(),
                            QFile::encodeName(slot.fileName()).toStdString(), error);
    if (error) {
        // Another file system, or a source that cannot be moved: copied instead.
        CopyFileReplacing(source, destination);
        DeleteFileQuietly(source);
        return;
    }
    QFile moved(slot.fileName());
    if (!moved.open(QIODevice::ReadOnly))
        AccessError(destination);
    SetFinalAccess(moved, target, {});
    moved.close();
    RenameOver(slot.fileName(), destination);
    slot.setAutoRemove(false);
}

void CreateBusyMarker(const QString &path)
{
    DeleteFileQuietly(path);
    QFile marker(path);
    errno = 0;
    if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        WriteError(path, errno);
    marker.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void CopyFolderTree(const QString &source, const QString &destination, const CopyOptions &options)
{
    const QFileInfo info(source);
    if (!info.isDir())
        throw Failure(QStringLiteral("Path not found: %1").arg(source), ErrorNumber::PathNotFound);
    if (!QDir().mkpath(destination))
        throw Failure(QStringLiteral("Path not found: %1").arg(destination), ErrorNumber::PathNotFound);
    const QDir dir(source);
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const auto ownerPart = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    for (const QFileInfo &entry : entries) {
        const QString target = destination + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            CopyFolderTree(entry.filePath(), target, options);
        } else if (!entry.isSymLink()) {
            CopyFileReplacing(entry.filePath(), target, options);
            QFile::setPermissions(target,
                                  options.ownerOnly ? entry.permissions() & ownerPart : entry.permissions());
        }
    }
}

} // namespace pelvorin
