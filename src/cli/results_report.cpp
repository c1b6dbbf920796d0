/*
 * Writes the results ledger as JSON lines. open takes standard output for "-" or opens the path
 * for appending; leftOut, upToDate, finished, notDone and summary each build one object and hand
 * it to write. write adds the host name, serializes compactly with a newline and flushes each line
 * at once. The first line that cannot be fully written or flushed records a failure, prints it
 * once to standard error and stops every later line.
 */
#include "cli/results_report.h"

#include "cli/progress_printer.h"
#include "core/platform/paths_platform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <cstdio>

namespace pelvorin {

namespace {

// Every input line starts with the same two keys, "input" and "status".
QJsonObject Line(const QString &source, const QString &status)
{
    return {{QStringLiteral("input"), source}, {QStringLiteral("status"), status}};
}

} // namespace

std::optional<QString> ResultsReport::open(const QString &path)
{
    // Kept for the failure message that write may need later.
    m_path = path;
    std::optional<QString> refused;
    if (path == QLatin1String("-")) {
        if (!m_file.open(stdout, QIODevice::WriteOnly))
            refused = m_file.errorString();
    } else {
        refused = OpenForAppending(m_file, path);
    }
    if (refused)
        return QStringLiteral("the report %1 cannot be written: %2").arg(path, *refused);
    return std::nullopt;
}

void ResultsReport::write(QJsonObject line)
{
    // After the first failure nothing more is written, so the ledger never gains lines after a
    // gap.
    if (!isOpen() || m_failure)
        return;
    // insert replaces a "host" key the caller may have set.
    line.insert(QStringLiteral("host"), QSysInfo::machineHostName());
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    // A short write and a failed flush both count as failure.
    if (m_file.write(bytes) == bytes.size() && m_file.flush())
        return;
    m_failure = QStringLiteral("the report %1 could not be written: %2; it holds only the lines before")
                    .arg(m_path, m_file.errorString());
    std::fprintf(stderr, "pelvorin: %s\n", qPrintable(TerminalText(*m_failure)));
}

void ResultsReport::leftOut(const LeftOut &leftOut)
{
    // What a scan leaves out by design is "left out"; what it could not take, "skipped".
    QJsonObject line = Line(leftOut.path, IsLeftOutByDesign(leftOut.reason) ? QStringLiteral("left out")
                                                                            : QStringLiteral("skipped"));
    line.insert(QStringLiteral("reason"), DescribeLeftOut(leftOut.reason));
    write(line);
}

void ResultsReport::upToDate(const QString &source, const QString &result)
{
    QJsonObject line = Line(source, QStringLiteral("up to date"));
    line.insert(QStringLiteral("results"), QJsonArray{result});
    write(line);
}

void ResultsReport::finished(const FileOutcome &outcome)
{
    const bool converted = !outcome.result.isEmpty();
    QJsonObject line =
        Line(outcome.source, converted ? QStringLiteral("converted") : QStringLiteral("failed"));
    // Page results when there are any, the single result when converted without them, an empty
    // array for a failure without pages.
    const QStringList results =
        outcome.pageResults.isEmpty() && converted ? QStringList{outcome.result} : outcome.pageResults;
    line.insert(QStringLiteral("results"), QJsonArray::fromStringList(results));
    line.insert(QStringLiteral("pages"), outcome.pages);
    if (outcome.declaredPages)
        line.insert(QStringLiteral("declared pages"), *outcome.declaredPages);
    if (!converted)
        line.insert(QStringLiteral("reason"), outcome.reason());
    if (!outcome.partialResult.isEmpty())
        line.insert(QStringLiteral("partial result"), outcome.partialResult);
    if (!outcome.otherInput.isEmpty())
        line.insert(QStringLiteral("replaced the TIFF of"), outcome.otherInput);
    line.insert(QStringLiteral("seconds"), outcome.seconds);
    write(line);
}

void ResultsReport::notDone(const QString &source)
{
    write(Line(source, QStringLiteral("not done")));
}

void ResultsReport::summary(QJsonObject counts, int exitStatus, double seconds)
{
    counts.insert(QStringLiteral("exit status"), exitStatus);
    counts.insert(QStringLiteral("seconds"), seconds);
    // Nested under "summary", so it is told apart from the input lines, which carry "input"; it
    // also gets the host.
    write({{QStringLiteral("summary"), counts}});
}

} // namespace pelvorin
