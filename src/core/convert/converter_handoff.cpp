#include "core/convert/converter_handoff.h"

#include "core/base/event_wait.h"
#include "core/convert/fork_server.h"
#include "core/convert/shell_launch.h"
#include "core/files/document_kind.h"
#include "core/files/gzip_copy.h"
#include "core/files/page_counts.h"
#include "core/files/paths.h"
#include "core/platform/paths_platform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

namespace pelvorin {

namespace {

const QString Location = ProcedureLocation(QStringLiteral("PDF"), QStringLiteral("PS_To_TIFF"));
constexpr std::chrono::milliseconds PollInterval{100};

QString DescribeLimit(std::chrono::milliseconds limit)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    if (seconds >= 60 && seconds % 60 == 0)
        return QStringLiteral("%1 minute(s)").arg(seconds / 60);
    return QStringLiteral("%1 second(s)").arg(seconds);
}

// The converter's page files (current-0001.tif, ...) in page order; with
// `prefix` "current.partial-", a failed document's complete pages.
QStringList PageFiles(const QString &workFolder, const QString &prefix = QStringLiteral("current-"))
{
    return QDir(workFolder)
        .entryList({prefix + QStringLiteral("[0-9][0-9][0-9][0-9].tif")}, QDir::Files, QDir::Name);
}

} // namespace

void ConverterHandoff::FileFailures::report(const FailureRecord &failure)
{
    last = failure;
    m_forward.report(failure);
}

ConverterHandoff::ConverterHandoff(FailureSink &failures, HandoffHost &host, QString workFolder,
                                   const RunConfiguration &run)
    : m_failures(failures), m_host(host), m_workFolder(std::move(workFolder)), m_timeLimit(run.timeLimit),
      m_memoryLimitMiB(run.memoryLimitMiB), m_strictPages(run.strictPages), m_keepPartial(run.keepPartial),
      m_noClobber(run.noClobber), m_resultChoices(run.resultChoices)
{
}

QString ConverterHandoff::workFile(const QString &name) const
{
    return m_workFolder + NativeSeparator() + name;
}

QString ConverterLogReason(const QString &logFile)
{
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The script keeps the log small (64 KiB and one error line after them);
    // read no more than that all the same.
    const QStringList lines = QString::fromLocal8Bit(file.read(65 * 1024)).split(QLatin1Char('\n'));
    QString first;
    for (const QString &line : lines) {
        const QString text = line.trimmed();
        // The program's own helpers speak of parts and servers, not of the document.
        if (text.startsWith(QLatin1String("pelvorin-")))
            continue;
        if (text.startsWith(QLatin1String("Error:")))
            return text;
        if (first.isEmpty())
            first = text;
    }
    return first;
}

FailureRecord NotAFileFailure(const QString &destination)
{
    return {{},
            0,
            ErrorNumber::PathFileAccessError,
            QStringLiteral("%1 is %2, not a regular file: it is left alone, and this input gets no TIFF")
                .arg(destination, NonRegularFileKind(destination))};
}

QString FewerPagesText(const QString &sourcePath, int declared, int rendered)
{
    return QStringLiteral("%1 declares %2 pages, %3 were rendered")
        .arg(sourcePath)
        .arg(declared)
        .arg(rendered);
}

HandoffResult ConverterHandoff::convertFile(const QString &sourcePath)
{
    m_source = sourcePath;
    m_result = HandoffResult();
    m_provenance = {FileNamePart(sourcePath), PathDigest(sourcePath), {}, m_resultChoices};
    m_failures.last.reset();
    StatementTrap trap(m_failures, Location);
    const auto outcome = [&]() -> Outcome {
        if (const auto ended = stage(trap))
            return *ended;
        if (const auto ended = launch(trap))
            return *ended;
        return collect(trap);
    }();
    m_result.outcome = outcome;
    // A file without a reason of its own takes the last failure of its statements.
    if (outcome == Outcome::NoResult && !m_result.failure)
        m_result.failure = m_failures.last;
    return m_result;
}

// Runs a statement whose failure costs the file its result: the failure becomes the file's reason.
bool ConverterHandoff::runDecisive(StatementTrap &trap, int line, const std::function<void()> &statement)
{
    if (trap.run(line, statement))
        return true;
    m_result.failure = m_failures.last;
    return false;
}

ConverterHandoff::Outcome ConverterHandoff::fail(int line, const QString &reason, int number)
{
    const FailureRecord failure{Location, line, number, reason};
    m_failures.report(failure);
    m_result.failure = failure;
    DeleteFileQuietly(workFile(QStringLiteral("current.tif")));
    return Outcome::NoResult;
}

void ConverterHandoff::clearWorkFiles(StatementTrap &trap)
{
    trap.run(102, [&] { DeleteFileQuietly(workFile(QStringLiteral("current.ps"))); });
    trap.run(104, [&] {
        DeleteFileQuietly(workFile(QStringLiteral("current.pdf")));
        DeleteFileQuietly(workFile(QStringLiteral("current.log")));
        for (const QString &page : PageFiles(m_workFolder))
            DeleteFileQuietly(workFile(page));
        DeleteFileQuietly(workFile(QStringLiteral("current.partial.tif")));
        for (const QString &page : PageFiles(m_workFolder, QStringLiteral("current.partial-")))
            DeleteFileQuietly(workFile(page));
    });
    trap.run(106, [&] { DeleteFileQuietly(workFile(QStringLiteral("file.nfo"))); });
}

// Stages the source as current.ps beside the busy marker. Gives the file's
// outcome when it ends here: it cannot be staged, or the wait for it ended.
std::optional<ConverterHandoff::Outcome> ConverterHandoff::stage(StatementTrap &trap)
{
    clearWorkFiles(trap);
    const QString currentPs = workFile(QStringLiteral("current.ps"));
    const QString marker = workFile(QStringLiteral("file.nfo"));
    // The limit covers the copies too: a source on a stalled mount must not hold the run.
    m_deadline = std::chrono::steady_clock::now() + m_timeLimit;
    CopyOptions staging;
    staging.ownerOnly = true;
    staging.deadline = m_deadline;
    // The source's digest is taken as it is copied: the content its result was made from.
    QCryptographicHash content(QCryptographicHash::Sha256);
    staging.sourceRead = [&content](QByteArrayView piece) { content.addData(piece); };
    // The marker only says "busy": one copy of the source is enough.
    runDecisive(trap, 110, [&] { CreateBusyMarker(marker); });
    // Without current.ps there is nothing to convert, and waiting for it would never end.
    // gzip-compressed PostScript (.ps.gz, any gzip file) reaches the converter unpacked.
    const bool staged = runDecisive(trap, 112, [&] {
        if (IsGzipFile(m_source))
            UnpackGzipReplacing(m_source, currentPs, staging);
        else
            CopyFileReplacing(m_source, currentPs, staging);
    });
    if (!staged) {
        DeleteFileQuietly(marker);
        return Outcome::NoResult;
    }
    m_provenance.contentDigest = content.result().toHex();
    m_kind = KindOfDocument(currentPs);
    return waitWhile(
        trap, 114, [&] { return !ListsAsNormalFile(currentPs); }, [&] { return pastTimeLimit(); });
}

// Polls while a condition holds, keeping the window live; the first line
// numbers the test, the next two the event pass and the pause. Gives the
// conversion's outcome when the wait had to end it.
std::optional<ConverterHandoff::Outcome>
ConverterHandoff::waitWhile(StatementTrap &trap, int line, const std::function<bool()> &condition,
                            const std::function<std::optional<Outcome>()> &late)
{
    while (trap.test(line, condition)) {
        if (m_host.abortRequested())
            return Outcome::Aborted;
        if (const auto ended = late())
            return ended;
        trap.run(line + 2, [] { QCoreApplication::processEvents(); });
        trap.run(line + 4, [] { ProcessEventsFor(PollInterval); });
    }
    return std::nullopt;
}

std::optional<ConverterHandoff::Outcome> ConverterHandoff::pastTimeLimit()
{
    if (std::chrono::steady_clock::now() >= m_deadline)
        return stopForTimeLimit();
    return std::nullopt;
}

ConverterHandoff::Outcome ConverterHandoff::stopForTimeLimit()
{
    m_result.stoppedByTimeLimit = true;
    return fail(124, QStringLiteral("The converter did not finish %1 within %2 and was stopped.")
                         .arg(FileNamePart(m_source), DescribeLimit(m_timeLimit)));
}

// What the converter is started with: the file's deadline, the memory limit,
// and what the script is told through its environment.
ProgramLimits ConverterHandoff::converterLimits()
{
    ProgramLimits limits;
    limits.deadline = m_deadline;
    limits.abortRequested = [this] { return m_host.abortRequested(); };
    limits.memoryLimitBytes = MebibytesInBytes(m_memoryLimitMiB);
    if (m_pageWorkers > 0)
        limits.environment.append(QStringLiteral("PELVORIN_PAGE_WORKERS=%1").arg(m_pageWorkers));
    if (m_forkServerListening)
        limits.environment.append(QStringLiteral("PELVORIN_GS_SERVER=") + ForkServer::SocketName());
    if (m_keepPartial)
        limits.environment.append(QStringLiteral("PELVORIN_KEEP_PARTIAL=1"));
    return limits;
}

// Runs the converter to its end, showing its pages as they come, then waits
// for its marker to go. Gives the file's outcome when it ends here.
std::optional<ConverterHandoff::Outcome> ConverterHandoff::launch(StatementTrap &trap)
{
    ProgramLimits limits = converterLimits();
    // The document's own count, read once: for the progress and for the check of the result.
    m_result.declaredPages = DeclaredPageCount(workFile(QStringLiteral("current.ps")));
    int pagesShown = 0;
    limits.whileRunning = [&] {
        const int pages = pagesInWork();
        if (pages > pagesShown)
            m_host.pagesRendered(pagesShown = pages, m_result.declaredPages);
    };
    ProgramRun converter;
    trap.run(120, [&] {
        converter =
            RunProgram(workFile(QStringLiteral("garrowyn.bat")), m_workFolder + NativeSeparator(), limits);
    });
    if (m_host.abortRequested())
        return Outcome::Aborted;
    if (converter.stoppedEarly)
        return stopForTimeLimit();
    // A converter that never started can never remove the marker.
    if (converter.launchFailure)
        return fail(120, converter.launchFailure->description, converter.launchFailure->number);
    return waitForMarker(trap, converter.processId);
}

// The converter has ended; the marker should be gone by now. One that died
// early (killed, or failed before its work) fails the file at once.
std::optional<ConverterHandoff::Outcome> ConverterHandoff::waitForMarker(StatementTrap &trap,
                                                                         qint64 converterProcess)
{
    const auto endedAt = std::chrono::steady_clock::now();
    const auto pastGrace = [&]() -> std::optional<Outcome> {
        if (std::chrono::steady_clock::now() < endedAt + ConverterEndGrace)
            return pastTimeLimit();
        ConfinedProcess::EndGroupOf(converterProcess);
        return fail(124,
                    QStringLiteral("The converter ended without finishing %1.").arg(FileNamePart(m_source)));
    };
    return waitWhile(
        trap, 124, [&] { return ListsAsNormalFile(workFile(QStringLiteral("file.nfo"))); }, pastGrace);
}

// Takes the converter's result to its destination: one TIFF, or a TIFF for
// each page; without either, the converter's own reason.
ConverterHandoff::Outcome ConverterHandoff::collect(StatementTrap &trap)
{
    if (trap.test(130, [&] { return ListsAsNormalFile(workFile(QStringLiteral("current.tif"))); }))
        return collectSingle(trap);
    if (const QStringList pages = PageFiles(m_workFolder); !pages.isEmpty())
        return collectPageFiles(trap, pages);
    explainMissingResult();
    keepPartialResult();
    return Outcome::NoResult;
}

bool ConverterHandoff::keepsDeclaredPages(int rendered)
{
    m_result.pages = rendered;
    const auto declared = m_result.declaredPages;
    return !m_strictPages || !declared || rendered < 0 || rendered >= *declared;
}

ConverterHandoff::Outcome ConverterHandoff::collectSingle(StatementTrap &trap)
{
    const QString currentTif = workFile(QStringLiteral("current.tif"));
    // With strict pages, a result short of the pages its document declares is none.
    if (!keepsDeclaredPages(TiffPageCount(currentTif)))
        return fail(130, FewerPagesText(FileNamePart(m_source), *m_result.declaredPages, m_result.pages));
    StampProvenance(currentTif, m_provenance, 0, m_result.pages);
    QString destination;
    const OutputChoice choice = m_host.outputChoice();
    if (trap.test(132, [&] { return choice.saveToFolder; }))
        trap.run(134, [&] { destination = ResultPathFor(m_source, choice); });
    else if (trap.test(136, [&] { return choice.saveBesideSource; }))
        trap.run(138, [&] { destination = ResultPathFor(m_source, choice); });
    if (!mayReplace(destination)) {
        DeleteFileQuietly(currentTif);
        return Outcome::NoResult;
    }
    const bool converted = runDecisive(trap, 140, [&] { MoveFileReplacing(currentTif, destination); });
    if (converted) {
        m_result.resultPath = destination;
        RemovePartialResults(destination, m_provenance.pathDigest);
        // This input's page files from a run with one TIFF per page are its older form.
        removeStalePages(destination, 0);
    }
    trap.run(142, [&] { DeleteFileQuietly(currentTif); });
    return converted ? Outcome::Converted : Outcome::NoResult;
}

ConverterHandoff::Outcome ConverterHandoff::collectPageFiles(StatementTrap &trap, const QStringList &pages)
{
    const auto removePages = [&] {
        for (const QString &page : pages)
            DeleteFileQuietly(workFile(page));
    };
    if (!keepsDeclaredPages(int(pages.size()))) {
        removePages();
        return fail(130, FewerPagesText(FileNamePart(m_source), *m_result.declaredPages, m_result.pages));
    }
    const QString single = ResultPathFor(m_source, m_host.outputChoice());
    for (int page = 1; page <= pages.size(); ++page)
        StampProvenance(workFile(pages.at(page - 1)), m_provenance, page - 1, int(pages.size()));
    // A set is one input's: the set this one replaces goes whole, however many pages it had.
    const auto replaced = ReadProvenance(PageResultPath(single, 1));
    for (int page = 2; page <= pages.size(); ++page) {
        if (!NonRegularFileKind(PageResultPath(single, page)).isEmpty()) {
            m_result.failure = NotAFileFailure(PageResultPath(single, page));
            removePages();
            return Outcome::NoResult;
        }
    }
    if (!mayReplace(PageResultPath(single, 1))) {
        removePages();
        return Outcome::NoResult;
    }
    const bool converted = runDecisive(trap, 140, [&] { copyPageFiles(pages); });
    if (converted) {
        RemovePartialResults(single, m_provenance.pathDigest);
        removeStalePages(single, int(pages.size()));
        if (replaced && replaced->pathDigest != m_provenance.pathDigest)
            removeStalePages(single, int(pages.size()), replaced->pathDigest);
        // This input's single TIFF from a run without page files is its older form.
        if (OwnerOf(single, m_provenance.pathDigest) == ResultOwner::Same)
            DeleteFileQuietly(single);
    }
    removePages();
    return converted ? Outcome::Converted : Outcome::NoResult;
}

// Whether the result may take the place of what stands at its destination:
// a TIFF made from another input is noted by name (and kept with no
// clobbering, the file then failing with that reason); one without
// provenance is replaced and counted.
bool ConverterHandoff::mayReplace(const QString &destination)
{
    QString other;
    switch (OwnerOf(destination, m_provenance.pathDigest, &other)) {
    case ResultOwner::None:
    case ResultOwner::Same:
        return true;
    case ResultOwner::Unknown:
        m_result.replacedUnknown = true;
        return true;
    case ResultOwner::NotAFile:
        m_result.failure = NotAFileFailure(destination);
        return false;
    case ResultOwner::Other:
        break;
    }
    m_result.otherInput = other.isEmpty() ? QStringLiteral("another input") : other;
    if (!m_noClobber)
        return true;
    m_result.failure =
        FailureRecord{{},
                      0,
                      0,
                      QStringLiteral("%1 was made from another input (%2) and is kept (--no-clobber)")
                          .arg(destination, m_result.otherInput)};
    return false;
}

// A result in fewer page files than before (or in none) leaves none of the
// older pages beyond its own of the input with `owner` (by default this one):
// a page of any other input's is left as it is.
void ConverterHandoff::removeStalePages(const QString &single, int pages, const QByteArray &owner)
{
    const QByteArray &digest = owner.isEmpty() ? m_provenance.pathDigest : owner;
    for (int page = pages + 1; QFileInfo::exists(PageResultPath(single, page)); ++page) {
        if (OwnerOf(PageResultPath(single, page), digest) == ResultOwner::Same)
            DeleteFileQuietly(PageResultPath(single, page));
    }
}

void ConverterHandoff::copyPageFiles(const QStringList &pages)
{
    const QString single = ResultPathFor(m_source, m_host.outputChoice());
    QStringList written;
    for (const QString &page : pages) {
        // current-0002.tif holds page 2.
        const QString destination = PageResultPath(single, page.mid(8, 4).toInt());
        MoveFileReplacing(workFile(page), destination);
        written.append(destination);
    }
    m_result.pageResultPaths = written;
    m_result.resultPath = written.value(0);
}

// No result: what the file is says why when it is no document; otherwise the
// converter's log does (Ghostscript's error line).
void ConverterHandoff::explainMissingResult()
{
    if (const QString refusal = KindRefusal(m_kind); !refusal.isEmpty()) {
        m_result.failure = FailureRecord{{}, 0, 0, refusal};
        return;
    }
    QString reason = ConverterLogReason(workFile(QStringLiteral("current.log")));
    // Ghostscript says VMerror when an allocation is refused: past the limit.
    if (m_memoryLimitMiB && reason.contains(QLatin1String("VMerror")))
        reason = QStringLiteral("The converter needed more memory than its limit of %1 MiB "
                                "(Converter Memory Limit) for %2. %3")
                     .arg(*m_memoryLimitMiB)
                     .arg(FileNamePart(m_source), reason);
    // The log's line is not a statement's failure: it names no place in the program.
    if (!reason.isEmpty())
        m_result.failure = FailureRecord{{}, 0, 0, reason};
}

void ConverterHandoff::keepPartialResult()
{
    const QString single = workFile(QStringLiteral("current.partial.tif"));
    const QStringList pages = PageFiles(m_workFolder, QStringLiteral("current.partial-"));
    if (!QFileInfo::exists(single) && pages.isEmpty())
        return;
    const QString partial = PartialResultPath(ResultPathFor(m_source, m_host.outputChoice()));
    QString note;
    try {
        if (const QString held = partialPlaceHeld(partial, pages); !held.isEmpty())
            note = QStringLiteral(" (its complete pages are not kept: %1)").arg(held);
        else
            note = movePartialResult(single, pages, partial);
    } catch (...) {
        note = QStringLiteral(" (its complete pages could not be kept: %1)").arg(DescribeCurrentException());
    }
    if (!m_result.failure)
        m_result.failure = FailureRecord();
    m_result.failure->description += note;
    DeleteFileQuietly(single);
    for (const QString &page : pages)
        DeleteFileQuietly(workFile(page));
}

// Moves a failed document's complete pages (one TIFF, or page files) to
// `partial`, each recording its input; gives the note for the file's reason.
QString ConverterHandoff::movePartialResult(const QString &single, const QStringList &pages,
                                            const QString &partial)
{
    if (pages.isEmpty()) {
        m_result.pages = TiffPageCount(single);
        StampProvenance(single, m_provenance, 0, m_result.pages);
        MoveFileReplacing(single, partial);
    } else {
        m_result.pages = int(pages.size());
        for (const QString &page : pages) {
            const int number = page.mid(16, 4).toInt();
            StampProvenance(workFile(page), m_provenance, number - 1, m_result.pages);
            MoveFileReplacing(workFile(page), PageResultPath(partial, number));
        }
    }
    m_result.partialResultPath = pages.isEmpty() ? partial : PageResultPath(partial, 1);
    return QStringLiteral(" (%1 %2 kept in %3)")
        .arg(m_result.pages)
        .arg(m_result.pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"),
             FileNamePart(m_result.partialResultPath));
}

// Whether the place of a partial result (one TIFF, or the page files of
// `pages`) holds a TIFF of another input, such as x.partial.ps's own result:
// that is never replaced. Gives what to tell, or nothing.
QString ConverterHandoff::partialPlaceHeld(const QString &partial, const QStringList &pages) const
{
    QStringList places = {partial};
    if (!pages.isEmpty()) {
        places.clear();
        for (const QString &page : pages)
            places.append(PageResultPath(partial, page.mid(16, 4).toInt()));
    }
    for (const QString &place : places) {
        QString other;
        const ResultOwner owner = OwnerOf(place, m_provenance.pathDigest, &other);
        if (owner == ResultOwner::Other)
            return QStringLiteral("%1 holds the TIFF of another input, %2")
                .arg(place, other.isEmpty() ? QStringLiteral("unnamed") : other);
        if (owner == ResultOwner::NotAFile)
            return QStringLiteral("%1 is %2, not a regular file").arg(place, NonRegularFileKind(place));
    }
    return {};
}

// The pages written so far: Ghostscript writes each page whole as it ends,
// into current.tif, or into each page worker's part.
int ConverterHandoff::pagesInWork() const
{
    const int single = TiffPageCount(workFile(QStringLiteral("current.tif")));
    if (single > 0)
        return single;
    int pages = 0;
    for (const QString &part : QDir(m_workFolder).entryList({QStringLiteral("part*.tif")}, QDir::Files))
        pages += std::max(0, TiffPageCount(workFile(part)));
    return pages;
}

} // namespace pelvorin
