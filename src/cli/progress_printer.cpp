/*
 * Turns conversion events into text on one stream. started, pagesRendered and finished update the
 * counters and the list of files at work, and each ends with redraw, which on a terminal rewrites
 * a single status line in place. Lines of their own go through print, which first clears that
 * status line so the next redraw lands below them; every text passes through TerminalText first.
 * The time left comes from pages rendered, not only files ended, and summary clears the status
 * line and ends with the counts kept during the run.
 */
#include "cli/progress_printer.h"

#include "core/files/paths.h"

#include <QCoreApplication>

#include <algorithm>

namespace pelvorin {

QString DurationText(qint64 milliseconds)
{
    // Rounds to the nearest second: 1499 ms gives "1 s", 1500 ms gives "2 s".
    const qint64 seconds = (milliseconds + 500) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    // Pads to two digits, so 5 becomes "05" in "3:05".
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(two(seconds % 60));
    // For example 3723 s gives 1 hour, 62 % 60 = 2 minutes and 3 seconds: "1:02:03".
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(two(seconds / 60 % 60)).arg(two(seconds % 60));
}

QString TerminalText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        // Keeps anything from the space up, except DEL and the C1 range 0x80 to 0x9f; UTF-16
        // surrogates pass this test, so characters outside the basic plane stay whole.
        if (code >= 0x20 && code != 0x7f && (code < 0x80 || code > 0x9f)) {
            shown.append(character);
            continue;
        }
        switch (code) {
        case '\n':
            shown.append(QLatin1String("\\n"));
            break;
        case '\r':
            shown.append(QLatin1String("\\r"));
            break;
        case '\t':
            shown.append(QLatin1String("\\t"));
            break;
        default:
            // Every code that reaches here is below 0xa0, so two hex digits always suffice: ESC
            // becomes "\x1b".
            shown.append(QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0')));
        }
    }
    return shown;
}

ProgressPrinter::ProgressPrinter(int total, bool quiet, std::FILE *out, bool terminal,
                                 std::function<qint64()> clock)
    : m_total(total), m_quiet(quiet), m_out(out), m_terminal(terminal), m_clock(std::move(clock))
{
    m_started.start();
    // Without a clock of its own, time is read from m_started, which began in this constructor.
    if (!m_clock)
        m_clock = [this] { return m_started.elapsed(); };
}

void ProgressPrinter::print(const QString &line)
{
    // A line of its own goes above the redrawn progress line.
    if (m_terminal && !m_quiet)
        std::fputs("\r\033[K", m_out);
    // The newline is the only one on the line, since TerminalText has turned any newline in the
    // text into "\n".
    std::fprintf(m_out, "%s\n", TerminalText(line).toLocal8Bit().constData());
}

// The time left, from the pages rendered when any are known: a long document
// moves the estimate as its pages come, not only when it ends. Files not yet
// started count as many pages as the ended ones had on average.
QString ProgressPrinter::timeLeft(qint64 elapsed) const
{
    // With no pages known, the estimate scales by files: 60 s spent with 2 of 10 done gives 60000
    // * 8 / 2 ms, "4:00"; with nothing done it is "?".
    const int done = m_converted + m_failed;
    int rendered = m_pagesDone;
    for (const InWork &file : m_inWork)
        rendered += file.rendered;
    if (rendered == 0)
        return done > 0 ? DurationText(elapsed * (m_total - done) / done) : QStringLiteral("?");
    // Pages per ended file on average, or 1 when no file has ended or the ended ones had no pages.
    const double perFile = done > 0 && m_pagesDone > 0 ? double(m_pagesDone) / done : 1.0;
    // Files neither ended nor in work, each counted as perFile pages.
    double remaining = double(m_total - done - m_inWork.size()) * perFile;
    for (const InWork &file : m_inWork)
        remaining += std::max(0.0, (file.declared > 0 ? file.declared : perFile) - file.rendered);
    // Example: 100 s spent, 40 pages over 4 ended files (perFile 10), 10 in all, one in work at 5
    // of 20: remaining (10-4-1)*10 + 15 = 65 over 45 rendered gives 144444 ms, "2:24".
    return DurationText(qint64(double(elapsed) * remaining / rendered));
}

void ProgressPrinter::redraw()
{
    if (!m_terminal || m_quiet)
        return;
    // The percent below uses integer division, and a total of 0 shows 100%.
    const int done = m_converted + m_failed;
    const qint64 elapsed = m_clock();
    // Each file at work, with the page it is at: "page 12/87 report.ps".
    QStringList inWork;
    for (const InWork &file : std::as_const(m_inWork)) {
        QString page;
        if (file.rendered > 0)
            page = file.declared > 0 ? QStringLiteral("page %1/%2 ").arg(file.rendered).arg(file.declared)
                                     : QStringLiteral("page %1 ").arg(file.rendered);
        inWork.append(page + FileNamePart(file.source));
    }
    const QString line =
        QStringLiteral("[%1/%2] %3% %4 spent, about %5 left  %6")
            .arg(done)
            .arg(m_total)
            .arg(m_total > 0 ? done * 100 / m_total : 100)
            .arg(DurationText(elapsed), timeLeft(elapsed), inWork.join(QStringLiteral(", ")));
    // "\r" returns to the first column and "\033[K" erases to the end of the line; no newline, so
    // the next redraw overwrites it.
    std::fprintf(m_out, "\r\033[K%s", TerminalText(line).toLocal8Bit().constData());
    // Flushed because a line without a newline may otherwise stay in the stream's buffer.
    std::fflush(m_out);
}

void ProgressPrinter::started(const QString &source)
{
    // A new file starts with no pages, so it counts in timeLeft at perFile pages until
    // pagesRendered reports.
    m_inWork.append({source, 0, 0});
    redraw();
}

void ProgressPrinter::pagesRendered(const QString &source, int rendered, int declared)
{
    // Updates every entry for that source, not only the first.
    for (InWork &file : m_inWork) {
        if (file.source == source) {
            file.rendered = rendered;
            file.declared = declared;
        }
    }
    redraw();
}

void ProgressPrinter::finished(const FileOutcome &outcome)
{
    // Only the first entry with that source ends; a finished file that was never started is still
    // counted below but adds no pages.
    const auto ended = std::find_if(m_inWork.begin(), m_inWork.end(),
                                    [&outcome](const InWork &file) { return file.source == outcome.source; });
    if (ended != m_inWork.end()) {
        // Takes the larger of the outcome's pages and the pages seen in work, so the page total
        // never falls below what the estimate has already used.
        m_pagesDone += std::max(outcome.pages, ended->rendered);
        m_inWork.erase(ended);
    }
    if (outcome.sameInputAs >= 0)
        print(QStringLiteral("note: %1 is named more than once in the list: converted once")
                  .arg(outcome.source));
    // An empty result is a failure; without a reason of its own it shows "no result".
    if (outcome.result.isEmpty()) {
        ++m_failed;
        print(QStringLiteral("failed %1: %2")
                  .arg(outcome.source,
                       outcome.reason().isEmpty() ? QStringLiteral("no result") : outcome.reason()));
    } else {
        ++m_converted;
        // On a terminal a converted file gets no line, only the redrawn count; elsewhere, unless
        // quiet, one line, with the page count when there are several page results.
        if (!m_terminal && !m_quiet && outcome.pageResults.size() > 1)
            print(QStringLiteral("converted %1 -> %2 ... (%3 pages)")
                      .arg(outcome.source, outcome.result)
                      .arg(outcome.pageResults.size()));
        else if (!m_terminal && !m_quiet)
            print(QStringLiteral("converted %1 -> %2").arg(outcome.source, outcome.result));
        // Another input's TIFF from an earlier run is gone: as loud as a clash within the run.
        if (!outcome.otherInput.isEmpty()) {
            ++m_replacedOther;
            print(QStringLiteral("note: %1 held the TIFF of %2 from an earlier run; it now holds %3's")
                      .arg(outcome.pageResults.isEmpty() ? outcome.result : PageSetName(outcome.result),
                           outcome.otherInput, outcome.source));
        }
        // Counted silently here; it is told only in the summary.
        m_replacedUnknown += outcome.replacedUnknown ? 1 : 0;
        // A document that ended early is still converted, but an archive must hear of it.
        if (HasFewerPagesThanDeclared(outcome)) {
            // Counted and warned even when quiet or on a terminal.
            ++m_fewerPages;
            print(QStringLiteral("warning: ") +
                  FewerPagesText(outcome.source, *outcome.declaredPages, outcome.pages));
        }
    }
    redraw();
}

// "4 files of other kinds not taken: .eps 4; add them with -e".
QString OtherKindsLine(const QMap<QString, int> &otherKinds)
{
    int files = 0;
    QStringList kinds;
    // QMap iterates in key order, so the kinds come sorted by extension.
    for (auto kind = otherKinds.cbegin(); kind != otherKinds.cend(); ++kind) {
        files += kind.value();
        kinds.append(QStringLiteral("%1 %2")
                         .arg(kind.key().isEmpty() ? QStringLiteral("(no extension)") : kind.key())
                         .arg(kind.value()));
    }
    // A single file with no extension gives "1 file of other kinds not taken: (no extension) 1;
    // add them with -e".
    return QStringLiteral("%1 %2 of other kinds not taken: %3; add them with -e")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"), kinds.join(QStringLiteral(", ")));
}

void ProgressPrinter::summary(const QList<RepeatedResult> &repeated, bool interrupted,
                              const InputCounts &inputs)
{
    // Clears the status line so the summary does not mix with it.
    if (m_terminal && !m_quiet)
        std::fputs("\r\033[K", m_out);
    for (const RepeatedResult &result : repeated)
        print(QStringLiteral("note: %1 was written by %2; the last one's result stays")
                  .arg(result.result, result.sources.join(QStringLiteral(", then "))));
    if (interrupted)
        print(QStringLiteral("stopped: %1 of %2 files done").arg(m_converted + m_failed).arg(m_total));
    // Each part starts with ", " so the parts follow "not done" directly in the final line.
    QString notConverted;
    if (m_fewerPages > 0)
        notConverted += QStringLiteral(", %1 with fewer pages than declared").arg(m_fewerPages);
    if (inputs.skipped > 0)
        notConverted += QStringLiteral(", %1 skipped").arg(inputs.skipped);
    if (inputs.upToDate > 0)
        notConverted += QStringLiteral(", %1 up to date").arg(inputs.upToDate);
    if (m_replacedOther > 0)
        notConverted += QStringLiteral(", %1 replaced another input's TIFF").arg(m_replacedOther);
    if (m_replacedUnknown > 0)
        notConverted += QStringLiteral(", %1 replaced a TIFF without provenance").arg(m_replacedUnknown);
    if (inputs.leftOutByDesign > 0)
        notConverted += QStringLiteral(", %1 left out (names starting with ~)").arg(inputs.leftOutByDesign);
    if (inputs.ownResults > 0)
        notConverted += QStringLiteral(", %1 left out (TIFFs of this program)").arg(inputs.ownResults);
    if (!inputs.otherKinds.isEmpty() && !m_quiet)
        print(OtherKindsLine(inputs.otherKinds));
    // Quiet or not, the count is printed whenever anything did not convert cleanly.
    const bool allConverted = m_converted == m_total && m_failed == 0;
    // Quiet leaves the count out only when every file converted and nothing was skipped, repeated,
    // short of pages or replaced another input's TIFF; a replaced TIFF without provenance alone
    // does not bring it back.
    if (!m_quiet || interrupted || !allConverted || inputs.skipped > 0 || !repeated.isEmpty() ||
        m_fewerPages > 0 || m_replacedOther > 0)
        print(QStringLiteral("%1 converted, %2 failed, %3 not done%4, in %5")
                  .arg(m_converted)
                  .arg(m_failed)
                  .arg(m_total - m_converted - m_failed)
                  .arg(notConverted, DurationText(m_clock())));
    std::fflush(m_out);
}

} // namespace pelvorin
