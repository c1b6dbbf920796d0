#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class Dialogs;
class JobListModel;
class SettingsStore;
struct ScanContext;

// "Add All PS File(s) In Folder": asks for an extension and a folder, then adds
// every matching file in that folder and all folders below it. The window's
// pointer (through `setWindowPointer`) shows the hourglass while it scans.
void AddAllFilesInFolder(Dialogs &dialogs, const SettingsStore &settings, JobListModel &jobs,
                         const ScanContext &scan, const std::function<void(int)> &setWindowPointer);

// A drop on the job list: files are added as dropped, folders with every file
// below them (names starting with "~" and hidden archive files left out).
void AddDroppedPaths(const QStringList &paths, JobListModel &jobs, const ScanContext &scan);

// Adds the files that match the pattern in a folder and every folder below it,
// as an import does; failures are reported through the scan's dialogs.
void AddFilesBelowFolder(const QString &folder, const QString &pattern, JobListModel &jobs,
                         const ScanContext &scan);

// The local files of dragged URLs, in their order; other URLs are left out.
QStringList LocalPathsFromUrls(const QList<QUrl> &urls);
