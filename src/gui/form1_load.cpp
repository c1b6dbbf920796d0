/*
 * Runs the window's start-up steps: skin, hand pointer, home page chance, sample record, titles,
 * list header, output choices from the settings and the work folder. Each step runs under a
 * Form_Load StatementTrap with its own number, which names that step when a failure is reported.
 */
#include "core/base/failure.h"
#include "core/convert/work_folder.h"
#include "core/files/paths.h"
#include "core/joblist/job_list_model.h"
#include "core/report/app_identity.h"
#include "core/report/error_report.h"
#include "gui/app_icon.h"
#include "gui/cursor_file.h"
#include "gui/form1.h"
#include "gui/job_list_view.h"
#include "gui/sample_files.h"
#include "gui/skin.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QRadioButton>

namespace pelvorin {

void Form1::load()
{
    StatementTrap trap(m_failureBoxes,
                       ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("Form_Load")));
    trap.run(100, [&] { ApplySkin(*this, m_applicationFolder); });
    const QString handFile = m_applicationFolder + QStringLiteral("/HAND-M.CUR");
    // The hand file is optional: without it the hand pointer is the standard pointing hand, and a
    // file that loads as no cursor is raised as failure 481.
    if (trap.test(102, [&] { return PathExists(handFile); })) {
        trap.run(104, [&] {
            m_handCursor = LoadCursorFile(handFile);
            if (!m_handCursor)
                throw Failure(QStringLiteral("Invalid picture"), 481);
        });
    }
    trap.run(106, [&] { OpenHomePageByChance(m_dialogs, m_homePageDraw, m_homePage); });
    // Steps 108 and 128 record the sample files only while no record is stored, so the second runs
    // only when the first left none.
    if (trap.test(108, [&] { return m_settings.GetSetting(Setting::SampleRecord, QString()).isEmpty(); }))
        trap.run(108, [&] { RecordSampleFiles(m_settings, m_applicationFolder, eventPass()); });
    if (trap.test(128, [&] { return m_settings.GetSetting(Setting::SampleRecord, QString()).isEmpty(); }))
        trap.run(128, [&] { RecordSampleFiles(m_settings, m_applicationFolder, eventPass()); });
    setWindowTitle(ProductName);
    setWindowIcon(ApplicationIcon());
    SetApplicationTitle();
    trap.run(132, [&] { m_jobs->setHeaderText(QStringLiteral("PS File(s)")); });
    // 7000 twips at 15 per pixel make a first column of 467 pixels.
    trap.run(134, [&] { m_jobListView->header()->resizeSection(0, qRound(7000 / 15.0)); });
    trap.run(136, [&] {
        const QString desktop = GetDesktopFolder();
        m_outputFolderEdit->setText(m_settings.GetSetting(Setting::OutputFolder, desktop));
    });
    trap.run(138, [&] {
        // A true value runs the click handler, which saves both options. With both stored as 1,
        // Option2 is checked after Option1 and exclusivity unchecks Option1, so 0 and 1 are saved.
        setOptionValue(m_toFolderOption, TextToBool(m_settings.GetSetting(Setting::SaveToFolder, 1)));
    });
    trap.run(140, [&] {
        setOptionValue(m_besideSourceOption, TextToBool(m_settings.GetSetting(Setting::SaveBesideSource, 0)));
    });
    // With both options stored as 0, neither button ends up checked and no click handler ran, so
    // the frame's state is set here.
    if (trap.test(142, [&] { return m_toFolderOption->isChecked(); }))
        trap.run(144, [&] { m_outputFolderFrame->setEnabled(true); });
    else
        trap.run(146, [&] { m_outputFolderFrame->setEnabled(false); });
    trap.run(148, [&] { m_workFolder = WorkFolderFor(qEnvironmentVariable("TEMP"), NativeSeparator()); });
}

void Form1::setOptionValue(QRadioButton *option, bool value)
{
    if (value) {
        // Selecting a button always runs its click handler, as a user's click would.
        option->setChecked(true);
        saveOptionClicked(option);
        return;
    }
    // Clearing one button of a group leaves the other as it was.
    option->setAutoExclusive(false);
    // An auto-exclusive button ignores being unchecked while it is the checked one, hence the
    // switch around this call.
    option->setChecked(false);
    option->setAutoExclusive(true);
}

} // namespace pelvorin
