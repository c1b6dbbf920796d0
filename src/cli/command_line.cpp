#include "cli/command_line.h"

#include "build_config.h"
#include "cli/input_list.h"
#include "cli/progress_printer.h"
#include "core/convert/batch_conversion.h"
#include "core/convert/conversion_run.h"
#include "core/convert/work_folder.h"
#include "core/files/paths.h"
#include "core/joblist/folder_import.h"
#include "core/joblist/folder_scan.h"
#include "core/joblist/job_list_model.h"
#include "core/platform/termination_signals.h"
#include "core/report/error_report.h"
#include "core/settings/converter_settings.h"
#include "core/settings/settings_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <optional>

namespace pelvorin {

namespace {

constexpr int UsageError = 2;

// Failures of the folder scan go to standard error as one line each.
class FailureLines : public FailureSink {
public:
    void report(const FailureRecord &failure) override
    {
        std::fprintf(stderr, "pelvorin: %s\n", qPrintable(TerminalText(failure.description)));
    }
};

int Usage(const QString &message)
{
    std::fprintf(stderr, "pelvorin: %s\nTry 'pelvorin --help' for more information.\n",
                 qPrintable(TerminalText(message)));
    return UsageError;
}

struct Options {
    OutputChoice choice;
    QStringList paths;
    QStringList extensions = {QStringLiteral("ps")};
    // Converter settings given as options.
    QList<SettingOverride> converterOptions;
    bool keepTree = false;
    bool skipExisting = false;
    bool strictPages = false;
    bool keepPartial = false;
    bool forkServer = true;
    int jobs = 1;
    std::chrono::milliseconds timeLimit = DefaultConverterTimeLimit;
    bool quiet = false;
    bool nulSeparated = false;
};

// Parses the arguments; gives the exit status instead when they cannot be used.
std::variant<Options, int> ParseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts PostScript files into TIFF images, one TIFF per file.\n"
                       "Each PATH is a file, a folder (converted with every matching file below it) or\n"
                       "\"-\" (paths read from standard input, one a line, or NUL-separated with --null)."));
    const QCommandLineOption convert(QStringLiteral("convert"), QStringLiteral("Convert without a window."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Save results to this folder."), QStringLiteral("DIR"));
    const QCommandLineOption beside(QStringLiteral("beside-source"),
                                    QStringLiteral("Save results in the folder of each original file."));
    const QCommandLineOption extension(
        {QStringLiteral("e"), QStringLiteral("extension")},
        QStringLiteral("Extensions of the files taken from folders, separated by commas (default: ps; "
                       "for example ps,eps,pdf; * for all files)."),
        QStringLiteral("EXT"), QStringLiteral("ps"));
    const QCommandLineOption resolution(QStringLiteral("resolution"),
                                        QStringLiteral("Dots per inch of the TIFF images (default 300)."),
                                        QStringLiteral("DPI"));
    const QCommandLineOption colour(
        {QStringLiteral("colour"), QStringLiteral("color")},
        QStringLiteral("colour (24-bit, the default), grey (8-bit), mono (black and white, G4, as fax and "
                       "document systems want it) or cmyk."),
        QStringLiteral("MODE"));
    const QCommandLineOption compression(
        QStringLiteral("compression"),
        QStringLiteral("lzw (default), pack or none; also g4 (default for mono), g3 or crle for mono."),
        QStringLiteral("KIND"));
    const QCommandLineOption pageFiles(
        QStringLiteral("page-files"), QStringLiteral("One TIFF per page: NAME-0001.tif, NAME-0002.tif, ..."));
    const QCommandLineOption keepTree(
        QStringLiteral("keep-tree"),
        QStringLiteral("With --output: files found below a folder PATH go to the same sub-folder of DIR."));
    const QCommandLineOption skipExisting(
        QStringLiteral("skip-existing"),
        QStringLiteral("Skip inputs whose TIFF exists and is newer than they are (resume a stopped run)."));
    const QCommandLineOption strictPages(
        QStringLiteral("strict-pages"),
        QStringLiteral("A document that renders fewer pages than its %%Pages comment declares fails."));
    const QCommandLineOption keepPartial(
        QStringLiteral("keep-partial"),
        QStringLiteral("A document that fails keeps the pages it completed, as NAME.partial.tif "
                       "(default: the \"Keep Partial Results\" setting, else off)."));
    const QCommandLineOption jobs(
        {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Files converted at once (default: the number of processor cores)."),
        QStringLiteral("N"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Seconds a file may take before its converter is stopped "
                       "(default: the \"Converter Time Limit\" setting, else 600)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption noForkServer(
        QStringLiteral("no-fork-server"),
        QStringLiteral("Start Ghostscript afresh for every file instead of forking one started once "
                       "(default: the \"Converter Fork Server\" setting, else on)."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Print only failures and errors."));
    const QCommandLineOption nul({QStringLiteral("0"), QStringLiteral("null")},
                                 QStringLiteral("Paths on standard input end with a NUL byte, not a line end "
                                                "(find -print0)."));
    parser.addOptions({convert, output, beside, extension, resolution, colour, compression, pageFiles,
                       keepTree, skipExisting, strictPages, keepPartial, jobs, timeout, noForkServer, quiet,
                       nul});
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Files or folders to convert."),
                                 QStringLiteral("PATH..."));

    if (!parser.parse(arguments))
        return Usage(parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    if (!parser.isSet(convert))
        return Usage(QStringLiteral("--convert is needed to convert without a window"));

    Options options;
    if (parser.isSet(output) == parser.isSet(beside))
        return Usage(QStringLiteral("choose exactly one of --output DIR and --beside-source"));
    if (parser.isSet(output)) {
        const QString folder = parser.value(output);
        if (!IsFolder(folder))
            return Usage(QStringLiteral("the output folder %1 does not exist").arg(folder));
        options.choice = OutputChoice{true, false, QDir(folder).absolutePath()};
    } else {
        options.choice = OutputChoice{false, true, QString()};
    }
    options.extensions = parser.value(extension).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &each : options.extensions)
        each = each.trimmed();
    options.extensions.removeAll(QString());
    if (options.extensions.isEmpty())
        return Usage(QStringLiteral("--extension needs an extension, or * for all files"));
    if (parser.isSet(resolution))
        options.converterOptions.append(
            {QStringLiteral("resolution"), parser.value(resolution), QStringLiteral("--resolution")});
    if (parser.isSet(colour)) {
        const auto device = DeviceForColour(parser.value(colour));
        if (!device)
            return Usage(QStringLiteral("--colour takes colour, grey, mono or cmyk, not %1")
                             .arg(parser.value(colour)));
        options.converterOptions.append({QStringLiteral("device"), *device, QStringLiteral("--colour")});
        // Each mode brings its own compression unless one is asked for.
        if (!parser.isSet(compression))
            options.converterOptions.append(
                {QStringLiteral("compression"),
                 *device == QLatin1String("tiffg4") ? QStringLiteral("g4") : QStringLiteral("lzw"),
                 QStringLiteral("--colour")});
    }
    if (parser.isSet(compression))
        options.converterOptions.append(
            {QStringLiteral("compression"), parser.value(compression), QStringLiteral("--compression")});
    if (parser.isSet(pageFiles))
        options.converterOptions.append(
            {QStringLiteral("page_files"), QStringLiteral("yes"), QStringLiteral("--page-files")});
    options.keepTree = parser.isSet(keepTree);
    if (options.keepTree && !parser.isSet(output))
        return Usage(QStringLiteral("--keep-tree needs --output DIR"));
    options.skipExisting = parser.isSet(skipExisting);
    options.strictPages = parser.isSet(strictPages);
    options.keepPartial = parser.isSet(keepPartial) || KeepPartialResultsSetting(SettingsStore());
    options.forkServer = !parser.isSet(noForkServer) && ForkServerSetting(SettingsStore());
    options.jobs = QThread::idealThreadCount();
    if (parser.isSet(jobs)) {
        bool valid = false;
        options.jobs = parser.value(jobs).toInt(&valid);
        if (!valid || options.jobs < 1)
            return Usage(
                QStringLiteral("--jobs needs a whole number from 1, not %1").arg(parser.value(jobs)));
    }
    options.timeLimit = ConverterTimeLimitSetting(SettingsStore());
    if (parser.isSet(timeout)) {
        bool valid = false;
        const int seconds = parser.value(timeout).toInt(&valid);
        if (!valid || seconds < 1)
            return Usage(QStringLiteral("--timeout needs a whole number of seconds from 1, not %1")
                             .arg(parser.value(timeout)));
        options.timeLimit = std::chrono::seconds(seconds);
    }
    options.quiet = parser.isSet(quiet);
    options.nulSeparated = parser.isSet(nul);
    options.paths = parser.positionalArguments();
    if (options.paths.isEmpty())
        return Usage(QStringLiteral("no PATH given"));
    return options;
}

// What the run was given: the files to convert in order, what was named or
// found and cannot be converted, and how many names a scan left out by design.
struct Inputs {
    QStringList files;
    QStringList subfolders; // for each file: its folder below the folder PATH it was found in, or ""
    QList<LeftOut> skipped;
    int leftOutByDesign = 0;
};

// True when the input's TIFF (with page files, its first page's) exists and
// is newer than the input: a stopped run converted it already.
bool IsUpToDate(const QString &source, const OutputChoice &choice, bool pageFiles)
{
    const QString result = ResultPathFor(source, choice);
    const QFileInfo tiff(pageFiles ? PageResultPath(result, 1) : result);
    return tiff.isFile() && tiff.lastModified() > QFileInfo(source).lastModified();
}

void PrintSkipped(const QString &path, const QString &reason)
{
    std::fprintf(stderr, "pelvorin: skipped %s: %s\n", qPrintable(TerminalText(path)),
                 qPrintable(TerminalText(reason)));
}

// The inputs in order: files as given, folders with their matching files.
// Gives nothing when a termination signal came while they were gathered.
std::optional<Inputs> CollectInputs(const Options &options, const ScanContext &windowless)
{
    Inputs inputs;
    JobListModel jobs;
    ScanContext scan = windowless;
    scan.leftOut = [&](const LeftOut &leftOut) {
        if (leftOut.reason == LeftOut::Reason::TildeName) {
            ++inputs.leftOutByDesign;
            return;
        }
        PrintSkipped(leftOut.path, DescribeLeftOut(leftOut.reason));
        inputs.skipped.append(leftOut);
    };
    QStringList patterns;
    for (const QString &extension : options.extensions)
        patterns.append(QStringLiteral("*.") + extension);
    const auto add = [&](const QString &path) {
        if (IsFolder(path)) {
            const QString top = QDir::cleanPath(path);
            const int before = jobs.count();
            AddFilesBelowFolder(top, patterns.join(QLatin1Char(';')), jobs, scan);
            for (int position = before + 1; position <= jobs.count(); ++position) {
                const QString relative =
                    QDir(top).relativeFilePath(QFileInfo(jobs.paths().at(position - 1)).path());
                inputs.subfolders.append(relative == QLatin1String(".") ? QString() : relative);
            }
            return;
        }
        const int before = jobs.count();
        if (IsSpecialFile(path))
            scan.report(path, LeftOut::Reason::NotRegularFile);
        else if (path.contains(QChar::ReplacementCharacter) && !PathExists(path))
            scan.report(path, LeftOut::Reason::UnusableName);
        else
            jobs.AddJob(QFileInfo(path).absoluteFilePath());
        if (jobs.count() > before)
            inputs.subfolders.append(QString());
    };
    for (const QString &path : options.paths) {
        if (path != QLatin1String("-")) {
            add(path);
            continue;
        }
        const std::optional<QByteArray> list = ReadStandardInput([&] { return scan.stopped(); });
        if (!list)
            return std::nullopt;
        for (const InputListEntry &entry : SplitInputList(*list, options.nulSeparated)) {
            if (entry.refusal.isEmpty()) {
                add(entry.path);
            } else {
                PrintSkipped(entry.path, entry.refusal);
                inputs.skipped.append(LeftOut{entry.path, LeftOut::Reason::UnusableName});
            }
        }
    }
    if (scan.stopped())
        return std::nullopt;
    inputs.files = jobs.paths();
    return inputs;
}

} // namespace

bool IsCommandLineMode(const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--convert") || argument == QLatin1String("--help") ||
            argument == QLatin1String("-h") || argument == QLatin1String("--version") ||
            argument == QLatin1String("-v"))
            return true;
    }
    return false;
}

int RunCommandLine(const QStringList &arguments)
{
    QCoreApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::Version));
    const auto parsed = ParseOptions(arguments);
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const Options &options = std::get<Options>(parsed);

    int endedBySignal = 0;
    TerminationSignals termination;
    FailureLines failures;
    const FolderLister lister;
    const ScanContext scan{failures, lister, [] { QCoreApplication::processEvents(); },
                           [&] { return endedBySignal != 0; }};
    std::optional<BatchConversion> batch;
    QObject::connect(&termination, &TerminationSignals::received, [&](int signalNumber) {
        endedBySignal = signalNumber;
        if (batch)
            batch->abort();
    });

    const std::optional<Inputs> collected = CollectInputs(options, scan);
    if (!collected || endedBySignal != 0)
        return ExitStatusForSignal(endedBySignal);
    if (collected->files.isEmpty() && collected->skipped.isEmpty())
        return Usage(QStringLiteral("no input files found"));

    BatchSetup setup;
    setup.choice = options.choice;
    if (options.keepTree)
        setup.resultSubfolders = collected->subfolders;
    setup.psFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/ps");
    setup.workFolder = WorkFolderFor(qEnvironmentVariable("TEMP"), NativeSeparator());
    setup.jobs = options.jobs;
    setup.timeLimit = options.timeLimit;
    setup.forkServer = options.forkServer;
    setup.strictPages = options.strictPages;
    setup.keepPartial = options.keepPartial;
    setup.memoryLimitMiB = ConverterMemoryLimitSetting(SettingsStore(), options.jobs);
    // The converter's settings in layers, then the options; any refusal ends
    // the run before a file is converted.
    ConverterSettings converterSettings;
    const std::optional<QString> refused =
        GatherConverterSettings(converterSettings, setup.psFolder, options.converterOptions);
    if (refused)
        return Usage(*refused);
    setup.converterSettings = converterSettings.fileText();

    // Resuming: an input whose TIFF is newer than it is already done.
    QStringList inputs;
    QStringList subfolders;
    int upToDate = 0;
    const bool pageFiles = converterSettings.value(QStringLiteral("page_files")) == QLatin1String("yes");
    for (int i = 0; i < collected->files.size(); ++i) {
        const QString &source = collected->files.at(i);
        if (options.skipExisting && IsUpToDate(source, ChoiceFor(setup, i), pageFiles)) {
            ++upToDate;
            continue;
        }
        inputs.append(source);
        subfolders.append(setup.resultSubfolders.value(i));
    }
    if (options.keepTree)
        setup.resultSubfolders = subfolders;
    batch.emplace(inputs, setup);
    ProgressPrinter printer(static_cast<int>(inputs.size()), options.quiet);
    QObject::connect(&*batch, &BatchConversion::fileStarted, &*batch,
                     [&](int, const QString &source) { printer.started(source); });
    QObject::connect(&*batch, &BatchConversion::pagesRendered, &*batch,
                     [&](int index, int rendered, int declared) {
                         printer.pagesRendered(inputs.at(index), rendered, declared);
                     });
    QObject::connect(&*batch, &BatchConversion::fileFinished, &*batch,
                     [&](const FileOutcome &outcome) { printer.finished(outcome); });
    QObject::connect(&*batch, &BatchConversion::finished, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    batch->start();
    QCoreApplication::exec();

    const QList<RepeatedResult> repeated = batch->repeatedResults();
    printer.summary(
        repeated, endedBySignal != 0,
        InputCounts{static_cast<int>(collected->skipped.size()), collected->leftOutByDesign, upToDate});
    if (endedBySignal != 0)
        return ExitStatusForSignal(endedBySignal);
    // A result written twice lost the earlier input's TIFF: not a clean run.
    const bool everyInputHasItsTiff = printer.failed() == 0 && printer.converted() == inputs.size() &&
                                      collected->skipped.isEmpty() && repeated.isEmpty();
    return everyInputHasItsTiff ? 0 : 1;
}

} // namespace pelvorin
