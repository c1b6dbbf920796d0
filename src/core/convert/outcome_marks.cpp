/*
 * Turns a finished file's outcome into the mark and note a run shows for it, and finds TIFFs that
 * more than one input of the list wrote. MarkOf takes the first case that applies: no result means
 * failed, then replacing another input's TIFF, then fewer pages than declared, else plainly
 * converted. The other marks are fixed texts for files that were not converted. OverwrittenResults
 * groups outcomes by the key ResultKey gives each result, so that a later writer's source can be
 * named on every earlier one.
 */
#include "core/convert/outcome_marks.h"

#include "core/convert/run_report.h"

#include <QDir>
#include <QHash>

#include <algorithm>

namespace pelvorin {

namespace {

QString Shown(const QString &path)
{
    // Paths in notes use the platform's own separators, so backslashes on Windows.
    return QDir::toNativeSeparators(path);
}

QString ConvertedNote(const FileOutcome &outcome)
{
    // With more than one page file the note counts them and shows outcome.result after "the
    // first"; one page file or a single TIFF gets the one-line form.
    if (outcome.pageResults.size() > 1)
        return QStringLiteral("Converted: %1 page files, the first %2")
            .arg(outcome.pageResults.size())
            .arg(Shown(outcome.result));
    return QStringLiteral("Converted: %1").arg(Shown(outcome.result));
}

} // namespace

JobMark MarkOf(const FileOutcome &outcome)
{
    // An empty result means failure whatever else the outcome holds; an empty reason falls back to
    // a generic text.
    if (outcome.result.isEmpty()) {
        const QString reason =
            outcome.reason().isEmpty() ? QStringLiteral("the converter gave no TIFF") : outcome.reason();
        return {JobMarkKind::Failed, QStringLiteral("failed"), QStringLiteral("Failed: %1").arg(reason)};
    }
    QString converted = ConvertedNote(outcome);
    // This line is appended before the case is chosen, so it also appears under both warnings
    // below.
    if (outcome.sameInputAs >= 0)
        converted += QStringLiteral("\nThis file is named more than once in the list: converted once.");
    // The order of checks matters: a file that both replaced another input's TIFF and lacks pages
    // gets only the replacement warning.
    if (!outcome.otherInput.isEmpty())
        return {
            JobMarkKind::Warning, QStringLiteral("converted, replaced the TIFF of another file"),
            converted +
                QStringLiteral("\nIt replaced the TIFF of %1 from an earlier run.").arg(outcome.otherInput)};
    // The note gives declared then rendered, e.g. "declares 50 pages; 4 were rendered".
    if (HasFewerPagesThanDeclared(outcome))
        return {JobMarkKind::Warning, QStringLiteral("converted, pages missing"),
                converted + QStringLiteral("\nThe document declares %1 pages; %2 were rendered.")
                                .arg(*outcome.declaredPages)
                                .arg(outcome.pages)};
    return {JobMarkKind::Converted, QStringLiteral("converted"), converted};
}

JobMark OverwrittenMark(const QString &result, const QString &laterSource)
{
    return {JobMarkKind::Warning, QStringLiteral("converted, TIFF written again by a later file"),
            QStringLiteral("Converted, but a later file of the list wrote the same TIFF again: %1\nIt now "
                           "holds the result of %2.")
                .arg(Shown(result), Shown(laterSource))};
}

JobMark UpToDateMark(const QString &result)
{
    return {JobMarkKind::UpToDate, QStringLiteral("up to date"),
            QStringLiteral("Up to date: %1 was made from this file as it is now; not converted again.")
                .arg(Shown(result))};
}

JobMark HeldByLaterFileMark(const QString &result, const QString &laterSource)
{
    return {JobMarkKind::Warning, QStringLiteral("not converted, TIFF held by a later file"),
            QStringLiteral("Not converted again: a later file of the list writes the same TIFF, %1, and it "
                           "holds that file's up-to-date result: %2")
                .arg(Shown(result), Shown(laterSource))};
}

JobMark NotReachedMark()
{
    return {JobMarkKind::NotConverted, QStringLiteral("not converted"),
            QStringLiteral("Not converted: the run was stopped before this file.")};
}

JobMark NoWorkFolderMark()
{
    return {JobMarkKind::Failed, QStringLiteral("failed"),
            QStringLiteral("Failed: the converter's work folder could not be prepared.")};
}

QList<OverwrittenResult> OverwrittenResults(const QList<FileOutcome> &finished)
{
    QHash<QString, QList<const FileOutcome *>> byResult;
    for (const FileOutcome &outcome : finished) {
        // An input named again shares its first naming's result: it wrote nothing over it.
        if (!outcome.result.isEmpty() && outcome.sameInputAs < 0)
            byResult[ResultKey(outcome.result)].append(&outcome);
    }
    QList<OverwrittenResult> overwritten;
    // `auto` copies each list, so sorting leaves the hash untouched.
    for (auto writers : std::as_const(byResult)) {
        // Inputs of one TIFF are converted in list order: the last one holds it.
        std::sort(writers.begin(), writers.end(),
                  [](const FileOutcome *a, const FileOutcome *b) { return a->index < b->index; });
        // Every writer but the last is reported, each with the last writer's source: for inputs at
        // indices 2, 5 and 9 sharing one TIFF, entries for 2 and 5 both name input 9's source.
        for (qsizetype i = 0; i + 1 < writers.size(); ++i)
            overwritten.append({writers.at(i)->index, writers.at(i)->result, writers.last()->source});
    }
    // Entries follow QHash iteration order, so their order across different TIFFs is unspecified.
    return overwritten;
}

} // namespace pelvorin
