#pragma once

#include <QByteArray>
#include <QString>

namespace pelvorin {

// Where results go, as the output controls say at the moment a result is found.
struct OutputChoice {
    bool saveToFolder = false;     // "Save results to this folder:"
    bool saveBesideSource = false; // "Save results in folder of original file"
    QString folderText;            // the output folder as typed
};

// The result's path: the source's name with its last extension replaced by
// ".tif", in the output folder or beside the source. Empty when neither option
// is selected.
QString ResultPathFor(const QString &sourcePath, const OutputChoice &choice);

// The result of page `page` (from 1) when each page gets a TIFF of its own:
// report.tif gives report-0001.tif, report-0002.tif, ...
QString PageResultPath(const QString &resultPath, int page);

// Where a failed document's complete pages go: report.tif gives report.partial.tif.
QString PartialResultPath(const QString &resultPath);
// Removes the partial results (a single TIFF or page files) that an earlier
// failed run of the input with this path digest left beside its result: a
// complete result replaces them. A file there that records another input (its
// TIFF, named like a partial result) or none is left alone.
void RemovePartialResults(const QString &resultPath, const QByteArray &pathDigest);

// How a page set is named to the user, from any of its pages:
// report-0001.tif gives report-*.tif.
QString PageSetName(const QString &pagePath);

// What a result must record to be up to date for a run: one TIFF or a page
// set, made with the run's output choices (RunConfiguration::resultChoices).
struct UpToDateRule {
    bool pageFiles = false;
    QByteArray choices;
};

// True when the input's TIFF (with page files, every page of the set) records
// that it was made from this input, from this content and with these
// choices, and holds every page it records: a stopped run converted it
// already. Clocks do not count (they differ between machines); another
// input's TIFF is a clash to convert over, not a result, and a TIFF or page
// set that lacks a page (a partial copy, a run stopped while it delivered
// them) is not done.
bool IsUpToDate(const QString &source, const OutputChoice &choice, const UpToDateRule &rule);

} // namespace pelvorin
