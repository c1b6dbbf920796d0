#pragma once

#include <QCursor>
#include <QString>

#include <optional>

namespace pelvorin {

// Reads a Windows cursor (.cur) or icon (.ico) file as a pointer image. The hot
// spot is taken from a cursor file's header; icons use their centre.
std::optional<QCursor> LoadCursorFile(const QString &path);

} // namespace pelvorin
