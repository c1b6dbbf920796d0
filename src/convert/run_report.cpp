/*
 * Builds the message shown at the end of a run: "Done.", a note if the user stopped it, and up to
 * ReportedNameLimit sources without a result, plus a count of the rest.
 */
#include "convert/run_report.h"

QString RunReportText(const RunSummary &summary)
{
    QString text = QStringLiteral("Done.");
    if (summary.stoppedByUser)
        text += QStringLiteral("\n\nStopped on request after %1 of %2 files.")
                    .arg(summary.attempted)
                    .arg(summary.total);
    if (summary.withoutResult.isEmpty())
        return text;
    // The count of failures is out of the files attempted, not out of the total.
    text += QStringLiteral("\n\n%1 of %2 files gave no result:")
                .arg(summary.withoutResult.size())
                .arg(summary.attempted);
    for (const QString &path : summary.withoutResult.mid(0, ReportedNameLimit))
        text += QLatin1Char('\n') + path;
    if (summary.withoutResult.size() > ReportedNameLimit)
        text += QStringLiteral("\n... and %1 more.").arg(summary.withoutResult.size() - ReportedNameLimit);
    return text;
}
