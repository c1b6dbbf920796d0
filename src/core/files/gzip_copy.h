#pragma once

#include "core/files/paths.h"

#include <QString>

namespace pelvorin {

// True when the file begins as gzip data does (1f 8b), whatever its name.
bool IsGzipFile(const QString &path);

// The most a compressed source may unpack to: a small file that claims to
// hold terabytes is refused instead of filling the disk.
inline constexpr qint64 MaxUnpackedSize = qint64(4) << 30;

// Unpacks a gzip file (several members in a row too) to the destination, as
// CopyFileReplacing copies: only a complete result replaces the destination.
// Throws Failure when the source is no valid gzip data, is cut short, unpacks
// to more than `MaxUnpackedSize`, takes past the deadline, or cannot be written.
void UnpackGzipReplacing(const QString &source, const QString &destination, const CopyOptions &options = {});

} // namespace pelvorin
