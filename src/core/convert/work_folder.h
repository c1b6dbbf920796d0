#pragma once

#include <QLockFile>
#include <QString>

#include "core/platform/work_folder_platform.h"
#include "core/settings/run_configuration.h"

#include <memory>
#include <optional>

namespace pelvorin {

// The work folder named at start-up: TEMP followed by "ps" (a relative TEMP is
// taken from the current folder). Without TEMP (the usual case on Linux) the
// base is a private per-user folder instead of a shared or root-level one.
QString WorkFolderFor(const QString &tempVariable, QChar separator = QLatin1Char('/'));
// Holds a work folder for one conversion run. The folder is created by the
// lease itself (private, never through a symbolic link) and removed with it.
// Running copies of the program never share one, and a folder at that name
// that is not the program's own is left alone: the next free "<folder>-2",
// "<folder>-3", ... is used instead. When the preferred folder's parent is
// not safe (another user could swap the work folder) or every name there is
// taken, the private base is used, and failing that a fresh private folder.
class WorkFolderLease {
public:
    explicit WorkFolderLease(const QString &preferredFolder);
    ~WorkFolderLease();
    WorkFolderLease(const WorkFolderLease &) = delete;
    WorkFolderLease &operator=(const WorkFolderLease &) = delete;

    const QString &folder() const { return m_folder; }
    // Fills the fresh folder for a converter: a copy of the converter's folder,
    // with the run's own settings file in place of the one beside the program
    // when given. Throws Failure when a copy fails.
    void fill(const QString &psFolder, const QByteArray &settings) const;
    // Removes the folder with everything in it; the lease stays held.
    void removeFolder();

private:
    bool claimFirstFree(const QString &preferred, QLockFile::LockError &lastError);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QString m_temporaryBase; // a private base made for this lease alone
};

// A work folder leased and filled for one of the run's converters. Throws
// Failure when neither can be done.
std::unique_ptr<WorkFolderLease> LeaseWorkFolderFor(const RunConfiguration &run);

// The room a converter needs on its work folder's disk besides its own files:
// with less, not even a small document's copy and TIFF fit, and every file of
// a run would fail for the machine's sake.
inline constexpr qint64 MinimumWorkRoomMiB = 1;
// Why the disk of `folder` (or of the nearest folder above it that exists)
// has no room for a converter; nothing when it has.
std::optional<QString> WorkRoomShortage(const QString &folder);

} // namespace pelvorin
