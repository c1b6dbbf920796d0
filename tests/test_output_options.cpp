/*
 * Tests the output-folder row of the main form. BrowseForFolder turns a folder dialog's answer
 * into a full path of an existing folder. PushButton7 fills Text1 and saves the choice. Option1
 * and Option2 enable or disable that row and save their state. Writes that the settings store
 * refuses are reported in message boxes. Each test builds its own FormFixture, whose fake dialogs
 * answer folder requests from the folderChoices queue and record every request and message for the
 * checks.
 */
#include "gui/folder_picker.h"
#include "support/form_fixture.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>

class TestOutputOptions : public QObject {
    Q_OBJECT

private slots:
    void folderPickerGivesFullPathsOfExistingFolders()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("a/b")));
        const QString b = dir.filePath(QStringLiteral("a/b"));
        // Each call gets fresh FakeDialogs with exactly one queued answer, so calls share nothing;
        // seenStart receives the start folder the dialog was opened with, taken from the first
        // recorded request.
        const auto pick = [](const QString &answer, const QString &start, QString *seenStart = nullptr) {
            FakeDialogs dialogs;
            dialogs.folderChoices.enqueue(answer);
            const QString result = BrowseForFolder(dialogs, QStringLiteral("Caption"), start);
            if (seenStart)
                *seenStart = dialogs.folderRequests.front().second;
            return result;
        };
        QString start;
        QCOMPARE(pick(b + QLatin1Char('/'), b, &start), b); // other folders: no trailing separator
        QCOMPARE(start, b);                                 // an existing start folder is preselected
        // The root is returned unchanged, but the start folder "gone" was never created, so the
        // dialog must open with no preselection.
        QCOMPARE(pick(QStringLiteral("/"), dir.filePath(QStringLiteral("gone")), &start),
                 QStringLiteral("/"));
        QCOMPARE(start, QString());
        // An answer naming a folder that does not exist yields an empty result, the same as a
        // cancel.
        QCOMPARE(pick(dir.filePath(QStringLiteral("a/missing")), QString()), QString());
        QCOMPARE(pick(QString(), QString()), QString()); // cancel
    }

    void choosingAFolderFillsTheBoxWithOneSeparator()
    {
        FormFixture f;
        auto form = f.makeForm();
        const QString scans = f.dir.filePath(QStringLiteral("Scans"));
        QDir().mkpath(scans);
        f.dialogs.folderChoices.enqueue(scans);
        QTest::mouseClick(Control(*form, "PushButton7"), Qt::LeftButton);
        QCOMPARE(f.dialogs.folderRequests.size(), 1);
        QCOMPARE(f.dialogs.folderRequests[0].first, QStringLiteral("Please select folder:"));
        QCOMPARE(f.dialogs.folderRequests[0].second, QString()); // nothing chosen before
        // The box and "Output Folder" get the path plus one '/', while "LastFolderDot" keeps it
        // bare: ".../Scans/" against ".../Scans".
        QCOMPARE(Control<QLineEdit>(*form, "Text1")->text(), scans + QLatin1Char('/'));
        QCOMPARE(f.setting("Output Folder"), scans + QLatin1Char('/'));
        QCOMPARE(f.setting("LastFolderDot"), scans);

        // The next click starts at that folder, also in a new window after a restart.
        form.reset();
        // The restarted form uses the same fixture, so it reads the values the first form saved.
        auto restarted = f.makeForm();
        QCOMPARE(Control<QLineEdit>(*restarted, "Text1")->text(), scans + QLatin1Char('/'));
        QTest::mouseClick(Control(*restarted, "PushButton7"), Qt::LeftButton);
        QCOMPARE(f.dialogs.folderRequests.size(), 2);
        QCOMPARE(f.dialogs.folderRequests[1].second, scans);
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    void choosingTheRootKeepsItsSeparator()
    {
        FormFixture f;
        auto form = f.makeForm();
        f.dialogs.folderChoices.enqueue(QStringLiteral("/"));
        QTest::mouseClick(Control(*form, "PushButton7"), Qt::LeftButton);
        // Choosing the root gives "/" in the box, not "//": no second separator is added.
        QCOMPARE(Control<QLineEdit>(*form, "Text1")->text(), QStringLiteral("/"));
        QCOMPARE(f.setting("LastFolderDot"), QStringLiteral("/"));
    }

    void cancelChangesNothing()
    {
        FormFixture f;
        // Saved before makeForm so that the form starts with a remembered folder.
        f.save("LastFolderDot", f.dir.path());
        auto form = f.makeForm();
        const QString before = Control<QLineEdit>(*form, "Text1")->text();
        QTest::mouseClick(Control(*form, "PushButton7"), Qt::LeftButton); // no choice queued: cancel
        QCOMPARE(f.dialogs.folderRequests.size(), 1);
        QCOMPARE(f.dialogs.folderRequests[0].second, f.dir.path());
        QCOMPARE(Control<QLineEdit>(*form, "Text1")->text(), before);
        QCOMPARE(f.setting("Output Folder"), before);
        QCOMPARE(f.setting("LastFolderDot"), f.dir.path());
    }

    void startFolderThatNoLongerExistsIsNotPreselected()
    {
        FormFixture f;
        // The remembered folder is never created, so the next dialog request must carry no start
        // folder.
        f.save("LastFolderDot", f.dir.filePath(QStringLiteral("gone")));
        auto form = f.makeForm();
        QTest::mouseClick(Control(*form, "PushButton7"), Qt::LeftButton);
        QCOMPARE(f.dialogs.folderRequests[0].second, QString());
    }

    void optionsSwitchTheFolderRowAndAreSaved()
    {
        FormFixture f;
        auto form = f.makeForm();
        form->show();
        auto *option1 = Control<QRadioButton>(*form, "Option1");
        auto *option2 = Control<QRadioButton>(*form, "Option2");
        ClickOption(option2);
        QVERIFY(option2->isChecked());
        QVERIFY(!option1->isChecked());
        QVERIFY(!Control(*form, "Text1")->isEnabled());
        QVERIFY(!Control(*form, "PushButton7")->isEnabled());
        // Option states are stored as the strings "True" and "False", and both options are written
        // on each click.
        QCOMPARE(f.setting("Option1"), QStringLiteral("False"));
        QCOMPARE(f.setting("Option2"), QStringLiteral("True"));
        // The box keeps its text while disabled.
        QVERIFY(!Control<QLineEdit>(*form, "Text1")->text().isEmpty());

        ClickOption(option1);
        QVERIFY(option1->isChecked());
        QVERIFY(Control(*form, "Text1")->isEnabled());
        QVERIFY(Control(*form, "PushButton7")->isEnabled());
        QCOMPARE(f.setting("Option1"), QStringLiteral("True"));
        QCOMPARE(f.setting("Option2"), QStringLiteral("False"));
    }

    void typingSavesEveryKeystroke()
    {
        FormFixture f;
        auto form = f.makeForm();
        auto *text1 = Control<QLineEdit>(*form, "Text1");
        text1->clear();
        QCOMPARE(f.setting("Output Folder"), QString());
        QStringList seen;
        // The slot reads the store directly, so each textChanged shows what was saved at that
        // keystroke; "<absent>" would appear if nothing had been written yet.
        const SettingsStore store = f.store();
        connect(text1, &QLineEdit::textChanged, this, [&] {
            seen << store.GetSetting(QStringLiteral("Output Folder"), QStringLiteral("<absent>"));
        });
        QTest::keyClicks(text1, QStringLiteral("/o/x"));
        // Four keystrokes give four saves, each holding the text typed so far.
        QCOMPARE(seen, QStringList({"/", "/o", "/o/", "/o/x"}));
        // Select all, then Backspace, empties the box, and the saved folder becomes empty with it.
        QTest::keyClick(text1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(text1, Qt::Key_Backspace);
        QCOMPARE(f.setting("Output Folder"), QString());
    }

    void refusedWritesAreReportedAndTheChoiceStays()
    {
        FormFixture f;
        auto form = f.makeForm();
        // Make the settings file refuse every write, whoever runs the test.
        QFile::remove(f.settingsFile);
        // A directory in place of the settings file makes every write fail, without relying on
        // file permissions.
        QDir().mkpath(f.settingsFile);
        auto *option2 = Control<QRadioButton>(*form, "Option2");
        ClickOption(option2);
        QVERIFY(option2->isChecked());
        QVERIFY(!Control(*form, "Text1")->isEnabled());
        QCOMPARE(f.dialogs.messages.size(), 2); // one box per refused write
        // The two reports come from two locations in the Option2 handler, one for each saved
        // option.
        QVERIFY(f.dialogs.messages[0].text.contains(QStringLiteral("Form1.Option2_Click at line 100")));
        QVERIFY(f.dialogs.messages[1].text.contains(QStringLiteral("Form1.Option2_Click at line 102")));
        QCOMPARE(f.dialogs.messages[0].caption, QStringLiteral("Application Error"));

        QTest::keyClicks(Control<QLineEdit>(*form, "Text1"), QStringLiteral("x"));
        QCOMPARE(f.dialogs.messages.size(), 2); // the disabled box takes no typing
        auto *option1 = Control<QRadioButton>(*form, "Option1");
        ClickOption(option1);
        QTest::keyClicks(Control<QLineEdit>(*form, "Text1"), QStringLiteral("x"));
        // Two boxes came from Option2, clicking Option1 adds two more for its two writes, and the
        // single keystroke adds one: 2 + 2 + 1 = 5, the last at index 4.
        QCOMPARE(f.dialogs.messages.size(), 5);
        QVERIFY(f.dialogs.messages[4].text.contains(QStringLiteral("Form1.Text1_Change at line 100")));
        // A refused write does not undo the typing: the box still shows the new character.
        QVERIFY(Control<QLineEdit>(*form, "Text1")->text().endsWith(QLatin1Char('x')));
    }
};

PELVORIN_TEST_MAIN(TestOutputOptions)
#include "test_output_options.moc"
