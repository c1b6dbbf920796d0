#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>

#include "core/platform/paths_platform.h"

#include <chrono>
#include <functional>
#include <optional>

class QFile;

namespace pelvorin {

// Path and file helpers shared by the whole program. The string helpers take the
// separator as their last argument so that Windows-style paths can be handled on
// any platform; by default they use the native one.

QChar NativeSeparator();

bool PathExists(const QString &path);
bool IsFolder(const QString &path);

QString FileNamePart(const QString &path, QChar separator = NativeSeparator());
QString StripExtension(const QString &name);
QString FolderPart(const QString &path, QChar separator = NativeSeparator());
QString CollapseBackslashes(const QString &path, QChar separator = NativeSeparator());

void DeleteFileQuietly(const QString &path);
void ForceDeleteFile(const QString &path);
void RemoveFolderTree(const QString &folder);

// True when a plain listing of the folder would show this file: it exists, is
// not a folder and is not hidden.
bool ListsAsNormalFile(const QString &path);

// What a file is to hold, handed piece by piece to the writer it is given.
using FileContent = std::function<void(const std::function<void(QByteArrayView)> &write)>;
// Writes `content` to the destination as CopyFileReplacing writes a copy:
// under a temporary name beside it, renamed over it only once complete, with
// the same permissions, refusals and reasons (a full disk says so).
void ReplaceFileWith(const QString &destination, const CopyOptions &options, const FileContent &content);

// Copies a whole regular file over any file of that name. The destination is
// replaced only once the copy is complete, so a failed copy never leaves half a
// file; a new file gets the permissions the umask allows, a replaced one keeps
// its own. A read-only destination is refused, and a source that is not a
// regular file (a pipe, a device) fails at once instead of blocking. Throws
// Failure when the source cannot be read or the destination written.
void CopyFileReplacing(const QString &source, const QString &destination, const CopyOptions &options = {});

// Moves a file of ours (a result in the work folder) over any file of that
// name, as CopyFileReplacing would copy it (the same permissions, refusals and
// reasons), but by renaming it when both lie on one file system. The source
// is gone once the move succeeded. Throws Failure.
void MoveFileReplacing(const QString &source, const QString &destination);

// Creates an empty file of the user's alone, replacing any file of that name:
// a flag whose presence is all that counts. Throws Failure when it cannot.
void CreateBusyMarker(const QString &path);

// Copies a folder with everything below it to a new or empty place, keeping
// permissions (or only their owner part). Symbolic links are not copied.
// Throws Failure when the source is missing or a copy fails.
void CopyFolderTree(const QString &source, const QString &destination, const CopyOptions &options = {});

} // namespace pelvorin
