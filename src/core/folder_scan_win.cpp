/*
 * Gives the Windows answers to the scan's platform questions through QDir and QFileInfo. Every
 * listed name counts as usable, and Hidden is left for the caller to add. OpenFolder keeps only
 * the folder's path, so each file check walks the full path again.
 */
#include "core/folder_scan_platform.h"

#include "core/failure.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace pelvorin {

// MAX_PATH is the limit that the scan compares encoded path lengths against.
const qsizetype PathLimit = MAX_PATH;

QList<FolderEntry> ListFolderEntries(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
    QList<FolderEntry> entries;
    for (const QFileInfo &info : dir.entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // Links are tested first, so a link to a folder is reported as Link and the scan does not
        // descend into it.
        const auto kind = info.isSymLink() ? FolderEntry::Kind::Link
                          : info.isDir()   ? FolderEntry::Kind::Folder
                          : info.isFile()  ? FolderEntry::Kind::File
                                           : FolderEntry::Kind::Other;
        entries.append({info.fileName(), kind, true});
    }
    return entries;
}

// Reports only Directory and ReadOnly. An empty or missing path throws FileNotFound.
int SystemAttributeValue(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw Failure(QStringLiteral("File not found: %1").arg(path), ErrorNumber::FileNotFound);
    int value = info.isDir() ? Attribute::Directory : 0;
    if (!info.isWritable())
        value |= Attribute::ReadOnly;
    return value;
}

bool IsExistingFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isReadable();
}

bool IsSpecialFile(const QString &path)
{
    const QFileInfo info(path);
    // A missing path gives false, as do files and folders.
    return info.exists() && !info.isFile() && !info.isDir();
}

// Holds no system handle, so nothing needs closing and the destructor is the default.
OpenFolder::OpenFolder(const QString &base) : m_base(base)
{
}

OpenFolder::~OpenFolder() = default;

bool OpenFolder::holdsExistingFile(const FolderEntry &entry) const
{
    return IsExistingFile(m_base + entry.name);
}

} // namespace pelvorin
