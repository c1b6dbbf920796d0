#pragma once

namespace pelvorin {

// Without a window to open, says how to convert without one; exit status 2.
int WithoutWindow(const char *why);

// Opens the window and runs until it closes; gives the exit status. A build
// without the window says so instead.
int RunWindow(int argc, char *argv[]);

} // namespace pelvorin
