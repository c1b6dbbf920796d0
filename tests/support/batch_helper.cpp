// Converts files without a window, as a second running copy of the program
// would: batch_helper <work folder> <ps folder> <output folder> <file>...
#include "convert/conversion_run.h"
#include "convert/headless_host.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5)
        return 2;
    HeadlessHost host(args.mid(4), OutputChoice{true, false, args.at(3)});
    ConsoleDialogs dialogs;
    ConversionRun run(dialogs, host);
    run.PushButton2_Click(RunSetup{args.at(1), args.at(2), std::chrono::minutes(1)});
    return dialogs.messages() == QStringList{QStringLiteral("Done.")} ? 0 : 1;
}
