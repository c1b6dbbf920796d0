/*
 * Turns the arguments of the windowless conversion into Options, or into a usage error. One table
 * of rows drives both the parser's option list and the functions that take each value into a Given
 * record, in the same order. Combine then applies the rules between options and turns resolution,
 * colour, compression and page splitting into converter overrides. Order matters: the destination
 * is checked before any value, and rows apply top to bottom, so --keep-tree can see whether
 * --output was already taken.
 */
#include "cli/options.h"

#include "core/files/paths.h"
#include "core/settings/converter_settings.h"

#include "core/platform/system_memory.h"
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <vector>

namespace pelvorin {

namespace {

// The options as given, before the rules between them are applied.
struct Given {
    // Some rows fill this directly (extensions, shard, jobs, timeout); Combine completes the rest.
    Options options;
    // The optionals hold a value only when their option was given and accepted; Combine tests
    // their presence to pick defaults.
    std::optional<QString> outputFolder;
    std::optional<QString> resolution;
    std::optional<QString> device; // from --colour
    std::optional<QString> compression;
    std::optional<QString> relativeTo;
    std::optional<QString> report;
    std::optional<QString> filesFrom;
    // These flags are only ever set true, by their switches; false means the option was absent.
    bool besideSource = false;
    bool pageFiles = false;
    bool keepTree = false;
    bool skipExisting = false;
    bool strictPages = false;
    bool noClobber = false;
    bool keepPartial = false;
    bool noForkServer = false;
    bool quiet = false;
    bool nulSeparated = false;
    bool dryRun = false;
};

// Takes an option's value (or notes a switch); gives the usage error's text
// when the value cannot be used.
using Apply = std::function<std::optional<QString>(Given &, const QString &value)>;

// One row of the command line: its names, its value's name (none for a
// switch) and default, its help text and what it sets.
struct OptionRow {
    QStringList names;
    QString help;
    // Empty only for --convert, which ParseOptions checks with isSet alone; rows without it are
    // skipped when applying.
    Apply apply = {};
    QString valueName = {}; // none: a switch
    // A non-empty default makes the row apply even when its option is absent, so --extension
    // always sets the extensions, to ps when not given.
    QString defaultValue = {};
};

// A switch that sets one flag.
Apply Switch(bool Given::*flag)
{
    // One lambda for each flag, bound through the member pointer; the value is ignored because a
    // switch has none.
    return [flag](Given &given, const QString &) {
        given.*flag = true;
        return std::nullopt;
    };
}

// An option whose value is taken as it is, checked later with the others.
Apply Keep(std::optional<QString> Given::*value)
{
    // No check here; the value is stored as text and handed to the converter settings by Combine.
    return [value](Given &given, const QString &text) {
        given.*value = text;
        return std::nullopt;
    };
}

// Stores the parsed number even when it is refused, because toInt gives 0 on failure. For example,
// "7" gives 7 and no refusal; "0" and "x" both give 0 and a refusal, with %1 replaced by the text
// given.
std::optional<QString> WholeNumberFrom1(const QString &value, int &number, const QString &refusal)
{
    bool valid = false;
    number = value.toInt(&valid);
    if (!valid || number < 1)
        return refusal.arg(value);
    return std::nullopt;
}

std::optional<QString> TakeOutputFolder(Given &given, const QString &folder)
{
    // The stored path is made absolute against the current folder at parse time.
    if (!IsFolder(folder))
        return QStringLiteral("the output folder %1 does not exist").arg(folder);
    given.outputFolder = QDir(folder).absolutePath();
    return std::nullopt;
}

std::optional<QString> TakeExtensions(Given &given, const QString &value)
{
    QStringList &extensions = given.options.extensions;
    // For example, "ps, eps,,pdf" splits into ps, " eps" and pdf, then trims to ps, eps, pdf. " ,
    // " trims to two empty strings, which are removed, leaving nothing and so a refusal.
    extensions = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &each : extensions)
        each = each.trimmed();
    extensions.removeAll(QString());
    if (extensions.isEmpty())
        return QStringLiteral("--extension needs an extension, or * for all files");
    return std::nullopt;
}

std::optional<QString> TakeColour(Given &given, const QString &value)
{
    // An empty result means the mode named is not one DeviceForColour knows, and the text given is
    // echoed in the error.
    given.device = DeviceForColour(value);
    if (!given.device)
        return QStringLiteral("--colour takes colour, grey, mono or cmyk, not %1").arg(value);
    return std::nullopt;
}

// Relies on the --output row coming earlier in the table, so outputFolder is already set when
// --output was given.
std::optional<QString> TakeKeepTree(Given &given, const QString &)
{
    given.keepTree = true;
    if (!given.outputFolder)
        return QStringLiteral("--keep-tree needs --output DIR");
    return std::nullopt;
}

std::optional<QString> TakeRelativeTo(Given &given, const QString &folder)
{
    if (!IsFolder(folder))
        return QStringLiteral("the folder %1 of --relative-to does not exist").arg(folder);
    // cleanPath removes "." and ".." parts and doubled separators, so later comparisons with input
    // paths are made on one spelling of the folder.
    given.relativeTo = QDir::cleanPath(QDir(folder).absolutePath());
    return std::nullopt;
}

std::optional<QString> TakeFilesFrom(Given &given, const QString &file)
{
    // "-" stands for standard input and is not checked for readability.
    if (file != QLatin1String("-") && !QFileInfo(file).isReadable())
        return QStringLiteral("the list %1 of --files-from cannot be read").arg(file);
    given.filesFrom = file;
    return std::nullopt;
}

std::optional<QString> TakeShard(Given &given, const QString &value)
{
    // For example, "2/5" gives shard 2 of 5. "3/2" is refused because K exceeds N, "2" because the
    // missing second part gives an empty string that toInt rejects, and "1/2/3" because of its
    // size. value() yields an empty string past the end, so no index goes out of range.
    const QStringList parts = value.split(QLatin1Char('/'));
    bool validShard = false;
    bool validShards = false;
    const int shard = parts.value(0).toInt(&validShard);
    const int shards = parts.value(1).toInt(&validShards);
    if (parts.size() != 2 || !validShard || !validShards || shards < 1 || shard < 1 || shard > shards)
        return QStringLiteral("--shard takes K/N with K from 1 to N, not %1").arg(value);
    given.options.shard = shard;
    given.options.shards = shards;
    return std::nullopt;
}

std::optional<QString> TakeJobs(Given &given, const QString &value)
{
    int jobs = 0;
    const auto refused =
        WholeNumberFrom1(value, jobs, QStringLiteral("--jobs needs a whole number from 1, not %1"));
    // Stored even when refused; ParseOptions returns at once on a refusal, so a refused value
    // never reaches Combine.
    given.options.run.jobs = jobs;
    return refused;
}

std::optional<QString> TakeTimeout(Given &given, const QString &value)
{
    int seconds = 0;
    const auto refused = WholeNumberFrom1(
        value, seconds, QStringLiteral("--timeout needs a whole number of seconds from 1, not %1"));
    // A refused value leaves zero seconds here, but parsing stops before it is used.
    given.options.run.timeLimit = std::chrono::seconds(seconds);
    return refused;
}

// Every option in the order --help lists them; the rows apply in this order too.
const std::vector<OptionRow> &OptionTable()
{
    // Built once. ParseOptions indexes these rows in step with its parserOptions vector, so each
    // row's position must match the parser option made from it.
    static const std::vector<OptionRow> rows = {
        {{QStringLiteral("convert")}, QStringLiteral("Convert without a window.")},
        {{QStringLiteral("o"), QStringLiteral("output")},
         QStringLiteral("Save results to this folder."),
         TakeOutputFolder,
         QStringLiteral("DIR")},
        {{QStringLiteral("beside-source")},
         QStringLiteral("Save results in the folder of each original file."),
         Switch(&Given::besideSource)},
        {{QStringLiteral("e"), QStringLiteral("extension")},
         QStringLiteral("Extensions of the files taken from folders, separated by commas (default: ps; "
                        "for example ps,eps,pdf; * for all files)."),
         TakeExtensions,
         QStringLiteral("EXT"),
         QStringLiteral("ps")},
        {{QStringLiteral("resolution")},
         QStringLiteral("Dots per inch of the TIFF images (default 300)."),
         Keep(&Given::resolution),
         QStringLiteral("DPI")},
        {{QStringLiteral("colour"), QStringLiteral("color")},
         QStringLiteral("colour (24-bit, the default), grey (8-bit), mono (black and white, G4, as fax and "
                        "document systems want it) or cmyk."),
         TakeColour,
         QStringLiteral("MODE")},
        {{QStringLiteral("compression")},
         QStringLiteral("lzw (default), pack or none; also g4 (default for mono), g3 or crle for mono."),
         Keep(&Given::compression),
         QStringLiteral("KIND")},
        {{QStringLiteral("page-files")},
         QStringLiteral("One TIFF per page: NAME-0001.tif, NAME-0002.tif, ..."),
         Switch(&Given::pageFiles)},
        {{QStringLiteral("keep-tree")},
         QStringLiteral("With --output: files found below a folder PATH go to the same sub-folder of DIR."),
         TakeKeepTree},
        {{QStringLiteral("relative-to")},
         QStringLiteral(
             "With --keep-tree: every input, also one named alone or read from standard input, goes "
             "to its folder's place below DIR (inputs outside DIR are skipped)."),
         TakeRelativeTo,
         QStringLiteral("DIR")},
        {{QStringLiteral("skip-existing")},
         QStringLiteral("Skip inputs whose TIFF records that it was made from them as they are now "
                        "(resume a stopped run)."),
         Switch(&Given::skipExisting)},
        {{QStringLiteral("no-clobber")},
         QStringLiteral("Keep a TIFF made from another input instead of replacing it (the input fails)."),
         Switch(&Given::noClobber)},
        {{QStringLiteral("strict-pages")},
         QStringLiteral("A document that renders fewer pages than its %%Pages comment declares fails."),
         Switch(&Given::strictPages)},
        {{QStringLiteral("keep-partial")},
         QStringLiteral("A document that fails keeps the pages it completed, as NAME.partial.tif "
                        "(default: the \"Keep Partial Results\" setting, else off)."),
         Switch(&Given::keepPartial)},
        {{QStringLiteral("j"), QStringLiteral("jobs")},
         QStringLiteral("Files converted at once (default: the number of processor cores)."),
         TakeJobs,
         QStringLiteral("N")},
        {{QStringLiteral("timeout")},
         QStringLiteral("Seconds a file may take before its converter is stopped "
                        "(default: the \"Converter Time Limit\" setting, else 600)."),
         TakeTimeout,
         QStringLiteral("SECONDS")},
        {{QStringLiteral("no-fork-server")},
         QStringLiteral("Start Ghostscript afresh for every file instead of forking one started once "
                        "(default: the \"Converter Fork Server\" setting, else on)."),
         Switch(&Given::noForkServer)},
        {{QStringLiteral("q"), QStringLiteral("quiet")},
         QStringLiteral("Print only failures and errors."),
         Switch(&Given::quiet)},
        {{QStringLiteral("0"), QStringLiteral("null")},
         QStringLiteral("Paths on standard input end with a NUL byte, not a line end (find -print0)."),
         Switch(&Given::nulSeparated)},
        {{QStringLiteral("files-from")},
         QStringLiteral("Read the paths to convert from FILE, one a line (NUL-separated with --null), "
                        "as with \"-\"."),
         TakeFilesFrom,
         QStringLiteral("FILE")},
        {{QStringLiteral("shard")},
         QStringLiteral("Take only the K-th of N shares of the inputs, chosen by each input's path alone, so "
                        "that N runs with the same list convert each input once."),
         TakeShard,
         QStringLiteral("K/N")},
        {{QStringLiteral("dry-run")},
         QStringLiteral("List what would be converted, each input with its TIFF, clashes flagged; convert "
                        "nothing."),
         Switch(&Given::dryRun)},
        {{QStringLiteral("report")},
         QStringLiteral("Write a results ledger to FILE: one JSON object a line for each input as it ends, "
                        "then a summary (\"-\": standard output)."),
         Keep(&Given::report),
         QStringLiteral("FILE")},
    };
    return rows;
}

// An empty valueName makes a switch that takes no value; otherwise the value name and default go
// to the parser.
QCommandLineOption ParserOption(const OptionRow &row)
{
    if (row.valueName.isEmpty())
        return QCommandLineOption(row.names, row.help);
    return QCommandLineOption(row.names, row.help, row.valueName, row.defaultValue);
}

// The rules between options once each is taken: the destination, and the
// converter's settings in the order they are applied (each colour mode brings
// its own compression unless one is asked for).
std::optional<QString> Combine(Given &given)
{
    // The first form is the --output folder; the second, beside the source, applies because
    // ParseOptions already made sure exactly one of the two was given.
    Options &options = given.options;
    options.choice = given.outputFolder ? OutputChoice{true, false, *given.outputFolder}
                                        : OutputChoice{false, true, QString()};
    options.keepTree = given.keepTree;
    options.relativeTo = given.relativeTo.value_or(QString());
    options.reportFile = given.report.value_or(QString());
    options.filesFrom = given.filesFrom.value_or(QString());
    options.dryRun = given.dryRun;
    // Checked after the fields are copied; on refusal the whole Options is discarded.
    if (given.relativeTo && !given.keepTree)
        return QStringLiteral("--relative-to needs --keep-tree");
    // The window's setting for it is not the command line's.
    options.run.skipUpToDate = given.skipExisting;
    options.quiet = given.quiet;
    options.nulSeparated = given.nulSeparated;
    options.run.strictPages = given.strictPages;
    options.run.noClobber = given.noClobber;
    // Not given: the settings decide.
    if (given.keepPartial)
        options.run.keepPartial = true;
    // Only an explicit --no-fork-server changes this; otherwise the value already in the run
    // options stays.
    if (given.noForkServer)
        options.run.forkServer = false;
    // Overrides go in this order: resolution, device, compression implied by the colour, explicit
    // compression, page files. Each names the option it came from. For example, --colour grey
    // --compression none adds the device and then none, with no implied compression.
    QList<SettingOverride> &converter = options.run.converterOptions;
    if (given.resolution)
        converter.append({QStringLiteral("resolution"), *given.resolution, QStringLiteral("--resolution")});
    if (given.device) {
        converter.append({QStringLiteral("device"), *given.device, QStringLiteral("--colour")});
        if (!given.compression)
            converter.append(
                {QStringLiteral("compression"),
                 *given.device == QLatin1String("tiffg4") ? QStringLiteral("g4") : QStringLiteral("lzw"),
                 QStringLiteral("--colour")});
    }
    if (given.compression)
        converter.append(
            {QStringLiteral("compression"), *given.compression, QStringLiteral("--compression")});
    if (given.pageFiles)
        converter.append(
            {QStringLiteral("page_files"), QStringLiteral("yes"), QStringLiteral("--page-files")});
    // Every core unless told otherwise: the command line's own default, not the window's setting.
    if (!options.run.jobs)
        options.run.jobs = ProcessorShare();
    // Checked last because --files-from can supply every path with no PATH argument; "-" counts as
    // a PATH.
    if (options.paths.isEmpty() && options.filesFrom.isEmpty())
        return QStringLiteral("no PATH given");
    return std::nullopt;
}

// Only the description is filled; the other fields stay empty or zero.
FailureRecord UsageError(const QString &description)
{
    return {{}, 0, 0, description};
}

} // namespace

// Returns either the finished Options or a FailureRecord holding the usage error's text; --help
// and --version end the process instead.
std::variant<Options, FailureRecord> ParseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts PostScript files into TIFF images, one TIFF per file.\n"
                       "Each PATH is a file, a folder (converted with every matching file below it) or\n"
                       "\"-\" (paths read from standard input, one a line, or NUL-separated with --null)."));
    // The QCommandLineOption objects are kept so the loop below can look up each row's value by
    // the same index.
    std::vector<QCommandLineOption> parserOptions;
    for (const OptionRow &row : OptionTable()) {
        parserOptions.push_back(ParserOption(row));
        parser.addOption(parserOptions.back());
    }
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Files or folders to convert."),
                                 QStringLiteral("PATH..."));

    // parse() reports an error without exiting, so unknown options and missing values become usage
    // errors here.
    if (!parser.parse(arguments))
        return UsageError(parser.errorText());
    // showHelp and showVersion exit the process, so nothing below runs for them.
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    if (!parser.isSet(QStringLiteral("convert")))
        return UsageError(QStringLiteral("--convert is needed to convert without a window"));

    // Checked before any value: a destination is what a run needs first.
    if (parser.isSet(QStringLiteral("output")) == parser.isSet(QStringLiteral("beside-source")))
        return UsageError(QStringLiteral("choose exactly one of --output DIR and --beside-source"));
    Given given;
    // Rows without an apply function, that is only --convert, are skipped.
    for (std::size_t i = 0; i < OptionTable().size(); ++i) {
        const OptionRow &row = OptionTable()[i];
        const bool withDefault = !row.defaultValue.isEmpty();
        // For example, with --extension absent the default still applies TakeExtensions("ps");
        // with --resolution absent that row is skipped and the optional stays empty.
        if (!row.apply || (!parser.isSet(parserOptions[i]) && !withDefault))
            continue;
        // The first refusal in table order is the one reported.
        if (const auto refused = row.apply(given, parser.value(parserOptions[i])))
            return UsageError(*refused);
    }
    // Positional arguments are kept as given, "-" included.
    given.options.paths = parser.positionalArguments();
    if (const auto refused = Combine(given))
        return UsageError(*refused);
    return given.options;
}

} // namespace pelvorin
