#pragma once

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QFile;
class QFileDevice;
class QFileInfo;

namespace pelvorin {

// What copying files asks the system; one file for each system answers.

// How a copy is made. Work files are the user's alone; a deadline bounds a
// copy that would otherwise take without end (a slow or stalled source).
struct CopyOptions {
    bool ownerOnly = false;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Sees every piece of the source as it is read (a digest of it, taken in the same pass).
    std::function<void(QByteArrayView)> sourceRead = {};
};

// Opens a source for reading, refusing anything but a regular file before a
// read could block on it (a pipe, a device). Throws Failure.
void OpenRegularSource(QFile &in, const QString &source);

// What stands at a path, through links, when it is there but is no regular
// file: "a FIFO", "a folder", "a socket", "a device"; empty when nothing is
// there or a regular file is. Asked without opening it (opening a FIFO waits).
QString NonRegularFileKind(const QString &path);

// Opens a file to append to: a regular file, or a new one made with the
// permissions the umask gives; never a FIFO or a device (opening either could
// wait or write nowhere), never through a link that another user owns (one
// planted in a shared folder). Gives why not.
std::optional<QString> OpenForAppending(QFile &file, const QString &path);

// The write failed because the user's disk quota is used up.
bool IsQuotaExceeded(int error);

// Gives the finished copy the permissions (and, where allowed, the owner) it
// should have at its final name.
void SetFinalAccess(QFileDevice &out, const QFileInfo &target, const CopyOptions &options);

} // namespace pelvorin
