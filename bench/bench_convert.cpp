// Converts files through the program's own run and hand-off, without a window:
// pelvorin_bench_convert <ps folder> <work folder> <output folder> <file>...
#include "convert/conversion_run.h"
#include "convert/headless_host.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: %s <ps folder> <work folder> <output folder> <file>...\n", argv[0]);
        return 2;
    }
    HeadlessHost host(args.mid(4), OutputChoice{true, false, args.at(3)});
    ConsoleDialogs dialogs;
    ConversionRun run(dialogs, host);
    run.start(RunSetup{args.at(2), args.at(1), DefaultConverterTimeLimit});
    return dialogs.messages() == QStringList{QStringLiteral("Done.")} ? 0 : 1;
}
