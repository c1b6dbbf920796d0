/*
 * Wraps the folder dialog so that only an existing folder comes back, cleaned, absolute and with
 * native separators.
 */
#include "gui/folder_picker.h"

#include "core/files/paths.h"
#include "core/report/dialogs.h"

#include <QDir>

namespace pelvorin {

QString BrowseForFolder(Dialogs &dialogs, const QString &caption, const QString &startFolder)
{
    const QString start = IsFolder(startFolder) ? startFolder : QString();
    const QString chosen = dialogs.chooseFolder(caption, start);
    // A chosen path that is not a folder counts as cancelled.
    if (chosen.isEmpty() || !IsFolder(chosen))
        return {};
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(chosen).absolutePath()));
}

} // namespace pelvorin
