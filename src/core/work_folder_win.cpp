/*
 * The Windows answers for the work folder: plain Qt calls in the system's temporary folder, with
 * no ownership or permission checks and no fresh fallback base.
 */
#include "core/work_folder.h"
#include "core/work_folder_platform.h"

#include "core/failure.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelvorin {

Claim ClaimWorkFolder(const QString &folder)
{
    // The marker is the only sign that a folder here is ours; without it nothing is removed.
    if (QFileInfo::exists(folder)) {
        if (!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(WorkFolderMarker)))
            return Claim::Foreign;
        RemoveFolderTree(folder);
    }
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
    QFile marker(folder + QLatin1Char('/') + QLatin1String(WorkFolderMarker));
    // NewOnly fails when the marker already exists, so two runs racing on one name cannot both
    // claim it.
    if (!marker.open(QIODevice::NewOnly))
        return Claim::Foreign;
    return Claim::Ours;
}

bool IsSafeFolderChain(const QString &)
{
    return true;
}

QString PrivateTempBase()
{
    return QDir::tempPath() + QStringLiteral("/pelvorin");
}

void EnsurePrivateFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
}

QString MakeFreshPrivateBase()
{
    // Without other users' folders beside ours there is no squatted base to avoid.
    return {};
}

} // namespace pelvorin
