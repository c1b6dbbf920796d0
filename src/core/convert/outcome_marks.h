#pragma once

#include "core/convert/batch_conversion.h"
#include "core/joblist/job_mark.h"

#include <QList>

namespace pelvorin {

// The mark of a file the run finished: converted, failed with its reason, or
// converted with a note (it replaced another input's TIFF of an earlier run,
// or the document gave fewer pages than it declares).
JobMark MarkOf(const FileOutcome &outcome);

// The mark of a file whose TIFF a later file of the same run wrote again.
JobMark OverwrittenMark(const QString &result, const QString &laterSource);
JobMark UpToDateMark(const QString &result);
// The mark of a file left out because a later file of the list writes its
// TIFF and that later file's TIFF is up to date.
JobMark HeldByLaterFileMark(const QString &result, const QString &laterSource);
JobMark NotReachedMark();
JobMark NoWorkFolderMark();

// Of the finished outcomes that wrote one TIFF, every one but the last in
// list order lost it to a later file: for each, the later file that holds it.
struct OverwrittenResult {
    int index = 0; // the outcome's index in the run's list
    QString result;
    QString laterSource;
};
QList<OverwrittenResult> OverwrittenResults(const QList<FileOutcome> &finished);

} // namespace pelvorin
