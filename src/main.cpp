/*
 * Chooses between a display-free command-line run and the windowed program from the raw arguments,
 * before any application object exists.
 */
#include "cli/command_line.h"
#include "program_start.h"

#include <QCoreApplication>

#include <cstdio>

namespace pelvorin {
namespace {

// Each argv entry is converted from the local 8-bit encoding, including the program name at index
// 0.
QStringList Arguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

// Prints the reason and a usage hint to standard error and returns exit status 2.
int WithoutWindow(const char *why)
{
    std::fprintf(stderr,
                 "pelvorin: %s.\n"
                 "To convert without a window: pelvorin --convert --output DIR PATH...\n"
                 "Try 'pelvorin --help' for more information.\n",
                 why);
    return 2;
}

} // namespace pelvorin

int main(int argc, char *argv[])
{
    using namespace pelvorin;
    // The command-line mode needs no display: it never starts the GUI.
    if (IsCommandLineMode(Arguments(argc, argv))) {
        QCoreApplication application(argc, argv);
        return RunCommandLine(QCoreApplication::arguments());
    }
    return RunWindow(argc, argv);
}
