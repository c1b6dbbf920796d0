#pragma once

#include <functional>

namespace pelvorin {

class Dialogs;
class JobListModel;
class SettingsStore;
struct ScanContext;

// "Add All PS File(s) In Folder": asks for an extension and a folder, then adds
// every matching file in that folder and all folders below it. The window's
// pointer (through `setWindowPointer`) shows the hourglass while it scans.
void AddAllFilesInFolder(Dialogs &dialogs, const SettingsStore &settings, JobListModel &jobs,
                         const ScanContext &scan, const std::function<void(int)> &setWindowPointer);

} // namespace pelvorin
