#include "cli/results_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <cstdio>

namespace pelvorin {

namespace {

QJsonObject Line(const QString &source, const QString &status)
{
    return {{QStringLiteral("input"), source}, {QStringLiteral("status"), status}};
}

} // namespace

std::optional<QString> ResultsReport::open(const QString &path)
{
    const bool opened = path == QLatin1String("-") ? m_file.open(stdout, QIODevice::WriteOnly)
                                                   : (m_file.setFileName(path),
                                                      m_file.open(QIODevice::WriteOnly | QIODevice::Append));
    if (!opened)
        return QStringLiteral("the report %1 cannot be written: %2").arg(path, m_file.errorString());
    return std::nullopt;
}

void ResultsReport::write(QJsonObject line)
{
    if (!isOpen())
        return;
    line.insert(QStringLiteral("host"), QSysInfo::machineHostName());
    m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    m_file.flush();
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
    write({{QStringLiteral("summary"), counts}});
}

} // namespace pelvorin
