/*
 * Asks for a folder, starting from the given one only when it exists. Returns an absolute, cleaned
 * path with native separators, or an empty string when cancelled or not a folder.
 */
#include "platform/folder_picker.h"

#include "platform/dialogs.h"
#include "platform/paths.h"

#include <QDir>

QString BrowseForFolder(Dialogs &dialogs, const QString &caption, const QString &startFolder)
{
    const QString start = IsFolder(startFolder) ? startFolder : QString();
    const QString chosen = dialogs.chooseFolder(caption, start);
    if (chosen.isEmpty() || !IsFolder(chosen))
        return {};
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(chosen).absolutePath()));
}
