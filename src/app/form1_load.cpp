/*
 * Sets up the window after its controls and handlers exist: skin, hand cursor, a chance to open
 * the home page, a first recording of the sample files, titles, list header and the save options
 * restored from settings. Each step runs through a StatementTrap tagged with a step number and
 * this procedure's location. setOptionValue restores one radio button, running its click handler
 * only when it is selected.
 */
#include "app/app_icon.h"
#include "app/form1.h"
#include "app/skin.h"
#include "joblist/job_list_model.h"
#include "joblist/job_list_view.h"
#include "joblist/sample_files.h"
#include "platform/app_identity.h"
#include "platform/cursor_file.h"
#include "platform/error_report.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/work_folder.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QRadioButton>

void Form1::Form_Load()
{
    StatementTrap trap(m_dialogs, ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("Form_Load")));
    trap.run(100, [&] { ApplySkin(*this, m_applicationFolder); });
    const QString handFile = m_applicationFolder + QStringLiteral("/HAND-M.CUR");
    // The hand cursor is loaded only when its file exists; a file that does not load throws, and
    // m_handCursor stays empty, so setMousePointer falls back to Qt's pointing hand.
    if (trap.test(102, [&] { return PathExists(handFile); })) {
        trap.run(104, [&] {
            m_handCursor = LoadCursorFile(handFile);
            if (!m_handCursor)
                throw Failure(QStringLiteral("Invalid picture"), 481);
        });
    }
    trap.run(106, [&] { OpenHomePageByChance(m_dialogs, m_homePageDraw, m_homePage); });
    // The sample files are recorded while no Snapshot is stored; step 128 records again only if
    // Snapshot is still empty afterwards.
    if (trap.test(108,
                  [&] { return m_settings.GetSetting(QStringLiteral("Snapshot"), QString()).isEmpty(); }))
        trap.run(108, [&] { RecordSampleFiles(m_settings, m_applicationFolder, eventPass()); });
    if (trap.test(128,
                  [&] { return m_settings.GetSetting(QStringLiteral("Snapshot"), QString()).isEmpty(); }))
        trap.run(128, [&] { RecordSampleFiles(m_settings, m_applicationFolder, eventPass()); });
    trap.run(130, [&] { setWindowTitle(ProductName); });
    trap.run(130, [&] { setWindowIcon(ApplicationIcon()); });
    trap.run(130, [&] { SetApplicationTitle(); });
    trap.run(132, [&] { m_jobs->setHeaderText(QStringLiteral("PS File(s)")); });
    // 7000 twips / 15 = 466.7, rounded to 467 pixels, as Px does for the controls.
    trap.run(134, [&] { m_listView1->header()->resizeSection(0, qRound(7000 / 15.0)); });
    trap.run(136, [&] {
        const QString desktop = GetDesktopFolder();
        // With no stored folder the desktop is shown; because handlers are already connected, this
        // setText also runs Text1_Change and saves the value.
        m_text1->setText(m_settings.GetSetting(QStringLiteral("Output Folder"), desktop));
    });
    trap.run(138, [&] {
        // Option1 defaults to 1 (selected) and Option2 to 0.
        setOptionValue(m_option1, TextToBool(m_settings.GetSetting(QStringLiteral("Option1"), 1)));
    });
    trap.run(140, [&] {
        setOptionValue(m_option2, TextToBool(m_settings.GetSetting(QStringLiteral("Option2"), 0)));
    });
    // Repeats what Option_Click would set, for the case where neither stored value selected a
    // button and no click handler ran.
    if (trap.test(142, [&] { return m_option1->isChecked(); }))
        trap.run(144, [&] { m_frame4->setEnabled(true); });
    else
        trap.run(146, [&] { m_frame4->setEnabled(false); });
    trap.run(148, [&] { m_workFolder = WorkFolderFor(qEnvironmentVariable("TEMP"), NativeSeparator()); });
}

void Form1::setOptionValue(QRadioButton *option, bool value)
{
    if (value) {
        // Selecting a button always runs its click handler, as a user's click would.
        option->setChecked(true);
        Option_Click(option);
        return;
    }
    // Clearing one button of a group leaves the other as it was.
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
}
