/*
 * Names, claims, fills and releases the folder a converter runs in. The lease constructor tries
 * the preferred folder, then the private per-user base, then a freshly made private base.
 * claimFirstFree takes the first name whose lock file it can hold and whose folder ClaimWorkFolder
 * reports as ours. The lock is kept for the lease's lifetime and is dropped only after the folder
 * is removed. fill must follow construction, and WorkRoomShortage checks disk room on its own.
 */
#include "core/convert/work_folder.h"

#include "core/base/failure.h"
#include "core/files/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cerrno>
#include <cstdlib>

#include "core/platform/work_folder_platform.h"

namespace pelvorin {

QString WorkFolderFor(const QString &tempVariable, QChar separator)
{
    // Example: TEMP "/tmp" gives "/tmp/ps". A relative TEMP is made absolute only when the
    // separator asked for is the platform's own.
    QString base = tempVariable.isEmpty() ? QDir::toNativeSeparators(PrivateTempBase()) : tempVariable;
    // A relative TEMP would be read against whatever folder the converter runs in.
    if (separator == QDir::separator() && QDir::isRelativePath(base))
        base = QDir::toNativeSeparators(QDir::current().absoluteFilePath(base));
    return CollapseBackslashes(base + separator + QStringLiteral("ps"), separator);
}

WorkFolderLease::WorkFolderLease(const QString &preferredFolder)
{
    const QString name = QFileInfo(preferredFolder).fileName();
    const QString parent = QFileInfo(preferredFolder).absolutePath();
    const QString privateBase = PrivateTempBase();
    QLockFile::LockError lastError = QLockFile::NoError;
    // When the preferred folder already lies in the private base, this branch is skipped and that
    // base is tried directly below.
    if (QDir::cleanPath(parent) != QDir::cleanPath(privateBase)) {
        if (!QFileInfo(parent).isDir())
            throw Failure(QStringLiteral("Path not found: the temporary folder %1 (TEMP) does not exist")
                              .arg(QDir::toNativeSeparators(parent)),
                          ErrorNumber::PathNotFound);
        // A TEMP where another user could swap the work folder for a link
        // between two uses is not used at all; nor one where every name is taken.
        if (IsSafeFolderChain(parent) && claimFirstFree(preferredFolder, lastError))
            return;
    }
    bool privateBaseUsable = true;
    try {
        // The private base's parent is created first so that EnsurePrivateFolder has somewhere to
        // make it.
        QDir().mkpath(QFileInfo(privateBase).path());
        EnsurePrivateFolder(privateBase);
    } catch (const Failure &) {
        privateBaseUsable = false; // someone else holds the usual name
    }
    if (privateBaseUsable && claimFirstFree(privateBase + QLatin1Char('/') + name, lastError))
        return;
    // A fresh private folder of a name nobody can have taken.
    m_temporaryBase = MakeFreshPrivateBase();
    if (!m_temporaryBase.isEmpty()) {
        if (claimFirstFree(m_temporaryBase + QLatin1Char('/') + name, lastError))
            return;
        // An unused fresh base is removed before the failure is thrown.
        QDir().rmdir(m_temporaryBase);
    }
    // lastError holds the lock error of the last name tried on any path. A permission error is
    // reported as such; anything else becomes "no free work folder".
    if (lastError == QLockFile::PermissionError)
        throw Failure(QStringLiteral("Permission denied: %1").arg(preferredFolder + QStringLiteral(".lock")),
                      ErrorNumber::PermissionDenied);
    throw Failure(
        QStringLiteral("Path/file access error: no free work folder beside %1").arg(preferredFolder),
        ErrorNumber::PathFileAccessError);
}

bool WorkFolderLease::claimFirstFree(const QString &preferred, QLockFile::LockError &lastError)
{
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        // Candidate names run preferred, preferred-2, preferred-3, up to preferred-1000.
        const QString candidate = attempt == 1 ? preferred : preferred + QStringLiteral("-%1").arg(attempt);
        auto lock = std::make_unique<QLockFile>(candidate + QStringLiteral(".lock"));
        // A stale lock time of 0 means another process's lock is never taken over as stale, and
        // tryLock(0) fails at once instead of waiting.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            lastError = lock->error();
            continue;
        }
        Claim claim = ClaimWorkFolder(candidate);
        // A stale folder is removed and claimed once more. Any result other than Ours moves on to
        // the next name, and the lock is released with its unique_ptr.
        if (claim == Claim::Stale) {
            RemoveFolderTree(candidate);
            claim = ClaimWorkFolder(candidate);
        }
        if (claim != Claim::Ours)
            continue;
        m_folder = candidate;
        m_lock = std::move(lock);
        return true;
    }
    return false;
}

WorkFolderLease::~WorkFolderLease()
{
    // The folder is removed while the lock is still held, so no other copy can claim the name
    // during removal.
    removeFolder();
    m_lock.reset(); // unlocking removes the lock file
    if (!m_temporaryBase.isEmpty())
        QDir().rmdir(m_temporaryBase);
}

void WorkFolderLease::fill(const QString &psFolder, const QByteArray &settings) const
{
    CopyOptions ownerOnly;
    ownerOnly.ownerOnly = true;
    // Every copied file is restricted to the owner, as the folder itself is private.
    CopyFolderTree(psFolder, m_folder, ownerOnly);
    if (settings.isEmpty())
        return;
    // The run's settings replace any copied file of that name; Truncate drops its old content.
    const QString conf = m_folder + QStringLiteral("/garrowyn.conf");
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(settings) != settings.size())
        throw Failure(QStringLiteral("Path/file access error: %1").arg(conf),
                      ErrorNumber::PathFileAccessError);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

std::unique_ptr<WorkFolderLease> LeaseWorkFolderFor(const RunConfiguration &run)
{
    // Construction throws when no folder can be claimed. If fill then throws, the lease is
    // destroyed and its folder removed.
    auto lease = std::make_unique<WorkFolderLease>(run.workFolder);
    lease->fill(run.psFolder, run.converterSettings);
    return lease;
}

std::optional<QString> WorkRoomShortage(const QString &folder)
{
    QString existing = QFileInfo(folder).absoluteFilePath();
    // Climbs to the nearest existing ancestor and stops at the root, where path() returns the same
    // string.
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).path())
        existing = QFileInfo(existing).path();
    const QStorageInfo disk(existing);
    const qint64 available = disk.bytesAvailable();
    // An invalid disk or a negative count is not treated as a shortage. With the 1 MiB minimum,
    // 512 KiB free produces a message naming 512 KiB.
    if (!disk.isValid() || available < 0 || available >= MinimumWorkRoomMiB * 1024 * 1024)
        return std::nullopt;
    return QStringLiteral("the machine has no room to convert: %1 KiB free on the disk of %2, a converter "
                          "needs %3 MiB")
        .arg(available / 1024)
        .arg(existing)
        .arg(MinimumWorkRoomMiB);
}

void WorkFolderLease::removeFolder()
{
    RemoveFolderTree(m_folder);
}

} // namespace pelvorin
