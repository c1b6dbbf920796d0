/*
 * Starts the main form through FormFixture and checks what its startup does. The fixture holds the
 * settings file, a copy of the application folder and fake dialogs that record message boxes and
 * opened links. The checks cover default and stored options, the work folder taken from TEMP, the
 * designed layout and tab order, the hover pointer rule, the sample snapshot, skins, the home-page
 * draw and the title. Each test builds a fresh fixture and one or more forms, then reads controls
 * back by object name and settings by key. A failure during load must appear as a recorded error
 * box while the remaining startup steps still run.
 */
#include "core/convert/work_folder.h"
#include "core/files/paths.h"
#include "core/joblist/job_list_model.h"
#include "core/report/app_identity.h"
#include "gui/sample_files.h"
#include "support/form_fixture.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QTreeView>

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    // An account without a desktop folder gets its home folder as the first
    // output folder, so the first run does not meet a folder that is not there.
    void firstStartWithoutADesktopUsesTheHomeFolder()
    {
        // The desktop is removed before the form is made and recreated right after, so the later
        // tests that expect the desktop default still find it.
        const QString desktop = QDir::homePath() + QStringLiteral("/Desktop");
        QVERIFY(QDir(desktop).removeRecursively());
        FormFixture f;
        auto form = f.makeForm();
        QDir().mkpath(desktop);
        QVERIFY(f.dialogs.messages.isEmpty());
        // The fallback keeps the trailing slash that the desktop default also has.
        QCOMPARE(Control<QLineEdit>(*form, "Text1")->text(), QDir::homePath() + QLatin1Char('/'));
        QCOMPARE(f.setting("Output Folder"), QDir::homePath() + QLatin1Char('/'));
    }

    void firstStartRestoresDefaultsAndWritesThem()
    {
        FormFixture f;
        auto form = f.makeForm();
        QVERIFY(f.dialogs.messages.isEmpty());
        // With no stored settings, the output folder defaults to the desktop with a trailing slash
        // and is written back to the settings.
        const QString desktop = QDir::homePath() + QStringLiteral("/Desktop/");
        QCOMPARE(Control<QLineEdit>(*form, "Text1")->text(), desktop);
        QCOMPARE(f.setting("Output Folder"), desktop);
        QCOMPARE(f.setting("Option1"), QStringLiteral("True"));
        QCOMPARE(f.setting("Option2"), QStringLiteral("False"));
        QVERIFY(Control<QRadioButton>(*form, "Option1")->isChecked());
        QVERIFY(!Control<QRadioButton>(*form, "Option2")->isChecked());
        QVERIFY(Control<QLineEdit>(*form, "Text1")->isEnabled());
        QVERIFY(Control<QPushButton>(*form, "PushButton7")->isEnabled());
        QCOMPARE(form->windowTitle(), QStringLiteral("Pelvorin"));
        QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
        auto *list = Control<QTreeView>(*form, "ListView1");
        QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("PS File(s)"));
        // The single column is fixed at 467 pixels wide.
        QCOMPARE(list->header()->sectionSize(0), 467);
        // Over a button the pointer is the hand drawn from HAND-M.CUR.
        HoverOver(Control(*form, "PushButton1"));
        // A bitmap shape shows that the pointer came from the hand file and not from a built-in
        // shape.
        QCOMPARE(form->cursor().shape(), Qt::BitmapCursor);
        QVERIFY(f.dialogs.openedUrls.isEmpty());
    }

    void storedOptionsAreRestored()
    {
        FormFixture f;
        f.save("Option1", QStringLiteral("False"));
        f.save("Option2", QStringLiteral("True"));
        // An empty string is stored here, which differs from a missing key.
        f.save("Output Folder", QString());
        auto form = f.makeForm();
        QVERIFY(f.dialogs.messages.isEmpty());
        QVERIFY(!Control<QRadioButton>(*form, "Option1")->isChecked());
        QVERIFY(Control<QRadioButton>(*form, "Option2")->isChecked());
        // Option2 chosen disables the folder field and its browse button.
        QVERIFY(!Control<QLineEdit>(*form, "Text1")->isEnabled());
        QVERIFY(!Control<QPushButton>(*form, "PushButton7")->isEnabled());
        // The empty folder stays empty: the desktop default is only for an absent key.
        QCOMPARE(Control<QLineEdit>(*form, "Text1")->text(), QString());
        QCOMPARE(f.setting("Output Folder"), QString());
        QCOMPARE(f.setting("Option1"), QStringLiteral("False"));
    }

    void optionThatIsNoTruthValueIsReportedAndStartupGoesOn()
    {
        FormFixture f;
        // A value that is neither True nor False raises exactly one error box. Its text names the
        // failing statement inside Form_Load, and startup carries on after it.
        f.save("Option1", QStringLiteral("maybe"));
        auto form = f.makeForm();
        QCOMPARE(f.dialogs.messages.size(), 1);
        const MessageBoxRequest &box = f.dialogs.messages.front();
        QCOMPARE(box.caption, QStringLiteral("Application Error"));
        QVERIFY2(
            box.text.contains(QStringLiteral("\r\nin Garrowyn2021/08/31.Form1.Form_Load at line 138\r\r")),
            qPrintable(box.text));
        // Later statements still ran.
        QVERIFY(Control<QRadioButton>(*form, "Option1")->isChecked());
        QVERIFY(Control<QLineEdit>(*form, "Text1")->isEnabled());
        QVERIFY(!form->workFolder().isEmpty());
        QCOMPARE(form->windowTitle(), QStringLiteral("Pelvorin"));
    }

    void workFolderFollowsTemp()
    {
        // TEMP is saved here and put back at the end, because each form reads it when it starts.
        const QByteArray savedTemp = qgetenv("TEMP");
        FormFixture f;
        // With an absolute TEMP ending in a slash, the work folder is TEMP plus "ps" with no
        // doubled slash: "<dir>/t/" gives "<dir>/t/ps".
        qputenv("TEMP", (f.dir.path() + QStringLiteral("/t/")).toLocal8Bit());
        QCOMPARE(f.makeForm()->workFolder(), f.dir.path() + QStringLiteral("/t/ps"));
        // A relative TEMP is resolved against the current directory: "t" gives "<cwd>/t/ps".
        qputenv("TEMP", "t");
        QCOMPARE(f.makeForm()->workFolder(), QDir::currentPath() + QStringLiteral("/t/ps"));
        // Without TEMP, the base is PrivateTempBase().
        qunsetenv("TEMP");
        QCOMPARE(f.makeForm()->workFolder(), PrivateTempBase() + QStringLiteral("/ps"));
        qputenv("TEMP", savedTemp);
    }

    void controlsAreLaidOutAsDesigned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("parentName");
        // Each row gives the object name, caption, design rectangle in twips and parent object
        // name.
        const auto row = [](const char *name, const char *caption, QRect twips, const char *parent) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption) << twips
                                << QString::fromLatin1(parent);
        };
        row("ListView1", "", {120, 120, 7800, 2535}, "Form1");
        row("ProgressBar1", "", {120, 6170, 7800, 405}, "Form1");
        row("PushButton1", "Add PS File(s)", {120, 2750, 3840, 405}, "Form1");
        row("PushButton4", "Add All PS File(s) In Folder", {4080, 2750, 3840, 405}, "Form1");
        row("PushButton2", "Start Converting To TIFF", {120, 5650, 7800, 405}, "Form1");
        row("PushButton9", "Clear List", {120, 3260, 3840, 405}, "Form1");
        row("PushButton10", "Load Sample/Example Files", {4080, 3260, 3840, 405}, "Form1");
        row("Frame3", "Save Option", {120, 3720, 7800, 1815}, "Form1");
        row("Frame4", "", {480, 510, 6840, 810}, "Frame3");
        row("Text1", "", {240, 300, 5670, 345}, "Frame4");
        row("PushButton7", "...", {6000, 300, 600, 345}, "Frame4");
        row("Option1", "Save results to this folder:", {240, 300, 3615, 255}, "Frame3");
        row("Option2", "Save results in folder of original file", {240, 1410, 3615, 255}, "Frame3");
    }

    void controlsAreLaidOutAsDesigned()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        QFETCH(QString, parentName);
        FormFixture f;
        auto form = f.makeForm();
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(form->size(), QSize(536, 446));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QWidget *control = form->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parentName);
        // 15 twips make one pixel, rounded to the nearest: ListView1's 7800 x 2535 twips become
        // 520 x 169 pixels, and a 405-twip button height becomes 27.
        const auto px = [](int t) { return qRound(t / 15.0); };
        QCOMPARE(control->geometry(),
                 QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
        // Buttons and radio buttons carry their caption as text; group boxes carry it as title.
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            QCOMPARE(button->text(), caption);
        if (auto *group = qobject_cast<QGroupBox *>(control))
            QCOMPARE(group->title(), caption);
        if (qobject_cast<QPushButton *>(control)) {
            // Every push button uses a bold 11.25-point font.
            QCOMPARE(control->font().pointSizeF(), 11.25);
            QVERIFY(control->font().bold());
        }
        if (name == QLatin1String("ListView1"))
            QVERIFY(
                control->toolTip().startsWith(QStringLiteral("Drag and drop files here. Double-click item")));
        if (name == QLatin1String("ProgressBar1"))
            QCOMPARE(qobject_cast<QProgressBar *>(control)->text(), QStringLiteral("Progress Bar"));
    }

    void tabOrderFollowsTheDesign()
    {
        FormFixture f;
        auto form = f.makeForm();
        const QStringList expected = {"ListView1",   "PushButton1", "PushButton4",
                                      "PushButton2", "PushButton9", "PushButton10",
                                      "Text1",       "PushButton7", "Option1"};
        QStringList actual;
        QWidget *widget = Control(*form, "ListView1");
        // The loop follows the focus chain from ListView1. Widgets without tab focus are skipped
        // by undoing the increment, so exactly expected.size() tab stops are collected in chain
        // order.
        for (int i = 0; i < expected.size(); ++i) {
            if (widget->focusPolicy() & Qt::TabFocus)
                actual << widget->objectName();
            else
                --i;
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(actual, expected);
    }

    void hoverRuleNeverReplacesTheHourglass()
    {
        FormFixture f;
        auto form = f.makeForm();
        form->show();
        // 99 is the pointer value over buttons; 0 is set over frames, the text field and the form
        // itself.
        HoverOver(Control(*form, "PushButton2"));
        QCOMPARE(form->mousePointer(), 99);
        HoverOver(Control(*form, "Frame3"));
        QCOMPARE(form->mousePointer(), 0);
        HoverOver(Control(*form, "PushButton7"));
        QCOMPARE(form->mousePointer(), 99);
        HoverOver(Control(*form, "Text1"));
        QCOMPARE(form->mousePointer(), 0);
        HoverOver(form.get());
        QCOMPARE(form->mousePointer(), 0);
        // Once the pointer is 11, hovering over any control leaves it unchanged, and the form
        // shows the wait cursor.
        form->setMousePointer(11);
        for (const char *name : {"PushButton1", "PushButton9", "Frame4", "Text1"}) {
            HoverOver(Control(*form, name));
            QCOMPARE(form->mousePointer(), 11);
        }
        HoverOver(form.get());
        QCOMPARE(form->mousePointer(), 11);
        QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    }

    void samplesAreRecordedOnceAndLoadedByTheButton()
    {
        FormFixture f;
        const QString samples = f.app.path() + QStringLiteral("/Samples");
        // The samples folder is rebuilt with exactly two .ps files before the first start.
        QVERIFY(QDir(samples).removeRecursively());
        WriteTestFile(samples + QStringLiteral("/a.ps"), "%!PS\n");
        WriteTestFile(samples + QStringLiteral("/b.ps"), "%!PS\n");
        auto form = f.makeForm();
        const QString snapshot = f.setting("Snapshot");
        // The snapshot setting is turned into bytes, decoded with SampleKey and split on '|' into
        // full paths. The comparison uses sets, so order does not matter.
        const QStringList recorded =
            QFile::decodeName(DecodeWithKey(SnapshotBytes(snapshot), SampleKey)).split(QLatin1Char('|'));
        QCOMPARE(QSet<QString>(recorded.begin(), recorded.end()),
                 (QSet<QString>{samples + QStringLiteral("/a.ps"), samples + QStringLiteral("/b.ps")}));
        QVERIFY(f.dialogs.messages.isEmpty());

        // A file added after the first start changes nothing: the second start leaves the snapshot
        // as it was.
        WriteTestFile(samples + QStringLiteral("/c.ps"), "%!PS\n");
        form = f.makeForm();
        QCOMPARE(f.setting("Snapshot"), snapshot);
        form->show();
        // The button loads the recorded paths, without c.ps, in the recorded order, and asks one
        // yes/no question.
        QTest::mouseClick(Control(*form, "PushButton10"), Qt::LeftButton);
        QCOMPARE(form->jobs().paths(), recorded);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].buttons, MessageButtons::YesNo);
    }

    void anEmptySampleFolderIsRecordedAgainAtTheNextStart()
    {
        FormFixture f;
        const QString samples = f.app.path() + QStringLiteral("/Samples");
        QVERIFY(QDir(samples).removeRecursively());
        // An empty folder leaves the snapshot empty without any message, so the next start records
        // it again: then the single path a.ps, with no separator.
        QDir().mkpath(samples);
        f.makeForm();
        QCOMPARE(f.setting("Snapshot"), QString());
        QVERIFY(f.dialogs.messages.isEmpty());
        WriteTestFile(samples + QStringLiteral("/a.ps"), "%!PS\n");
        f.makeForm();
        QCOMPARE(QFile::decodeName(DecodeWithKey(SnapshotBytes(f.setting("Snapshot")), SampleKey)),
                 samples + QStringLiteral("/a.ps"));
    }

    void aDisabledControlLeavesTheMoveToWhatHoldsIt()
    {
        FormFixture f;
        auto form = f.makeForm();
        form->show();
        // Choosing Option2 disables PushButton7.
        ClickOption(Control<QRadioButton>(*form, "Option2"));
        HoverOver(Control(*form, "PushButton2"));
        QCOMPARE(form->mousePointer(), 99);
        // No hand over the disabled "...": the frame around it resets the pointer.
        QVERIFY(!Control(*form, "PushButton7")->isEnabled());
        // Over the disabled button, the enclosing frame handles the move and resets the pointer to
        // 0 instead of 99.
        HoverOver(Control(*form, "PushButton7"));
        QCOMPARE(form->mousePointer(), 0);
        HoverOver(Control(*form, "PushButton2"));
        // Text1 also resets the pointer coming straight from a button.
        HoverOver(Control(*form, "Text1"));
        QCOMPARE(form->mousePointer(), 0);
    }

    void theFolderRowHasAFrame()
    {
        FormFixture f;
        auto form = f.makeForm();
        auto *frame4 = Control<QFrame>(*form, "Frame4");
        // Frame4 must draw a visible border.
        QVERIFY(frame4->frameShape() != QFrame::NoFrame);
        QVERIFY(frame4->frameWidth() > 0);
    }

    void damagedSettingsFileDoesNotStopStartup_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("asFolder");
        // The explicit length of 27 keeps the embedded zero byte in the content.
        QTest::newRow("not INI") << QByteArray("\x00\xff\xfe[[[=\n\x01garbage=\"unterminated\n", 27) << false;
        // Here the settings path is made a folder, so it can be neither read as a file nor
        // written.
        QTest::newRow("unreadable") << QByteArray() << true;
    }

    void damagedSettingsFileDoesNotStopStartup()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, asFolder);
        FormFixture f;
        // The settings file's parent folder must exist for both kinds of damage.
        QDir().mkpath(QFileInfo(f.settingsFile).absolutePath());
        if (asFolder) {
            QDir().mkpath(f.settingsFile);
        } else {
            QFile file(f.settingsFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        auto form = f.makeForm();
        // Defaults still apply and the work folder is still set.
        QVERIFY(Control<QRadioButton>(*form, "Option1")->isChecked());
        QVERIFY(!form->workFolder().isEmpty());
        // Whatever could not be saved was reported in the standard box.
        for (const MessageBoxRequest &box : f.dialogs.messages)
            QCOMPARE(box.caption, QStringLiteral("Application Error"));
    }

    void skinFileThemesTheWindow()
    {
        FormFixture f;
        // The skin is a stylesheet file under x/o.cjs in the application folder.
        QFile skin(f.app.path() + QStringLiteral("/x/o.cjs"));
        QVERIFY(skin.open(QIODevice::WriteOnly));
        skin.write("QPushButton { color: rgb(10, 20, 30); }");
        skin.close();
        auto form = f.makeForm();
        QVERIFY(f.dialogs.messages.isEmpty());
        // With a skin, the form, Frame3 and Option2 take the application's button colour as window
        // colour, and the skin's text is part of the form's stylesheet.
        const QColor face = QApplication::palette().color(QPalette::Button);
        QCOMPARE(form->palette().color(QPalette::Window), face);
        QCOMPARE(Control(*form, "Frame3")->palette().color(QPalette::Window), face);
        QCOMPARE(Control(*form, "Option2")->palette().color(QPalette::Window), face);
        QVERIFY(form->styleSheet().contains(QStringLiteral("rgb(10, 20, 30)")));
    }

    void skinThatCannotBeLoadedIsReportedAtTheFirstStatement()
    {
        FormFixture f;
        QFile skin(f.app.path() + QStringLiteral("/x/o.cjs"));
        QVERIFY(skin.open(QIODevice::WriteOnly));
        // Bytes that are not text make the skin unloadable. This is reported once, against the
        // first statement of Form_Load, and the title is still set afterwards.
        skin.write("\xff\xfe\xfa not text");
        skin.close();
        // With the hand file gone, buttons fall back to the built-in pointing hand.
        QFile::remove(f.app.path() + QStringLiteral("/HAND-M.CUR"));
        auto form = f.makeForm();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QVERIFY(f.dialogs.messages[0].text.contains(QStringLiteral("Form1.Form_Load at line 100\r\r")));
        QCOMPARE(form->windowTitle(), QStringLiteral("Pelvorin"));
        // A missing hand pointer is no failure.
        HoverOver(Control(*form, "PushButton1"));
        QCOMPARE(form->cursor().shape(), Qt::PointingHandCursor);
    }

    void homePageOpensOnADrawOfSeven()
    {
        FormFixture f;
        // By the rule in that comment, 0.0 gives 1, 0.055 gives 6, 0.07 gives 8 (the product is
        // just above 7) and 0.99 gives 100. Only the 7 opens the page, exactly once.
        f.homePageDraw = 0.065; // 0.065 * 100 + 1 gives 7
        f.makeForm();
        QCOMPARE(f.dialogs.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://home.example/pelvorin"))});
        for (const double draw : {0.0, 0.055, 0.07, 0.99}) {
            FormFixture other;
            other.homePageDraw = draw;
            other.makeForm();
            QVERIFY2(other.dialogs.openedUrls.isEmpty(), qPrintable(QString::number(draw)));
        }
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // A name without a blank stays whole. Two words give the first one, and eight words give
        // the first six.
        QTest::newRow("no blank") << "Pelvorin"
                                  << "Pelvorin";
        QTest::newRow("two words") << "Pelvorin Converter"
                                   << "Pelvorin";
        QTest::newRow("eight words") << "aaaaa bbbbb ccccc ddddd eeeee fffff ggggg hhhhh"
                                     << "aaaaa bbbbb ccccc ddddd eeeee fffff";
    }

    void applicationTitle()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitleFor(name), title);
    }

    void closingTheWindowEndsTheProgram()
    {
        FormFixture f;
        auto form = f.makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // close must accept, since nothing is pending on a fresh form.
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        // With its only window gone the application's event loop ends.
        QVERIFY(QApplication::quitOnLastWindowClosed());
        // Either the form is the only top-level widget left, or no modal dialog remains open to
        // keep the loop alive.
        QVERIFY(QApplication::topLevelWidgets().size() == 1 || !QApplication::activeModalWidget());
    }
};

PELVORIN_TEST_MAIN(TestStartup)
#include "test_startup.moc"
