#pragma once

#include <QString>

namespace pelvorin {

class Dialogs;

// Asks the user for an existing folder. The start folder is preselected when it
// exists. Returns the full native path (a root keeps its trailing separator,
// other folders have none), or the empty string when the user cancels.
QString BrowseForFolder(Dialogs &dialogs, const QString &caption, const QString &startFolder);

} // namespace pelvorin
