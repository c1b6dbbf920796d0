#pragma once

#include <QStringList>

namespace pelvorin {

// True when the arguments ask for the command-line mode (or for its help or
// version), which runs without a window.
bool IsCommandLineMode(const QStringList &arguments);

// `pelvorin --convert [options] PATH...`: converts files and folders without a
// window, several at once. Needs a QCoreApplication. Returns the exit status:
// 0 when every file gave its TIFF, 1 when some did not, 2 for a usage error,
// 128 + the signal's number when a termination signal stopped it.
int RunCommandLine(const QStringList &arguments);

} // namespace pelvorin
