#pragma once

#include "core/folder_scan.h"

#include <QList>
#include <QString>

namespace pelvorin {

// What the scan asks the system; one file for each system answers.

// Paths this long (in the system's bytes) cannot be handed to the system.
extern const qsizetype PathLimit;

// The entries of a folder without . and .., in the system's order. Throws
// Failure when the folder cannot be listed: 70 "Permission denied", 76 "Path
// not found", 75 "Path/file access error".
QList<FolderEntry> ListFolderEntries(const QString &folder);

// The attribute value of an existing path as the system keeps it (folder,
// read-only); names starting with "." are hidden by the caller. Throws
// Failure ("File not found") when the path cannot be examined.
int SystemAttributeValue(const QString &path);

// A folder held open while its files are examined relative to it, which
// spares the system walking the whole path again for every file of a large folder.
class OpenFolder {
public:
    explicit OpenFolder(const QString &base);
    ~OpenFolder();
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    // True for an entry that IsExistingFile accepts: a readable regular file after links.
    bool holdsExistingFile(const FolderEntry &entry) const;

private:
    QString m_base;
    int m_handle = -1;
};

} // namespace pelvorin
