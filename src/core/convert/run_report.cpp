/*
 * Turns a RunSummary into the text shown after a run, and records through ResultLedger which
 * sources wrote each result. Results are compared by ResultKey, so two paths that reach one file
 * through a linked folder count as one result. repeated() yields the results that have more than
 * one source, in the order they were first written. InListOrder can then reorder them by the list
 * position of their first source.
 */
#include "core/convert/run_report.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace pelvorin {

namespace {

// The line break and indent that place a detail under its item.
const QString Indent = QStringLiteral("\n    ");

// Lists at most ReportedNameLimit items, one per line, and then how many were left out. With 23
// items and a limit of 20, the text ends with "... and 3 more."
template <typename T, typename Describe> QString FirstItems(const QList<T> &items, Describe describe)
{
    QString text;
    for (const T &item : items.mid(0, ReportedNameLimit))
        text += QLatin1Char('\n') + describe(item);
    if (items.size() > ReportedNameLimit)
        text += QStringLiteral("\n... and %1 more.").arg(items.size() - ReportedNameLimit);
    return text;
}

} // namespace

QString RunReportText(const RunSummary &summary)
{
    QString text = QStringLiteral("Done.");
    // Each section below is added only when it has something to report, so a run with nothing to
    // report gives just "Done."
    if (summary.stoppedByUser)
        text += QStringLiteral("\n\nStopped on request after %1 of %2 files.")
                    .arg(summary.attempted)
                    .arg(summary.total);
    if (summary.upToDate > 0)
        text += QStringLiteral("\n\n%1 of %2 files were up to date and not converted again.")
                    .arg(summary.upToDate)
                    .arg(summary.total);
    if (!summary.withoutResult.isEmpty()) {
        // Failures are counted against the files attempted rather than the total, because a
        // stopped run never reached the rest.
        text += QStringLiteral("\n\n%1 of %2 files gave no result:")
                    .arg(summary.withoutResult.size())
                    .arg(summary.attempted);
        text += FirstItems(summary.withoutResult, [](const FailedSource &failed) {
            // The reason goes on its own indented line and is left off when it is empty.
            return failed.reason.isEmpty() ? failed.path : failed.path + Indent + failed.reason;
        });
    }
    if (!summary.repeated.isEmpty()) {
        text +=
            QStringLiteral("\n\n%1 result file(s) were written more than once in this run; each holds the "
                           "result of its last source:")
                .arg(summary.repeated.size());
        text += FirstItems(summary.repeated, [](const RepeatedResult &repeated) {
            // Example: result X written from a and then b gives "X", followed by the indented
            // lines "from a" and "from b".
            return repeated.result + Indent + QStringLiteral("from ") +
                   repeated.sources.join(Indent + QStringLiteral("from "));
        });
    }
    if (!summary.replaced.isEmpty()) {
        text += QStringLiteral("\n\n%1 result file(s) held the TIFF of another file, from an earlier run; "
                               "each now holds this run's:")
                    .arg(summary.replaced.size());
        text += FirstItems(summary.replaced, [](const ReplacedResult &replaced) {
            return replaced.result + Indent + QStringLiteral("was from ") + replaced.earlierInput + Indent +
                   QStringLiteral("now from ") + replaced.source;
        });
    }
    if (!summary.fewerPages.isEmpty()) {
        text += QStringLiteral("\n\n%1 file(s) gave fewer pages than they declare:")
                    .arg(summary.fewerPages.size());
        text += FirstItems(summary.fewerPages, [](const ShortDocument &document) {
            return document.path + Indent +
                   QStringLiteral("declares %1 pages, %2 were rendered")
                       .arg(document.declared)
                       .arg(document.rendered);
        });
    }
    return text;
}

QString ResultKey(const QString &result)
{
    // Two folders may be one through a link: compare where the file really lands.
    const QFileInfo info(result);
    // canonicalFilePath resolves links but is empty when the folder does not exist. In that case
    // the absolute, cleaned path becomes the key instead.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
}

void ResultLedger::record(const QString &result, const QString &source)
{
    const QString key = ResultKey(result);
    // The first write of a key fixes its place in m_results; later writes only add the source. A
    // source recorded twice for one key therefore appears twice.
    auto found = m_sources.find(key);
    if (found == m_sources.end()) {
        m_results.append(key);
        found = m_sources.insert(key, {});
    }
    found->append(source);
}

QList<RepeatedResult> ResultLedger::repeated() const
{
    QList<RepeatedResult> list;
    for (const QString &result : m_results) {
        const QStringList &sources = m_sources.value(result);
        if (sources.size() > 1)
            list.append({QDir::toNativeSeparators(result), sources});
    }
    return list;
}

QList<RepeatedResult> InListOrder(QList<RepeatedResult> repeated, const QStringList &sources)
{
    const auto firstPosition = [&](const RepeatedResult &result) {
        // A result whose first source is not in the list gets -1 from indexOf and sorts before all
        // others. stable_sort keeps results with equal positions in their ledger order.
        return result.sources.isEmpty() ? -1 : sources.indexOf(result.sources.first());
    };
    std::stable_sort(repeated.begin(), repeated.end(), [&](const RepeatedResult &a, const RepeatedResult &b) {
        return firstPosition(a) < firstPosition(b);
    });
    return repeated;
}

} // namespace pelvorin
