/*
 * Keeps the save options in the settings store as the user changes them: either radio button, the
 * output folder box, and the "..." folder picker, which fills that box. Each handler runs its
 * steps through a StatementTrap named after the handler, so a refused write is reported.
 */
#include "app/form1.h"
#include "platform/error_report.h"
#include "platform/folder_picker.h"
#include "platform/paths.h"

#include <QFrame>
#include <QLineEdit>
#include <QRadioButton>

void Form1::Option_Click(QRadioButton *clicked)
{
    // A refused settings write is reported, and the choice on screen stays.
    const QString name =
        clicked == m_option1 ? QStringLiteral("Option1_Click") : QStringLiteral("Option2_Click");
    // The procedure name follows the clicked button, so a report names Option1_Click or
    // Option2_Click.
    StatementTrap trap(m_dialogs, ProcedureLocation(QStringLiteral("Form1"), name));
    // Both buttons are saved on each click, since selecting one clears the other.
    trap.run(100,
             [&] { m_settings.SaveSetting(QStringLiteral("Option1"), BoolText(m_option1->isChecked())); });
    trap.run(102,
             [&] { m_settings.SaveSetting(QStringLiteral("Option2"), BoolText(m_option2->isChecked())); });
    trap.run(104, [&] { m_frame4->setEnabled(m_option1->isChecked()); });
}

void Form1::Text1_Change(const QString &text)
{
    StatementTrap trap(m_dialogs, ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("Text1_Change")));
    // Runs on every edit, also when Form_Load or PushButton7_Click sets the text.
    trap.run(100, [&] { m_settings.SaveSetting(QStringLiteral("Output Folder"), text); });
}

void Form1::PushButton7_Click()
{
    StatementTrap trap(m_dialogs,
                       ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("PushButton7_Click")));
    QString chosen;
    trap.run(100, [&] {
        m_dotButtonFolder = m_settings.GetSetting(QStringLiteral("LastFolderDot"), QString());
        chosen = BrowseForFolder(m_dialogs, QStringLiteral("Please select folder:"), m_dotButtonFolder);
    });
    // An empty choice ends the handler before anything is saved or the box changes.
    if (trap.testBeforeExit(102, [&] { return chosen.isEmpty(); }))
        return;
    bool endsInSeparator = false;
    trap.run(104, [&] { m_dotButtonFolder = chosen; });
    trap.run(104, [&] { m_settings.SaveSetting(QStringLiteral("LastFolderDot"), chosen); });
    trap.run(104, [&] { endsInSeparator = chosen.endsWith(NativeSeparator()); });
    // A separator is added only when missing: "/home/a" becomes "/home/a/", "/home/a/" stays.
    if (!endsInSeparator)
        trap.run(106, [&] { m_text1->setText(chosen + NativeSeparator()); });
    else
        trap.run(108, [&] { m_text1->setText(chosen); });
}
