#include "core/paths.h"
#include "core/paths_platform.h"

#include "core/failure.h"

#include <QFile>
#include <QFileInfo>

namespace pelvorin {

bool IsQuotaExceeded(int)
{
    return false;
}

void OpenRegularSource(QFile &in, const QString &source)
{
    in.setFileName(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(source))
            throw Failure(QStringLiteral("File not found: %1").arg(source), ErrorNumber::FileNotFound);
        throw Failure(QStringLiteral("Permission denied: %1").arg(source), ErrorNumber::PermissionDenied);
    }
}

// Gives the finished copy the permissions (and, where allowed, the owner) it
// should have at its final name.
void SetFinalAccess(QFileDevice &out, const QFileInfo &, const CopyOptions &)
{
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                       QFileDevice::WriteUser);
}

} // namespace pelvorin
