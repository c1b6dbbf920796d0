#pragma once

#include <QList>
#include <QString>

namespace pelvorin {

// What the scan asks the system; one file for each system answers.

// File attribute bits as the design counts them. On Linux a folder has
// Directory, an entry the user may not write has ReadOnly, and a name that
// begins with a dot has Hidden; the other bits never arise there.
namespace Attribute {
inline constexpr int ReadOnly = 1;
inline constexpr int Hidden = 2;
inline constexpr int Directory = 16;
} // namespace Attribute

// One entry of a folder listing. An entry is not usable when its name's bytes
// are not valid text: the program could show it, but not name it again.
struct FolderEntry {
    enum class Kind { Folder, File, Link, Other };
    QString name;
    Kind kind = Kind::Other;
    bool usable = true;
};

// True only for a regular file (after links) that may be read. It never opens
// the path: opening a named pipe would wait for a writer for ever.
bool IsExistingFile(const QString &path);
// True for an existing path that is neither a regular file nor a folder (a
// named pipe, a socket, a device): such a path is never added to the list.
bool IsSpecialFile(const QString &path);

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
