/*
 * Handles the save-option controls, each under a StatementTrap named after its click or change
 * handler. Option clicks and edits of the folder box write settings at once. The browse button
 * starts from the last browsed folder and puts the choice into the box, whose change then saves it
 * too.
 */
#include "core/files/paths.h"
#include "core/report/error_report.h"
#include "gui/folder_picker.h"
#include "gui/form1.h"

#include <QFrame>
#include <QLineEdit>
#include <QRadioButton>

namespace pelvorin {

void Form1::saveOptionClicked(QRadioButton *clicked)
{
    // A refused settings write is reported, and the choice on screen stays.
    const QString name =
        clicked == m_toFolderOption ? QStringLiteral("Option1_Click") : QStringLiteral("Option2_Click");
    StatementTrap trap(m_failureBoxes, ProcedureLocation(QStringLiteral("Form1"), name));
    // Both states are written because checking one button clears the other: clicking Option2
    // stores SaveToFolder 0 and SaveBesideSource 1.
    trap.run(100,
             [&] { m_settings.SaveSetting(Setting::SaveToFolder, BoolText(m_toFolderOption->isChecked())); });
    trap.run(102, [&] {
        m_settings.SaveSetting(Setting::SaveBesideSource, BoolText(m_besideSourceOption->isChecked()));
    });
    trap.run(104, [&] { m_outputFolderFrame->setEnabled(m_toFolderOption->isChecked()); });
}

void Form1::outputFolderEdited(const QString &text)
{
    StatementTrap trap(m_failureBoxes,
                       ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("Text1_Change")));
    trap.run(100, [&] { m_settings.SaveSetting(Setting::OutputFolder, text); });
}

void Form1::browseForOutputFolder()
{
    StatementTrap trap(m_failureBoxes,
                       ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("PushButton7_Click")));
    QString chosen;
    trap.run(100, [&] {
        // An empty or vanished last folder opens the dialog with nothing preselected.
        m_dotButtonFolder = m_settings.GetSetting(Setting::LastOutputFolder, QString());
        chosen = BrowseForFolder(m_dialogs, QStringLiteral("Please select folder:"), m_dotButtonFolder);
    });
    // A cancel, or a failure at step 100, leaves the settings and the box as they were.
    if (chosen.isEmpty())
        return;
    m_dotButtonFolder = chosen;
    trap.run(104, [&] { m_settings.SaveSetting(Setting::LastOutputFolder, chosen); });
    if (!chosen.endsWith(NativeSeparator()))
        trap.run(106, [&] { m_outputFolderEdit->setText(chosen + NativeSeparator()); });
    else
        trap.run(108, [&] { m_outputFolderEdit->setText(chosen); });
}

} // namespace pelvorin
