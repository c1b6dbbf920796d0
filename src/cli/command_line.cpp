#include "cli/command_line.h"

#include "build_config.h"
#include "cli/input_list.h"
#include "cli/options.h"
#include "cli/progress_printer.h"
#include "cli/results_report.h"
#include "core/convert/batch_conversion.h"
#include "core/convert/conversion_run.h"
#include "core/convert/converter_check.h"
#include "core/convert/resume_plan.h"
#include "core/convert/work_folder.h"
#include "core/files/paths.h"
#include "core/files/provenance.h"
#include "core/joblist/folder_import.h"
#include "core/joblist/folder_scan.h"
#include "core/joblist/job_list_model.h"
#include "core/platform/system_memory.h"
#include "core/platform/termination_signals.h"
#include "core/report/error_report.h"
#include "core/settings/converter_settings.h"
#include "core/settings/settings_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace pelvorin {

namespace {

constexpr int UsageError = 2;
// The converter cannot work on this machine: another machine may convert
// these inputs (EX_UNAVAILABLE of sysexits.h).
constexpr int ConverterUnavailable = 69;
// The results ledger could not be written: what the run did is not all on
// record (EX_IOERR of sysexits.h).
constexpr int LedgerUnwritable = 74;

// The machine has no room to convert: another machine may, or this one later
// (EX_TEMPFAIL of sysexits.h).
constexpr int NoRoom = 75;

// A run whose ledger lost lines ends with its own status, unless a signal ended it.
int StatusWithLedger(const ResultsReport &report, int status, bool endedBySignal)
{
    return report.failure() && !endedBySignal ? LedgerUnwritable : status;
}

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

// What the run was given: the files to convert in order, what was named or
// found and cannot be converted, and how many names a scan left out by design.
struct Inputs {
    QStringList files;
    QStringList subfolders; // for each file: its folder below the folder PATH it was found in, or ""
    QList<LeftOut> skipped;
    int leftOutByDesign = 0;
    int ownResults = 0;
    QMap<QString, int> otherKinds;
};

// How the summary names a kind of file: ".eps", ".ps.gz" (a compressed file
// keeps the kind before it), "" without an extension.
QString KindOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() < 2 || (parts.size() == 2 && parts.first().isEmpty()))
        return {};
    const bool compressed = parts.last() == QLatin1String("gz") && parts.size() >= 3;
    return QLatin1Char('.') +
           (compressed ? parts.mid(parts.size() - 2).join(QLatin1Char('.')) : parts.last());
}

void PrintSkipped(const QString &path, const QString &reason)
{
    std::fprintf(stderr, "pelvorin: skipped %s: %s\n", qPrintable(TerminalText(path)),
                 qPrintable(TerminalText(reason)));
}

// Gives every input the sub-folder its folder has below `top`; an input
// outside it has no place there and is skipped.
void PlaceBelow(const QString &top, Inputs &inputs, ResultsReport &report)
{
    QStringList files;
    QStringList subfolders;
    for (const QString &file : std::as_const(inputs.files)) {
        const QString relative = QDir(top).relativeFilePath(QFileInfo(file).absolutePath());
        if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative)) {
            const QString reason = QStringLiteral("outside %1 (--relative-to)").arg(top);
            PrintSkipped(file, reason);
            inputs.skipped.append(LeftOut{file, LeftOut::Reason::OutsideTree});
            report.leftOut(inputs.skipped.last());
            continue;
        }
        files.append(file);
        subfolders.append(relative == QLatin1String(".") ? QString() : relative);
    }
    inputs.files = files;
    inputs.subfolders = subfolders;
}

// Whether an input falls into this run's shard: by a digest of its absolute
// path alone, so that every input lands in one shard whatever the order,
// locale or timing each run sees, and shards come out about equal.
bool InShard(const QString &path, const Options &options)
{
    if (options.shards <= 1)
        return true;
    // The first 8 bytes of the digest a result's provenance records for its input.
    const quint64 value = PathDigest(path).left(16).toULongLong(nullptr, 16);
    return int(value % quint64(options.shards)) == options.shard - 1;
}

// Keeps the inputs of this run's shard, with their sub-folders.
void KeepShard(const Options &options, Inputs &inputs)
{
    if (options.shards <= 1)
        return;
    QStringList files;
    QStringList subfolders;
    for (int i = 0; i < inputs.files.size(); ++i) {
        if (!InShard(inputs.files.at(i), options))
            continue;
        files.append(inputs.files.at(i));
        subfolders.append(inputs.subfolders.value(i));
    }
    inputs.files = files;
    inputs.subfolders = subfolders;
}

// Where a scan's left-outs go: those left out by design are counted (by
// kind for files of other kinds), the others named and counted as skipped;
// all of them reach the ledger.
LeftOutSink CountLeftOuts(Inputs &inputs, ResultsReport &report, const Options &options)
{
    return [&inputs, &report, &options](const LeftOut &leftOut) {
        // Another shard's run tells of it.
        if (!InShard(leftOut.path, options))
            return;
        report.leftOut(leftOut);
        if (!IsLeftOutByDesign(leftOut.reason)) {
            PrintSkipped(leftOut.path, DescribeLeftOut(leftOut.reason));
            inputs.skipped.append(leftOut);
        } else if (leftOut.reason == LeftOut::Reason::OtherKind) {
            ++inputs.otherKinds[KindOf(leftOut.path)];
        } else if (leftOut.reason == LeftOut::Reason::OwnResult) {
            ++inputs.ownResults;
        } else {
            ++inputs.leftOutByDesign;
        }
    };
}

// Adds one path: a folder with its matching files (each with its folder below
// it), or a file as given.
void AddPath(const QString &path, const QString &patterns, JobListModel &jobs, const ScanContext &scan,
             Inputs &inputs)
{
    const int before = jobs.count();
    if (IsFolder(path)) {
        const QString top = QDir::cleanPath(path);
        AddFilesBelowFolder(top, patterns, jobs, scan);
        for (int position = before + 1; position <= jobs.count(); ++position) {
            const QString relative =
                QDir(top).relativeFilePath(QFileInfo(jobs.paths().at(position - 1)).path());
            inputs.subfolders.append(relative == QLatin1String(".") ? QString() : relative);
        }
        return;
    }
    if (IsSpecialFile(path))
        scan.report(path, LeftOut::Reason::NotRegularFile);
    else if (path.contains(QChar::ReplacementCharacter) && !PathExists(path))
        scan.report(path, LeftOut::Reason::UnusableName);
    else
        jobs.AddJob(QFileInfo(path).absoluteFilePath());
    if (jobs.count() > before)
        inputs.subfolders.append(QString());
}

// The inputs in order: files as given, folders with their matching files.
// Gives nothing when a termination signal came while they were gathered.
std::optional<Inputs> CollectInputs(const Options &options, const ScanContext &windowless,
                                    ResultsReport &report)
{
    Inputs inputs;
    JobListModel jobs;
    ScanContext scan = windowless;
    scan.leftOut = CountLeftOuts(inputs, report, options);
    QStringList patterns;
    for (const QString &extension : options.extensions)
        patterns.append(QStringLiteral("*.") + extension);
    const QString pattern = patterns.join(QLatin1Char(';'));
    // A list from standard input or a file: each entry as a PATH.
    const auto addListed = [&](const QString &source) {
        std::optional<QByteArray> list;
        if (source == QLatin1String("-")) {
            list = ReadStandardInput([&] { return scan.stopped(); });
        } else {
            QFile file(source);
            if (file.open(QIODevice::ReadOnly))
                list = file.readAll();
            else
                PrintSkipped(source, file.errorString());
        }
        for (const InputListEntry &entry :
             SplitInputList(list.value_or(QByteArray()), options.nulSeparated)) {
            if (!entry.refusal.isEmpty()) {
                if (!InShard(entry.path, options))
                    continue;
                PrintSkipped(entry.path, entry.refusal);
                inputs.skipped.append(LeftOut{entry.path, LeftOut::Reason::UnusableName});
                report.leftOut(inputs.skipped.last());
                continue;
            }
            AddPath(entry.path, pattern, jobs, scan, inputs);
        }
        return list.has_value() || source != QLatin1String("-");
    };
    if (!options.filesFrom.isEmpty() && !addListed(options.filesFrom))
        return std::nullopt;
    for (const QString &path : options.paths) {
        if (path != QLatin1String("-"))
            AddPath(path, pattern, jobs, scan, inputs);
        else if (!addListed(path))
            return std::nullopt;
    }
    if (scan.stopped())
        return std::nullopt;
    inputs.files = jobs.paths();
    KeepShard(options, inputs);
    if (!options.relativeTo.isEmpty())
        PlaceBelow(options.relativeTo, inputs, report);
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

namespace {

// The inputs a run converts: with --skip-existing, those whose TIFF does not
// yet record them as they are now (a stopped run converted the others already).
struct ToConvert {
    QStringList files;
    QStringList subfolders;
    int upToDate = 0;
    QList<RepeatedResult> settledClashes; // inputs of one TIFF all left out, told as in a run
};

ToConvert LeaveOutUpToDate(const Inputs &collected, const BatchSetup &setup, ResultsReport &report)
{
    const ResumePlan plan = PlanResume(collected.files, setup);
    ToConvert left;
    for (const int i : plan.upToDate)
        report.upToDate(collected.files.at(i), ResultPathFor(collected.files.at(i), ChoiceFor(setup, i)));
    for (const int i : plan.toConvert) {
        left.files.append(collected.files.at(i));
        left.subfolders.append(setup.resultSubfolders.value(i));
    }
    left.upToDate = int(plan.upToDate.size());
    left.settledClashes = plan.settledClashes;
    return left;
}

// Converts the inputs, printing each file's progress and outcome; gives what
// is needed for the summary once the run has ended.
QList<RepeatedResult> ConvertPrinting(BatchConversion &batch, const QStringList &files,
                                      ProgressPrinter &printer, ResultsReport &report,
                                      std::vector<std::unique_ptr<WorkFolderLease>> leases)
{
    QSet<int> ended;
    QObject::connect(&batch, &BatchConversion::fileStarted, &batch,
                     [&](int, const QString &source) { printer.started(source); });
    QObject::connect(&batch, &BatchConversion::pagesRendered, &batch,
                     [&](int index, int rendered, int declared) {
                         printer.pagesRendered(files.at(index), rendered, declared);
                     });
    QObject::connect(&batch, &BatchConversion::fileFinished, &batch, [&](const FileOutcome &outcome) {
        printer.finished(outcome);
        report.finished(outcome);
        ended.insert(outcome.index);
    });
    QObject::connect(&batch, &BatchConversion::finished, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    batch.start(std::move(leases));
    QCoreApplication::exec();
    for (int index = 0; index < files.size(); ++index) {
        if (!ended.contains(index))
            report.notDone(files.at(index));
    }
    return batch.repeatedResults();
}

// The run's configuration: the settings in layers, then the options; a
// refusal ends the run before a file is converted.
std::variant<BatchSetup, FailureRecord> LoadSetup(const Options &options, const Inputs &collected)
{
    const auto loaded =
        LoadRunConfiguration(SettingsStore(), WorkFolderFor(qEnvironmentVariable("TEMP"), NativeSeparator()),
                             QCoreApplication::applicationDirPath() + QStringLiteral("/ps"), options.run);
    if (const auto *refused = std::get_if<FailureRecord>(&loaded))
        return *refused;
    BatchSetup setup;
    setup.choice = options.choice;
    setup.run = std::get<RunConfiguration>(loaded);
    if (options.keepTree)
        setup.resultSubfolders = collected.subfolders;
    return setup;
}

// --dry-run: each input with the TIFF it would give, on standard output
// ("IN -> OUT" lines, or IN and OUT NUL-terminated with --null), a clash
// flagged: inputs that would write one TIFF, or a TIFF there that another
// input made. Status 1 when there is a clash.
int ListWithoutConverting(const QStringList &files, const BatchSetup &setup, bool nulSeparated)
{
    QHash<int, QString> clashes;
    const QList<int> sameInputAs = SameInputPositions(files);
    for (const std::vector<int> &unit : GroupByResult(files, setup)) {
        // The same input named twice writes its TIFF once: no clash.
        const auto inputs =
            std::count_if(unit.begin(), unit.end(), [&](int i) { return sameInputAs.at(i) < 0; });
        for (const int index : unit) {
            if (inputs > 1)
                clashes.insert(index, QStringLiteral("clash: %1 inputs write this TIFF").arg(inputs));
        }
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString result = ResultPathFor(files.at(i), ChoiceFor(setup, i));
        const QString tiff = setup.run.pageFiles ? PageResultPath(result, 1) : result;
        QString other;
        const ResultOwner owner =
            clashes.contains(i) ? ResultOwner::None : OwnerOf(tiff, PathDigest(files.at(i)), &other);
        if (owner == ResultOwner::Other)
            clashes.insert(i, QStringLiteral("clash: it holds the TIFF of %1").arg(other));
        else if (owner == ResultOwner::NotAFile)
            clashes.insert(i, NotAFileFailure(tiff).description);
        if (nulSeparated) {
            for (const QString &text : {files.at(i), result}) {
                const QByteArray bytes = QFile::encodeName(text) + '\0';
                std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
            }
            if (clashes.contains(i))
                std::fprintf(stderr, "pelvorin: %s\n",
                             qPrintable(TerminalText(files.at(i) + QStringLiteral(": ") + clashes.value(i))));
            continue;
        }
        const QString flag = clashes.contains(i) ? QStringLiteral("  (%1)").arg(clashes.value(i)) : QString();
        std::printf(
            "%s\n",
            TerminalText(files.at(i) + QStringLiteral(" -> ") + result + flag).toLocal8Bit().constData());
    }
    std::fflush(stdout);
    return clashes.isEmpty() ? 0 : 1;
}

// What keeps this machine from converting anything: its status (69, 75) and why.
struct MachineFault {
    int status = 0;
    QString why;
};

// Whether the machine can convert at all, found before any input is touched:
// the converter renders a test page, and the converters' work folders can be
// made and have room. Leases the work folders for `converters` converters.
std::optional<MachineFault>
MachineFaultBeforeConverting(ConverterCheck &converter, const RunConfiguration &run, int converters,
                             std::vector<std::unique_ptr<WorkFolderLease>> &leases)
{
    if (const auto unavailable = converter.result())
        return MachineFault{ConverterUnavailable, unavailable->description};
    try {
        for (int i = 0; i < converters; ++i)
            leases.push_back(LeaseWorkFolderFor(run));
    } catch (...) {
        leases.clear();
        const FailureRecord failure = RecordOfCurrentException();
        if (const auto shortage = WorkRoomShortage(run.workFolder))
            return MachineFault{NoRoom, QStringLiteral("%1 (%2)").arg(*shortage, failure.description)};
        return MachineFault{
            ConverterUnavailable,
            QStringLiteral("the converter's work folder cannot be made: %1").arg(failure.description)};
    }
    if (const auto shortage = leases.empty() ? std::nullopt : WorkRoomShortage(leases.front()->folder())) {
        leases.clear();
        return MachineFault{NoRoom, *shortage};
    }
    return std::nullopt;
}

// Converters asked for by --jobs that share too little memory each (a small
// Slurm --mem, a control group) would fail page after page: said before the run.
void WarnOfTooLittleMemory(const Options &options)
{
    const auto share = MemoryShareMiB();
    if (!options.run.jobs || !share)
        return;
    const qint64 each = ConverterShareMiB(*share, *options.run.jobs);
    if (each >= PageMemoryMiB)
        return;
    std::fprintf(
        stderr,
        "pelvorin: warning: --jobs %d leaves %lld MiB of memory to each converter (of the %lld MiB this "
        "run is given); an A4 page in colour at 300 dpi needs %lld MiB: fewer converters (or no --jobs) "
        "would fit\n",
        *options.run.jobs, static_cast<long long>(each), static_cast<long long>(*share),
        static_cast<long long>(PageMemoryMiB));
}

// The counts of the results ledger's summary.
QJsonObject SummaryCounts(const Inputs &collected, const ToConvert &left, const ProgressPrinter &printer)
{
    int leftOut = collected.leftOutByDesign + collected.ownResults;
    for (const int files : collected.otherKinds)
        leftOut += files;
    return {{QStringLiteral("converted"), printer.converted()},
            {QStringLiteral("failed"), printer.failed()},
            {QStringLiteral("skipped"), int(collected.skipped.size())},
            {QStringLiteral("up to date"), left.upToDate},
            {QStringLiteral("left out"), leftOut},
            {QStringLiteral("not done"), int(left.files.size()) - printer.converted() - printer.failed()},
            {QStringLiteral("replaced the TIFF of another input"), printer.replacedOther()}};
}

} // namespace

int RunCommandLine(const QStringList &arguments)
{
    QCoreApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::Version));
    const auto parsed = ParseOptions(arguments);
    if (const auto *refused = std::get_if<FailureRecord>(&parsed))
        return Usage(refused->description);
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

    QElapsedTimer took;
    took.start();
    // Whether the converter can work at all, found out while the inputs are gathered.
    ConverterCheck converter(QCoreApplication::applicationDirPath() + QStringLiteral("/ps"),
                             options.run.forkServer.value_or(ForkServerSetting(SettingsStore())));
    if (!options.dryRun)
        converter.start();
    ResultsReport report;
    if (!options.reportFile.isEmpty()) {
        if (const auto refused = report.open(options.reportFile)) {
            std::fprintf(stderr, "pelvorin: %s\n", qPrintable(TerminalText(*refused)));
            return LedgerUnwritable;
        }
    }
    const std::optional<Inputs> collected = CollectInputs(options, scan, report);
    if (!collected || endedBySignal != 0)
        return ExitStatusForSignal(endedBySignal);
    // An empty list is no error: a shard, or a list of what is new, may well be empty.
    if (collected->files.isEmpty() && collected->skipped.isEmpty()) {
        std::fprintf(stderr, "pelvorin: nothing to convert\n");
        report.summary(SummaryCounts(*collected, ToConvert(), ProgressPrinter(0, true)), 0,
                       double(took.elapsed()) / 1000.0);
        return StatusWithLedger(report, 0, false);
    }

    auto setup = LoadSetup(options, *collected);
    if (const auto *refused = std::get_if<FailureRecord>(&setup))
        return Usage(refused->description);
    WarnOfTooLittleMemory(options);
    const ToConvert left = LeaveOutUpToDate(*collected, std::get<BatchSetup>(setup), report);
    if (options.keepTree)
        std::get<BatchSetup>(setup).resultSubfolders = left.subfolders;

    if (options.dryRun)
        return ListWithoutConverting(left.files, std::get<BatchSetup>(setup), options.nulSeparated);
    std::vector<std::unique_ptr<WorkFolderLease>> leases;
    const int converters = std::clamp(int(left.files.size()), 1, std::get<BatchSetup>(setup).run.jobs);
    if (const auto fault =
            MachineFaultBeforeConverting(converter, std::get<BatchSetup>(setup).run, converters, leases)) {
        std::fprintf(stderr, "pelvorin: %s\n", qPrintable(TerminalText(fault->why)));
        report.summary(SummaryCounts(*collected, left, ProgressPrinter(0, true)), fault->status,
                       double(took.elapsed()) / 1000.0);
        return fault->status;
    }
    batch.emplace(left.files, std::get<BatchSetup>(setup));
    ProgressPrinter printer(static_cast<int>(left.files.size()), options.quiet);
    const QList<RepeatedResult> repeated =
        ConvertPrinting(*batch, left.files, printer, report, std::move(leases)) + left.settledClashes;
    printer.summary(repeated, endedBySignal != 0,
                    InputCounts{static_cast<int>(collected->skipped.size()), collected->leftOutByDesign,
                                left.upToDate, collected->ownResults, collected->otherKinds});
    // A result written twice lost the earlier input's TIFF: not a clean run.
    const bool everyInputHasItsTiff = printer.failed() == 0 && printer.converted() == left.files.size() &&
                                      collected->skipped.isEmpty() && repeated.isEmpty() &&
                                      printer.replacedOther() == 0;
    const int status = endedBySignal != 0 ? ExitStatusForSignal(endedBySignal) : everyInputHasItsTiff ? 0 : 1;
    report.summary(SummaryCounts(*collected, left, printer), status, double(took.elapsed()) / 1000.0);
    return StatusWithLedger(report, status, endedBySignal != 0);
}

} // namespace pelvorin
