#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelvorin {

// One path of a list read from standard input, or why it cannot be used.
struct InputListEntry {
    QString path;
    QString refusal; // empty when the path can be used
};

// Splits a path list: one path a line, or NUL-separated (`find -print0`).
// Empty entries are dropped. A line holding a NUL byte, or a path whose bytes
// are not valid text, is refused rather than cut or garbled.
QList<InputListEntry> SplitInputList(const QByteArray &data, bool nulSeparated);

// Reads standard input to its end while the event loop goes on, so that a
// termination signal is seen at once even while a terminal or pipe is silent.
// Gives nothing when `stopped` turned true before the end.
std::optional<QByteArray> ReadStandardInput(const std::function<bool()> &stopped);

} // namespace pelvorin
