#include "core/joblist/folder_import.h"

#include "core/files/paths.h"
#include "core/joblist/folder_scan.h"
#include "core/joblist/job_list_model.h"
#include "core/report/error_report.h"

#include <QDir>
#include <QHash>

namespace pelvorin {

namespace {

// Keeps each listing the scan makes until the import lists that folder's
// files, so that every folder is read from the disk once.
class RememberingLister : public FolderLister {
public:
    explicit RememberingLister(const FolderLister &lister) : m_lister(lister) {}
    QList<FolderEntry> list(const QString &folder) const override
    {
        if (const auto found = m_listings.find(folder); found != m_listings.end()) {
            QList<FolderEntry> entries = std::move(*found);
            m_listings.erase(found);
            return entries;
        }
        QList<FolderEntry> entries = m_lister.list(folder);
        m_listings.insert(folder, entries);
        return entries;
    }

private:
    const FolderLister &m_lister;
    mutable QHash<QString, QList<FolderEntry>> m_listings;
};

// Adds the files of every folder in the list that pass the import's screen:
// not a "~" name, an existing file. A folder
// that cannot be listed is reported at `listLine` and skipped.
void AddFilesOfFolders(const QStringList &folders, const QString &pattern, JobListModel &jobs,
                       const ScanContext &scan, StatementTrap &trap, int listLine)
{
    const QChar separator = NativeSeparator();
    for (const QString &entry : folders) {
        // A large import keeps the window live while it adds, as while it scans.
        scan.serveWindow();
        if (scan.stopped())
            return;
        const QString folder = entry.chopped(1);
        FileNameArray names;
        if (!trap.run(listLine,
                      [&] { names = ListFilesInFolder(folder, pattern, scan.lister, scan.leftOut); }))
            continue;
        for (int i = 1; i <= names.upperBound(); ++i) {
            const QString &name = names.at(i);
            if (name.startsWith(QLatin1Char('~'))) {
                scan.report(folder + separator + name, LeftOut::Reason::TildeName);
                continue;
            }
            const QString path = folder + separator + name;
            // The listing has just confirmed the file.
            trap.run(listLine + 10, [&] { jobs.AddJob(CollapseBackslashes(path, separator)); });
        }
    }
}

} // namespace

void AddFilesBelow(const QString &folder, const QString &pattern, JobListModel &jobs, const ScanContext &scan,
                   StatementTrap &trap, int listLine)
{
    const RememberingLister lister(scan.lister);
    const ScanContext once{scan.failures, lister, scan.yield, scan.cancelled, scan.leftOut};
    QStringList folders = {folder + NativeSeparator()};
    trap.run(listLine - 6, [&] { AddSubfolders(folders, true, once); });
    AddFilesOfFolders(folders, pattern, jobs, once, trap, listLine);
}

void AddDroppedPaths(const QStringList &paths, JobListModel &jobs, const ScanContext &scan)
{
    // The drop has no report of its own; failures from below are shown as the
    // trapped procedures show theirs, and the drop goes on.
    StatementTrap trap(scan.failures,
                       ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("ListView1_OLEDragDrop")));
    for (const QString &path : paths) {
        if (scan.stopped())
            return;
        bool isFolder = false;
        trap.run(100, [&] { isFolder = IsFolder(path) && (AttributeValue(path) & Attribute::Directory); });
        if (!isFolder) {
            if (!IsSpecialFile(path))
                jobs.AddJob(path);
            continue;
        }
        AddFilesBelow(path, QStringLiteral("*.*"), jobs, scan, trap, 110);
    }
}

void AddFilesBelowFolder(const QString &folder, const QString &pattern, JobListModel &jobs,
                         const ScanContext &scan)
{
    StatementTrap trap(scan.failures,
                       ProcedureLocation(QStringLiteral("AddFolder"), QStringLiteral("AddFilesBelowFolder")));
    AddFilesBelow(folder, pattern, jobs, scan, trap, 110);
}

QStringList LocalPathsFromUrls(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

} // namespace pelvorin
