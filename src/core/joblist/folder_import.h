#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace pelvorin {

class JobListModel;
class StatementTrap;
struct ScanContext;

// A drop on the job list: files are added as dropped, folders with every file
// below them (names starting with "~" left out).
void AddDroppedPaths(const QStringList &paths, JobListModel &jobs, const ScanContext &scan);

// Adds the files that match the pattern in a folder and every folder below it,
// as an import does; failures are reported through the scan's dialogs.
void AddFilesBelowFolder(const QString &folder, const QString &pattern, JobListModel &jobs,
                         const ScanContext &scan);

// Scans a folder and adds its files and those of every folder below it. The
// trap numbers the listing of a folder `listLine`, and the statements around it
// by their distance from it, as the calling procedure numbers them.
void AddFilesBelow(const QString &folder, const QString &pattern, JobListModel &jobs, const ScanContext &scan,
                   StatementTrap &trap, int listLine);

// The local files of dragged URLs, in their order; other URLs are left out.
QStringList LocalPathsFromUrls(const QList<QUrl> &urls);

} // namespace pelvorin
