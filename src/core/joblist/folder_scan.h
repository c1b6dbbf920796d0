#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/files/paths.h"
#include "core/platform/folder_scan_platform.h"

#include <functional>

namespace pelvorin {

class FailureSink;

// The attribute value of an existing path. Throws Failure ("File not found")
// when the path cannot be examined.
int AttributeValue(const QString &path);

// True when a folder name holds a character the scan refuses. With the
// separator "\\" (Windows' names): a control character (below 32, 127 to
// 159), "?", or one the system's encoding cannot show (U+FFFD). With "/" every
// character a name can hold is legal; names whose bytes are not text at all
// are caught by the lister (FolderEntry::usable).
bool HasInvalidChars(const QString &name, QChar separator = NativeSeparator());
// "*" matches any run of characters, "?" exactly one, letter case is ignored,
// every other character (also "[") stands for itself; "*.*" matches every name,
// also one without a dot.
bool MatchesWildcard(const QString &name, const QString &pattern);
bool MatchesAnyWildcard(const QString &name, const QStringList &patterns);

// Something a scan found and did not take, and why. The window's imports pass
// over these in silence, as designed; the command line names and counts them.
struct LeftOut {
    enum class Reason {
        UnusableName,   // the name's bytes are not valid text
        PathTooLong,    // longer than the system's path limit
        CannotBeListed, // a folder that could not be read
        NotRegularFile, // a pipe, socket, device or broken link
        Unreadable,     // a file the user may not read
        TildeName,      // left out by design: temporary and lock files
        OtherKind,      // a file the pattern does not take (another extension)
        OwnResult,      // a TIFF this program made: results are never inputs
        OutsideTree,    // outside the folder the command line keeps the tree below
    };
    QString path;
    Reason reason;
};
QString DescribeLeftOut(LeftOut::Reason reason);
// Left out by design (a ~ name, another kind, a result of this program), not
// for want of a way to take it: counted, never a failure.
bool IsLeftOutByDesign(LeftOut::Reason reason);
using LeftOutSink = std::function<void(const LeftOut &)>;

// How the scan reads folders. The real one lists with the system's directory
// functions and reports an unreadable folder as a failure (70 "Permission
// denied", 76 "Path not found"), which QDir would hide as an empty listing;
// tests put in their own to make a listing fail.
class FolderLister {
public:
    virtual ~FolderLister() = default;
    // The entries sorted by name as a file manager shows them (letter case
    // ignored, ties by code), without . and ...
    virtual QList<FolderEntry> list(const QString &folder) const;
};

// What a scan needs from its caller: where its failures go, the
// lister, a pass of the window's message processing, whether to give up (the
// window is closing), and where to tell what it left out.
struct ScanContext {
    FailureSink &failures;
    const FolderLister &lister;
    std::function<void()> yield;
    std::function<bool()> cancelled;
    LeftOutSink leftOut = {};

    void serveWindow() const
    {
        if (yield)
            yield();
    }
    bool stopped() const { return cancelled && cancelled(); }
    void report(const QString &path, LeftOut::Reason reason) const
    {
        if (leftOut)
            leftOut(LeftOut{path, reason});
    }
};

// Sorts a listing by name as a file manager shows it.
void SortByName(QList<FolderEntry> &entries);

// Extends a list of folders (each ending in a separator) with the folders
// below them, level by level: with `recurse` at every depth, otherwise the
// direct sub-folders only. Folders that cannot be listed are removed; links
// to folders are not followed. Reports its own failures; none leaves it.
void AddSubfolders(QStringList &folders, bool recurse, const ScanContext &context);

// The names that ListFilesInFolder returns: slots 1 to upperBound(); with no
// name, a single slot 0 holding the empty string.
class FileNameArray {
public:
    int upperBound() const { return static_cast<int>(m_slots.size()) - 1; }
    const QString &at(int index) const { return m_slots.at(index); }

private:
    friend FileNameArray ListFilesInFolder(const QString &, const QString &, const FolderLister &,
                                           const LeftOutSink &);
    QStringList m_slots;
};

// The files of one folder (with or without trailing separator) whose names
// match the pattern (several separated by ";"), hidden ones included, folders never, in name order.
// Matching entries it cannot take (a pipe, an unreadable file, a name that is
// not text) go to `leftOut`. Throws Failure when the folder cannot be listed.
FileNameArray ListFilesInFolder(const QString &folder, const QString &pattern,
                                const FolderLister &lister = FolderLister(), const LeftOutSink &leftOut = {});

} // namespace pelvorin
