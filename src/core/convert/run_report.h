#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelvorin {

// A source that gave no TIFF, with the reason where one is known.
struct FailedSource {
    QString path;
    QString reason;
};

// A result written by more than one source of the same run: it holds the
// last source's TIFF.
struct RepeatedResult {
    QString result;
    QStringList sources;
};

// A result that took the place of a TIFF made from another input in an
// earlier run.
struct ReplacedResult {
    QString result;
    QString earlierInput; // the file name that TIFF records
    QString source;       // this run's input
};

// A converted document whose result has fewer pages than it declares.
struct ShortDocument {
    QString path;
    int declared = 0;
    int rendered = 0;
};

// What a finished run tells the user: "Done." when every file gave its TIFF;
// otherwise also how many did not, which (the first 20) and why, any result
// that several sources wrote in turn, and documents that ended early.
struct RunSummary {
    int total = 0;     // files the run set out to convert
    int attempted = 0; // files it reached before a stop
    int upToDate = 0;  // files left out as their TIFF records them as they are
    QList<FailedSource> withoutResult;
    QList<RepeatedResult> repeated;
    QList<ShortDocument> fewerPages;
    QList<ReplacedResult> replaced;
    bool stoppedByUser = false;
};

inline constexpr int ReportedNameLimit = 20;

QString RunReportText(const RunSummary &summary);

// The form in which two result paths are compared: absolute and clean, with
// the links of its folders resolved.
QString ResultKey(const QString &result);

// The repeated results in the order of their first source in `sources`.
QList<RepeatedResult> InListOrder(QList<RepeatedResult> repeated, const QStringList &sources);

// Collects which sources wrote which result during one run.
class ResultLedger {
public:
    void record(const QString &result, const QString &source);
    QList<RepeatedResult> repeated() const;

private:
    QStringList m_results; // in order of first writing
    QHash<QString, QStringList> m_sources;
};

} // namespace pelvorin
