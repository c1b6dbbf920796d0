// Converts files through the program's own run and hand-off, without a window:
// pelvorin_bench_convert <ps folder> <work folder> <output folder> <file>...
// The run is configured as the window's is: its settings (time limit,
// converters at once, fork server, ...) and the converter's settings layers. SIGTERM,
// SIGINT or SIGHUP end the converter and clean up before the driver exits.
#include "core/convert/conversion_run.h"
#include "core/platform/termination_signals.h"
#include "core/settings/run_configuration.h"
#include "core/settings/settings_store.h"
#include "headless_host.h"

#include <QCoreApplication>

#include <cstdio>

using namespace pelvorin;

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
    int endedBySignal = 0;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, [&](int signalNumber) {
        endedBySignal = signalNumber;
        host.requestAbort();
    });
    // The configuration a window's run has: every setting and settings layer.
    const auto loaded = LoadRunConfiguration(SettingsStore(), args.at(2), args.at(1));
    if (const auto *refused = std::get_if<FailureRecord>(&loaded)) {
        std::fprintf(stderr, "%s\n", qPrintable(refused->description));
        return 2;
    }
    run.start(std::get<RunConfiguration>(loaded));
    if (endedBySignal != 0)
        return ExitStatusForSignal(endedBySignal);
    return dialogs.messages() == QStringList{QStringLiteral("Done.")} ? 0 : 1;
}
