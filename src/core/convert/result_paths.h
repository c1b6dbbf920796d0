#pragma once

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
// Removes a result's partial results (a single TIFF or page files), left by
// an earlier failed run: a complete result replaces them.
void RemovePartialResults(const QString &resultPath);

// True when the input's TIFF (with page files, every page of the set) records
// that it was made from this input and from this content: a stopped run
// converted it already. Clocks do not count (they differ between machines);
// another input's TIFF is a clash to convert over, not a result, and a page
// set that lacks a page (a run stopped while it delivered them) is not done.
bool IsUpToDate(const QString &source, const OutputChoice &choice, bool pageFiles);

} // namespace pelvorin
