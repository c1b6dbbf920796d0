#include "core/convert/converter_handoff.h"

#include "core/base/event_wait.h"
#include "core/base/failure.h"
#include "core/convert/fork_server.h"
#include "core/convert/shell_launch.h"
#include "core/files/gzip_copy.h"
#include "core/files/page_counts.h"
#include "core/files/paths.h"
#include "core/platform/shell_launch_platform.h"
#include "core/report/error_report.h"

#include <QCoreApplication>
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

} // namespace

QString ResultPathFor(const QString &sourcePath, const OutputChoice &choice)
{
    const QChar separator = NativeSeparator();
    const QString baseName = StripExtension(FileNamePart(sourcePath, separator));
    if (choice.saveToFolder)
        return CollapseBackslashes(choice.folderText + separator + baseName + QStringLiteral(".tif"),
                                   separator);
    if (choice.saveBesideSource)
        return CollapseBackslashes(
            FolderPart(sourcePath, separator) + separator + baseName + QStringLiteral(".tif"), separator);
    return {};
}

ConverterHandoff::ConverterHandoff(FailureSink &failures, HandoffHost &host, QString workFolder,
                                   std::chrono::milliseconds timeLimit, std::optional<qint64> memoryLimitMiB)
    : m_failures(failures), m_host(host), m_workFolder(std::move(workFolder)), m_timeLimit(timeLimit),
      m_memoryLimitMiB(memoryLimitMiB)
{
}

QString ConverterHandoff::workFile(const QString &name) const
{
    return m_workFolder + NativeSeparator() + name;
}

QString PageResultPath(const QString &resultPath, int page)
{
    return resultPath.chopped(4) + QStringLiteral("-%1.tif").arg(page, 4, 10, QLatin1Char('0'));
}

void PrepareWorkFolder(const QString &workFolder, const QString &psFolder, const QByteArray &settings)
{
    CopyFolderTree(psFolder, workFolder, CopyOptions{true, std::nullopt});
    if (settings.isEmpty())
        return;
    const QString conf = workFolder + QStringLiteral("/garrowyn.conf");
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(settings) != settings.size())
        throw Failure(QStringLiteral("Path/file access error: %1").arg(conf),
                      ErrorNumber::PathFileAccessError);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
        if (text.startsWith(QLatin1String("Error:")))
            return text;
        if (first.isEmpty())
            first = text;
    }
    return first;
}

ConverterHandoff::Outcome ConverterHandoff::fail(int line, const QString &reason)
{
    m_failures.report({Location, line, 0, reason});
    m_failureReason = reason;
    DeleteFileQuietly(workFile(QStringLiteral("current.tif")));
    return Outcome::NoResult;
}

QString PartialResultPath(const QString &resultPath)
{
    return resultPath.chopped(4) + QStringLiteral(".partial.tif");
}

void RemovePartialResults(const QString &resultPath)
{
    // Named one by one, not found by listing: an output folder may hold many thousands of files.
    const QString partial = PartialResultPath(resultPath);
    DeleteFileQuietly(partial);
    for (int page = 1; QFileInfo::exists(PageResultPath(partial, page)); ++page)
        DeleteFileQuietly(PageResultPath(partial, page));
}

QString FewerPagesText(const QString &sourcePath, int declared, int rendered)
{
    return QStringLiteral("%1 declares %2 pages, %3 were rendered")
        .arg(sourcePath)
        .arg(declared)
        .arg(rendered);
}

bool ConverterHandoff::keepsDeclaredPages(int rendered)
{
    m_pagesRendered = rendered;
    return !m_strictPages || !m_pagesDeclared || rendered < 0 || rendered >= *m_pagesDeclared;
}

namespace {

// The converter's page files (current-0001.tif, ...) in page order; with
// `prefix` "current.partial-", a failed document's complete pages.
QStringList PageFiles(const QString &workFolder, const QString &prefix = QStringLiteral("current-"))
{
    return QDir(workFolder)
        .entryList({prefix + QStringLiteral("[0-9][0-9][0-9][0-9].tif")}, QDir::Files, QDir::Name);
}

} // namespace

void ConverterHandoff::keepPartialResult(const QString &sourcePath)
{
    const QString single = workFile(QStringLiteral("current.partial.tif"));
    const QStringList pages = PageFiles(m_workFolder, QStringLiteral("current.partial-"));
    if (!QFileInfo::exists(single) && pages.isEmpty())
        return;
    const QString partial = PartialResultPath(ResultPathFor(sourcePath, m_host.outputChoice()));
    try {
        if (pages.isEmpty()) {
            m_pagesRendered = TiffPageCount(single);
            MoveFileReplacing(single, partial);
        } else {
            m_pagesRendered = int(pages.size());
            for (const QString &page : pages)
                MoveFileReplacing(workFile(page), PageResultPath(partial, page.mid(16, 4).toInt()));
        }
        m_partialResultPath = pages.isEmpty() ? partial : PageResultPath(partial, 1);
        m_failureReason += QStringLiteral(" (%1 %2 kept in %3)")
                               .arg(m_pagesRendered)
                               .arg(m_pagesRendered == 1 ? QStringLiteral("page") : QStringLiteral("pages"),
                                    FileNamePart(m_partialResultPath));
    } catch (...) {
        m_failureReason +=
            QStringLiteral(" (its complete pages could not be kept: %1)").arg(DescribeCurrentException());
    }
    DeleteFileQuietly(single);
    for (const QString &page : pages)
        DeleteFileQuietly(workFile(page));
}

void ConverterHandoff::copyPageFiles(const QString &sourcePath, const QStringList &pages)
{
    const QString single = ResultPathFor(sourcePath, m_host.outputChoice());
    QStringList written;
    for (const QString &page : pages) {
        // current-0002.tif holds page 2.
        const QString destination = PageResultPath(single, page.mid(8, 4).toInt());
        MoveFileReplacing(workFile(page), destination);
        written.append(destination);
    }
    m_pageResultPaths = written;
    m_resultPath = written.value(0);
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

ConverterHandoff::Outcome ConverterHandoff::convertFile(const QString &sourcePath)
{
    m_resultPath.clear();
    m_pageResultPaths.clear();
    m_failureReason.clear();
    m_stoppedByTimeLimit = false;
    m_pagesRendered = 0;
    m_pagesDeclared.reset();
    m_partialResultPath.clear();
    StatementTrap trap(m_failures, Location);
    const QString currentPs = workFile(QStringLiteral("current.ps"));
    const QString marker = workFile(QStringLiteral("file.nfo"));
    const QString currentTif = workFile(QStringLiteral("current.tif"));
    const QString log = workFile(QStringLiteral("current.log"));
    // Runs a statement, keeping the description of its failure as the file's reason.
    const auto noting = [this](const std::function<void()> &statement) {
        return [this, statement] {
            try {
                statement();
            } catch (...) {
                m_failureReason = DescribeCurrentException();
                throw;
            }
        };
    };

    trap.run(102, [&] { DeleteFileQuietly(currentPs); });
    trap.run(104, [&] {
        DeleteFileQuietly(workFile(QStringLiteral("current.pdf")));
        DeleteFileQuietly(log);
        for (const QString &page : PageFiles(m_workFolder))
            DeleteFileQuietly(workFile(page));
        DeleteFileQuietly(workFile(QStringLiteral("current.partial.tif")));
        for (const QString &page : PageFiles(m_workFolder, QStringLiteral("current.partial-")))
            DeleteFileQuietly(workFile(page));
    });
    trap.run(106, [&] { DeleteFileQuietly(marker); });

    // The limit covers the copies too: a source on a stalled mount must not hold the run.
    const auto deadline = std::chrono::steady_clock::now() + m_timeLimit;
    const CopyOptions staging{true, deadline};
    // The marker only says "busy": one copy of the source is enough.
    trap.run(110, noting([&] { CreateBusyMarker(marker); }));
    // Without current.ps there is nothing to convert, and waiting for it would never end.
    // gzip-compressed PostScript (.ps.gz, any gzip file) reaches the converter unpacked.
    const auto stage = [&] {
        if (IsGzipFile(sourcePath))
            UnpackGzipReplacing(sourcePath, currentPs, staging);
        else
            CopyFileReplacing(sourcePath, currentPs, staging);
    };
    if (!trap.run(112, noting(stage))) {
        DeleteFileQuietly(marker);
        return Outcome::NoResult;
    }

    const auto stopForTimeLimit = [&] {
        m_stoppedByTimeLimit = true;
        return fail(124, QStringLiteral("The converter did not finish %1 within %2 and was stopped.")
                             .arg(FileNamePart(sourcePath), DescribeLimit(m_timeLimit)));
    };
    // Polls while a condition holds, keeping the window live; the first line
    // numbers the test, the next two the event pass and the pause. Gives the
    // conversion's outcome when the wait had to end it.
    const auto waitWhile =
        [&](int line, const std::function<bool()> &condition,
            const std::function<std::optional<Outcome>()> &late) -> std::optional<Outcome> {
        while (trap.test(line, condition)) {
            if (m_host.abortRequested())
                return Outcome::Aborted;
            if (const auto ended = late())
                return ended;
            trap.run(line + 2, [] { QCoreApplication::processEvents(); });
            trap.run(line + 4, [] { ProcessEventsFor(PollInterval); });
        }
        return std::nullopt;
    };
    const auto pastTimeLimit = [&]() -> std::optional<Outcome> {
        if (std::chrono::steady_clock::now() >= deadline)
            return stopForTimeLimit();
        return std::nullopt;
    };

    if (const auto ended = waitWhile(
            114, [&] { return !ListsAsNormalFile(currentPs); }, pastTimeLimit))
        return *ended;

    ProgramLimits limits;
    limits.deadline = deadline;
    limits.abortRequested = [this] { return m_host.abortRequested(); };
    limits.memoryLimitBytes = MebibytesInBytes(m_memoryLimitMiB);
    if (m_pageWorkers > 0)
        limits.environment.append(QStringLiteral("PELVORIN_PAGE_WORKERS=%1").arg(m_pageWorkers));
    if (m_forkServerListening)
        limits.environment.append(QStringLiteral("PELVORIN_GS_SERVER=") + ForkServer::SocketName());
    if (m_keepPartial)
        limits.environment.append(QStringLiteral("PELVORIN_KEEP_PARTIAL=1"));
    // Progress by pages, for a long document: what the converter has written so far.
    // The document's own count, read once: for the progress and for the check of the result.
    m_pagesDeclared = DeclaredPageCount(currentPs);
    int pagesShown = 0;
    limits.whileRunning = [&] {
        const int pages = pagesInWork();
        if (pages > pagesShown)
            m_host.pagesRendered(pagesShown = pages, m_pagesDeclared);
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
        return fail(120, converter.launchFailure->description);

    // The converter has ended; the marker should be gone by now. One that died
    // early (killed, or failed before its work) fails the file at once.
    const auto endedAt = std::chrono::steady_clock::now();
    const auto pastGrace = [&]() -> std::optional<Outcome> {
        if (std::chrono::steady_clock::now() < endedAt + ConverterEndGrace)
            return pastTimeLimit();
        EndProcessGroup(converter.processId);
        return fail(
            124, QStringLiteral("The converter ended without finishing %1.").arg(FileNamePart(sourcePath)));
    };
    if (const auto ended = waitWhile(
            124, [&] { return ListsAsNormalFile(marker); }, pastGrace))
        return *ended;

    // With strict pages, a result short of the pages its document declares is none.
    const auto fewerPages = [&] {
        return fail(130, FewerPagesText(FileNamePart(sourcePath), *m_pagesDeclared, m_pagesRendered));
    };
    bool converted = false;
    if (trap.test(130, [&] { return ListsAsNormalFile(currentTif); })) {
        if (!keepsDeclaredPages(TiffPageCount(currentTif)))
            return fewerPages();
        QString destination;
        const OutputChoice choice = m_host.outputChoice();
        if (trap.test(132, [&] { return choice.saveToFolder; }))
            trap.run(134, [&] { destination = ResultPathFor(sourcePath, choice); });
        else if (trap.test(136, [&] { return choice.saveBesideSource; }))
            trap.run(138, [&] { destination = ResultPathFor(sourcePath, choice); });
        converted = trap.run(140, noting([&] { MoveFileReplacing(currentTif, destination); }));
        if (converted) {
            m_resultPath = destination;
            RemovePartialResults(destination);
        }
        trap.run(142, [&] { DeleteFileQuietly(currentTif); });
    } else if (const QStringList pages = PageFiles(m_workFolder); !pages.isEmpty()) {
        if (!keepsDeclaredPages(int(pages.size()))) {
            for (const QString &page : pages)
                DeleteFileQuietly(workFile(page));
            return fewerPages();
        }
        converted = trap.run(140, noting([&] { copyPageFiles(sourcePath, pages); }));
        if (converted)
            RemovePartialResults(ResultPathFor(sourcePath, m_host.outputChoice()));
        for (const QString &page : pages)
            DeleteFileQuietly(workFile(page));
    } else {
        m_failureReason = ConverterLogReason(log);
        // Ghostscript says VMerror when an allocation is refused: past the limit.
        if (m_memoryLimitMiB && m_failureReason.contains(QLatin1String("VMerror")))
            m_failureReason = QStringLiteral("The converter needed more memory than its limit of %1 MiB "
                                             "(Converter Memory Limit) for %2. %3")
                                  .arg(*m_memoryLimitMiB)
                                  .arg(FileNamePart(sourcePath), m_failureReason);
        keepPartialResult(sourcePath);
    }
    return converted ? Outcome::Converted : Outcome::NoResult;
}

} // namespace pelvorin
