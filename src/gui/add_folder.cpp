/*
 * Runs the Add All in Folder command: it asks for an extension, preset from the stored one, and
 * for a folder, starting from the last one chosen, saves both answers, then adds the matching
 * files below that folder under an hourglass pointer. Each step runs through one StatementTrap.
 */
#include "gui/add_folder.h"

#include "core/joblist/folder_import.h"
#include "core/joblist/folder_scan.h"
#include "core/report/app_identity.h"
#include "core/report/dialogs.h"
#include "core/report/error_report.h"
#include "core/settings/settings_store.h"
#include "gui/folder_picker.h"
#include "gui/pointer_values.h"

namespace pelvorin {

void AddAllFilesInFolder(Dialogs &dialogs, const SettingsStore &settings, JobListModel &jobs,
                         const ScanContext &scan, const std::function<void(int)> &setWindowPointer)
{
    FailureBoxes boxes(dialogs);
    StatementTrap trap(boxes,
                       ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("PushButton4_Click")));
    QString extension;
    trap.run(100, [&] {
        const QString preset = settings.GetSetting(Setting::Extension, QStringLiteral("ps"));
        extension =
            dialogs.inputText(QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for "
                                             "all txt files, doc for all doc files, etc.)"),
                              ApplicationTitle(), preset);
        if (!extension.isEmpty())
            settings.SaveSetting(Setting::Extension, extension);
    });
    // An empty answer ends the command; the extension is then neither saved nor used.
    if (extension.isEmpty())
        return;
    trap.run(104, [&] { settings.SaveSetting(Setting::Extension, extension); });

    QString lastFolder;
    QString chosen;
    trap.run(106, [&] {
        lastFolder = settings.GetSetting(Setting::LastFolder, QString());
        chosen = BrowseForFolder(dialogs, QStringLiteral("Please select folder:"), lastFolder);
    });
    // An empty folder choice ends here, leaving the stored last folder as it was.
    if (chosen.isEmpty())
        return;
    lastFolder = chosen;
    trap.run(334, [&] { settings.SaveSetting(Setting::LastFolder, lastFolder); });

    setWindowPointer(PointerValue::Hourglass);
    // Extension ps gives the pattern *.ps, and * gives *.*.
    AddFilesBelow(chosen, QStringLiteral("*.") + extension, jobs, scan, trap, 124);
    // The default pointer comes back only when the scan returns rather than throws.
    setWindowPointer(PointerValue::Default);
}

} // namespace pelvorin
