#pragma once

#include "core/convert/batch_conversion.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>

#include <cstdio>
#include <functional>

namespace pelvorin {

// Inputs that never reached a converter: named or found but unusable, and
// names a scan leaves out by design (starting with "~").
struct InputCounts {
    int skipped = 0;
    int leftOutByDesign = 0;
    int upToDate = 0;   // inputs whose TIFF records them as they are, not made again
    int ownResults = 0; // TIFFs of this program a scan found
    // Files a folder scan found and did not take, by extension (".eps", ".ps.gz", "": none).
    QMap<QString, int> otherKinds;
};

// What the command-line mode tells on standard error while it converts. On a
// terminal one line is redrawn in place (count, percent, time spent and left,
// the file in work); otherwise each file gets a line of its own that a log or
// a script can read. Failures are always shown; a summary ends the run.
class ProgressPrinter {
public:
    // `clock` gives the milliseconds since the start (a test's own; by default the real time).
    ProgressPrinter(int total, bool quiet, std::FILE *out = stderr, bool terminal = IsTerminal(stderr),
                    std::function<qint64()> clock = {});

    void started(const QString &source);
    // A file in work has `rendered` pages written, of `declared` (0: not known).
    void pagesRendered(const QString &source, int rendered, int declared);
    void finished(const FileOutcome &outcome);
    void summary(const QList<RepeatedResult> &repeated, bool interrupted, const InputCounts &inputs = {});

    int converted() const { return m_converted; }
    int failed() const { return m_failed; }
    // Results that took the place of another input's TIFF from an earlier run.
    int replacedOther() const { return m_replacedOther; }

    static bool IsTerminal(std::FILE *stream);

private:
    // A file at work and its pages so far.
    struct InWork {
        QString source;
        int rendered = 0;
        int declared = 0;
    };

    void print(const QString &line);
    void redraw();
    QString timeLeft(qint64 elapsed) const;

    int m_total;
    bool m_quiet;
    std::FILE *m_out;
    bool m_terminal;
    int m_converted = 0;
    int m_failed = 0;
    int m_replacedOther = 0;
    int m_replacedUnknown = 0;
    int m_fewerPages = 0;   // converted, with fewer pages than their documents declare
    QList<InWork> m_inWork; // in the order they started
    int m_pagesDone = 0;    // pages of the files that have ended
    QElapsedTimer m_started;
    std::function<qint64()> m_clock;
};

// Text as it may reach a terminal: control characters (a newline in a name,
// an escape sequence in a document's error line) shown as \n, \r, \t or
// \xHH, so that nothing can split, forge or retitle the lines.
QString TerminalText(const QString &text);

// "42 s", "3:05", "1:02:03": a duration as people read it.
QString DurationText(qint64 milliseconds);

} // namespace pelvorin
