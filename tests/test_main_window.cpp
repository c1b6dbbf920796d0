/*
 * Tests the main window built around the designed form Form1, using FormFixture: its geometry
 * compared with the form shown alone, scaling, the job marks, the output-choices dialog with the
 * layered converter settings it reads and writes, each job's outcome in the list, and stopping or
 * closing a run. Tests stage inputs under in, convert them into out, and read back the messages
 * and queued answers that the fixture's dialogs record. init clears the settings files, the output
 * folder and those records before each test, so no test sees another's state.
 */
#include "core/joblist/job_list_model.h"
#include "core/settings/converter_settings.h"
#include "gui/job_mark_icons.h"
#include "gui/output_choices_dialog.h"
#include "support/form_fixture.h"
#include "support/tiff_pages.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolTip>
#include <QTreeView>

namespace {

// Object names of the form's controls. Each one must exist both in the window's form and in a form
// made alone.
const QStringList DesignedControls = {
    "ListView1", "ProgressBar1", "PushButton1", "PushButton4", "PushButton2", "PushButton9", "PushButton10",
    "Frame3",    "Frame4",       "Text1",       "PushButton7", "Option1",     "Option2"};

// Path of a file in the test data folder, which is fixed at build time through PELVORIN_TEST_DATA.
QString Data(const char *name)
{
    return QStringLiteral(PELVORIN_TEST_DATA "/") + QLatin1String(name);
}

// The text a control shows: a button's text or a group box's title. Other widgets give an empty
// string, so they compare equal on caption.
QString Caption(QWidget *control)
{
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(control))
        return group->title();
    return {};
}

// The user's converter settings file under the home folder. The tests write it directly and read
// it back to see what the dialog saved.
QString UserConverterFile()
{
    return QDir::homePath() + QStringLiteral("/XDG_CONFIG_HOME/pelvorin/garrowyn.conf");
}

// The system converter settings file. theDialogShowsEachValueAndWhereItComesFrom expects this
// exact path as the tooltip of a value that comes from it.
QString SystemConverterFile()
{
    return QDir::homePath() + QStringLiteral("/etc/pelvorin/garrowyn.conf");
}

} // namespace

// The window around the designed one: its output choices, each file's
// outcome in the list, and how to stop a run.
class TestMainWindow : public QObject {
    Q_OBJECT

    FormFixture f;
    // Staged sources go under in. out is the output folder, which init empties and creates again.
    QString in = f.dir.filePath(QStringLiteral("in"));
    QString out = f.dir.filePath(QStringLiteral("out"));

    // Saves folder as the output folder setting before the window is made, so the window starts
    // with it, and shows the window.
    std::unique_ptr<MainWindow> windowConvertingTo(const QString &folder)
    {
        f.save("Output Folder", folder);
        auto window = f.makeWindow();
        window->show();
        return window;
    }
    // Clicking PushButton2 on the form is how these tests start a run.
    static void start(MainWindow &window) { Control<QPushButton>(window.form(), "PushButton2")->click(); }
    // Copies a test data file to in/asName and returns that path. It creates the folders first and
    // removes any earlier copy, because QFile::copy does not overwrite an existing file.
    QString stage(const char *dataName, const QString &asName)
    {
        const QString path = in + QLatin1Char('/') + asName;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QFile::copy(Data(dataName), path);
        return path;
    }

private slots:
    // Runs before each test.
    void init()
    {
        // With both converter files gone, every choice starts at its built-in value unless a test
        // writes a file.
        QFile::remove(UserConverterFile());
        QFile::remove(SystemConverterFile());
        QFile::remove(f.settingsFile);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        // messages holds every box shown and answers queues the replies to questions. onMessage is
        // cleared so that no callback set by an earlier test fires.
        f.dialogs.messages.clear();
        f.dialogs.answers.clear();
        f.dialogs.onMessage = nullptr;
    }

    // Every designed control keeps the place, size and text it has in the
    // designed window alone; the menu bar lies above it, the status line below.
    void theDesignedWindowIsTheClientArea()
    {
        auto window = f.makeWindow();
        window->show();
        auto alone = f.makeForm();
        Form1 &form = window->form();
        // The form keeps its designed size inside the window.
        QCOMPARE(form.size(), QSize(536, 446));
        // Equal minimum and maximum sizes fix the window's size.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        // The form starts below the menu bar, the status bar starts below the form, and the status
        // bar lies inside the window.
        QVERIFY(form.geometry().top() > window->menuBar()->geometry().bottom());
        QVERIFY(window->statusBar()->geometry().top() > form.geometry().bottom());
        QVERIFY(window->rect().contains(window->statusBar()->geometry()));
        QCOMPARE(window->windowTitle(), QStringLiteral("Pelvorin"));
        for (const QString &name : DesignedControls) {
            QWidget *control = form.findChild<QWidget *>(name);
            QWidget *designed = alone->findChild<QWidget *>(name);
            QVERIFY2(control && designed, qPrintable(name));
            QCOMPARE(control->geometry(), designed->geometry());
            // mapTo compares each control's position relative to its own form, which catches
            // offsets from parent frames that the geometry relative to the parent alone would
            // miss.
            QCOMPARE(control->mapTo(&form, QPoint()), designed->mapTo(alone.get(), QPoint()));
            QCOMPARE(Caption(control), Caption(designed));
        }
    }

    // Registered once more at 200%: the pictures are sharp and every caption
    // still fits its control.
    void theLayoutStaysWholeWhenScaled()
    {
        auto window = f.makeWindow();
        window->show();
        // The scale is read from QT_SCALE_FACTOR and is 1 when unset, so the same test covers 200%
        // when run with that variable set to 2.
        const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        QCOMPARE(window->devicePixelRatioF(), scale);
        // grab returns device pixels: at scale 2, a window w wide grabs to an image 2w wide.
        QCOMPARE(window->grab().size(), window->size() * scale);
        for (QAbstractButton *button : window->form().findChildren<QAbstractButton *>()) {
            // room leaves 8 pixels of margin on push buttons and 22 on other buttons, such as
            // option buttons, whose indicator sits beside the text.
            const int room = button->width() - (qobject_cast<QPushButton *>(button) ? 8 : 22);
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= room,
                     qPrintable(button->text()));
        }
        // A 16×16 icon requested at the window's pixel ratio must come back as 32×32 device pixels
        // at scale 2.
        const QPixmap mark =
            JobMarkIcon(JobMarkKind::Failed).pixmap(QSize(16, 16), window->devicePixelRatioF());
        QCOMPARE(mark.size(), QSize(16, 16) * scale);
    }

    // Each mark differs from the others in shape, not only in colour.
    void marksDifferWithoutColour()
    {
        const QList<JobMarkKind> kinds = {JobMarkKind::Converted, JobMarkKind::Warning, JobMarkKind::Failed,
                                          JobMarkKind::UpToDate, JobMarkKind::NotConverted};
        QList<QImage> shapes;
        for (JobMarkKind kind : kinds) {
            // After conversion to 8-bit grey no hue is left, so two marks pass only if their grey
            // images still differ.
            QImage image =
                JobMarkIcon(kind).pixmap(32, 32).toImage().convertToFormat(QImage::Format_Grayscale8);
            // Each new mark is compared with every earlier one, 10 pairs for the five kinds.
            for (const QImage &other : std::as_const(shapes))
                QVERIFY(image != other);
            shapes.append(image);
        }
        // The None kind has no mark at all.
        QVERIFY(JobMarkIcon(JobMarkKind::None).isNull());
    }

    void theDialogShowsEachValueAndWhereItComesFrom()
    {
        // Three layers: the system file sets resolution, the user file sets the device, and the
        // window's own settings set the jobs. Compression and the time limit are left at their
        // built-in values.
        WriteTestFile(SystemConverterFile(), "resolution=150\n");
        WriteTestFile(UserConverterFile(), "# mine\ndevice=tiffgray\n");
        f.save("Converter Jobs", QStringLiteral("3"));
        auto window = f.makeWindow();
        OutputChoicesDialog *dialog = window->showOutputChoices();
        // The combo box's item data is compared, not the text it shows.
        QCOMPARE(Control<QComboBox>(*dialog, "colourChoice")->currentData().toString(),
                 QStringLiteral("tiffgray"));
        QCOMPARE(Control<QLabel>(*dialog, "colourOrigin")->text(), QStringLiteral("your file"));
        QCOMPARE(Control<QComboBox>(*dialog, "resolutionChoice")->currentText(), QStringLiteral("150"));
        QCOMPARE(Control<QLabel>(*dialog, "resolutionOrigin")->text(), QStringLiteral("system file"));
        // The origin label's tooltip names the file the value came from.
        QCOMPARE(Control<QLabel>(*dialog, "resolutionOrigin")->toolTip(), SystemConverterFile());
        QCOMPARE(Control<QComboBox>(*dialog, "compressionChoice")->currentData().toString(),
                 QStringLiteral("lzw"));
        QCOMPARE(Control<QLabel>(*dialog, "compressionOrigin")->text(), QStringLiteral("built-in"));
        QCOMPARE(Control<QSpinBox>(*dialog, "jobsChoice")->value(), 3);
        QCOMPARE(Control<QLabel>(*dialog, "jobsOrigin")->text(), QStringLiteral("your settings"));
        QCOMPARE(Control<QLabel>(*dialog, "timeLimitOrigin")->text(), QStringLiteral("built-in"));
        // The status line says what the layers make, system file included.
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("statusLine"))->text(),
                 QStringLiteral("TIFF: 8-bit grey, LZW, 150 dpi"));
        dialog->reject();
    }

    // OK writes the changed choices into the user's file only, keeping its
    // other lines; untouched defaults are not written anywhere.
    void okWritesOnlyTheUsersFile()
    {
        const QByteArray system = "resolution=150\n";
        WriteTestFile(SystemConverterFile(), system);
        WriteTestFile(UserConverterFile(), "# mine\npage_workers=2\ndevice=tiffgray\n");
        auto window = f.makeWindow();
        OutputChoicesDialog *dialog = window->showOutputChoices();
        auto *colour = Control<QComboBox>(*dialog, "colourChoice");
        // setCurrentIndex alone does not emit activated, the signal for a user's pick. Emitting it
        // makes the dialog react as it would to a user, and choosing tiffg4 switches compression
        // to g4.
        colour->setCurrentIndex(colour->findData(QStringLiteral("tiffg4")));
        emit colour->activated(colour->currentIndex());
        QCOMPARE(Control<QComboBox>(*dialog, "compressionChoice")->currentData().toString(),
                 QStringLiteral("g4"));
        Control<QComboBox>(*dialog, "resolutionChoice")->setCurrentText(QStringLiteral("600"));
        // The time limit is set so that the test can see it land in the window's settings rather
        // than in the user's file.
        Control<QSpinBox>(*dialog, "timeLimitChoice")->setValue(30);
        dialog->accept();
        // The user's comment and page_workers lines stay, device is rewritten in place, and
        // resolution is appended. The compression that followed the device is not written.
        QCOMPARE(ReadTestFile(UserConverterFile()), QByteArray("# mine\npage_workers=2\ndevice=tiffg4\n"
                                                               "resolution=600\n"));
        QCOMPARE(ReadTestFile(SystemConverterFile()), system);
        // Only the changed time limit reaches the window's settings. Jobs and the skip setting,
        // left untouched, stay absent.
        QCOMPARE(f.setting("Converter Time Limit"), QStringLiteral("30"));
        QCOMPARE(f.setting("Converter Jobs"), QStringLiteral("<absent>"));
        QCOMPARE(f.setting("Skip Up-To-Date Results"), QStringLiteral("<absent>"));
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("statusLine"))->text(),
                 QStringLiteral("TIFF: black and white, G4, 600 dpi"));

        // Restoring the defaults takes the user's own values out again.
        dialog = window->showOutputChoices();
        // Restore Defaults followed by OK removes device and resolution from the user's file, so
        // resolution falls back to the system file's 150 and the comment and page_workers stay.
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::RestoreDefaults)->click();
        QCOMPARE(Control<QLabel>(*dialog, "resolutionOrigin")->text(), QStringLiteral("system file"));
        dialog->accept();
        QCOMPARE(ReadTestFile(UserConverterFile()), QByteArray("# mine\npage_workers=2\n"));
    }

    // A value the run would refuse is refused by the dialog with the run's
    // own words, and nothing is written.
    void aBadValueIsRefusedAsTheRunRefusesIt()
    {
        auto window = windowConvertingTo(out);
        OutputChoicesDialog *dialog = window->showOutputChoices();
        // A resolution that is not a number.
        Control<QComboBox>(*dialog, "resolutionChoice")->setCurrentText(QStringLiteral("lots"));
        dialog->accept();
        // A refused accept leaves the dialog open and writes no user file.
        QVERIFY(dialog->isVisible());
        QVERIFY(!QFile::exists(UserConverterFile()));
        QCOMPARE(f.dialogs.messages.size(), 1);
        // The dialog's refusal text is kept so it can be compared with the run's.
        const QString refusedHere = f.dialogs.messages.last().text;
        dialog->reject();

        // The same bad value, now written straight into the user's file, is met by the run
        // instead. The run's message must match the dialog's word for word, and the status line
        // then shows it too.
        WriteTestFile(UserConverterFile(), "resolution=lots\n");
        window->form().jobs().AddJob(stage("one-page-a4.ps", QStringLiteral("a.ps")));
        start(*window);
        QCOMPARE(f.dialogs.messages.size(), 2);
        QCOMPARE(refusedHere, f.dialogs.messages.last().text);
        window->refreshStatus();
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("statusLine"))->text(), refusedHere);
        QVERIFY(
            refusedHere.startsWith(QStringLiteral("The converter settings cannot be used: resolution=lots")));
    }

    void theNextRunUsesTheChoice()
    {
        auto window = windowConvertingTo(out);
        OutputChoicesDialog *dialog = window->showOutputChoices();
        auto *colour = Control<QComboBox>(*dialog, "colourChoice");
        colour->setCurrentIndex(colour->findData(QStringLiteral("tiffgray")));
        emit colour->activated(colour->currentIndex());
        // With page files on, the one page of grey.ps becomes grey-0001.tif.
        Control<QCheckBox>(*dialog, "pageFilesChoice")->setChecked(true);
        dialog->accept();
        window->form().jobs().AddJob(stage("one-page-a4.ps", QStringLiteral("grey.ps")));
        start(*window);
        const QList<TiffPage> pages = ReadTiffPages(out + QStringLiteral("/grey-0001.tif"));
        QCOMPARE(pages.size(), 1);
        // One 8-bit sample is what the tiffgray choice gives.
        QCOMPARE(pages.first().samplesPerPixel, uint16_t(1));
        QCOMPARE(pages.first().bitsPerSample, uint16_t(8));
    }

    // After a run each file shows what became of it, for the pointer, the
    // keyboard and screen readers alike, until the list changes.
    void eachFileShowsItsOutcome()
    {
        auto window = windowConvertingTo(out);
        JobListModel &jobs = window->form().jobs();
        // Items 1 and 3 are both named page.ps, in different folders, so both map to out/page.tif.
        // Item 1 gets the warning because item 3 wrote that TIFF again.
        jobs.AddJob(stage("one-page-a4.ps", QStringLiteral("first/page.ps")));
        jobs.AddJob(stage("undefined-name.ps", QStringLiteral("broken.ps")));
        jobs.AddJob(stage("three-pages-letter.ps", QStringLiteral("second/page.ps")));
        jobs.AddJob(stage("figure.eps", QStringLiteral("figure.eps")));
        start(*window);
        QCOMPARE(jobs.markAt(1).kind, JobMarkKind::Warning); // its TIFF was written again by item 3
        // The warning names the later source, with native separators.
        QVERIFY(
            jobs.markAt(1).note.contains(QDir::toNativeSeparators(in + QStringLiteral("/second/page.ps"))));
        QCOMPARE(jobs.markAt(2).kind, JobMarkKind::Failed);
        // broken.ps fails, and its note carries the converter's error, which mentions undefined.
        QVERIFY2(jobs.markAt(2).note.contains(QStringLiteral("undefined")), qPrintable(jobs.markAt(2).note));
        QCOMPARE(jobs.markAt(3).kind, JobMarkKind::Converted);
        QCOMPARE(jobs.markAt(4).kind, JobMarkKind::Converted);
        // The note of a converted item gives its result path.
        QCOMPARE(jobs.markAt(4).note, QStringLiteral("Converted: ") + out + QStringLiteral("/figure.tif"));

        auto *list = window->findChild<QTreeView *>(QStringLiteral("ListView1"));
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
        // The list must expose a table interface for screen readers to reach the cells.
        QVERIFY(table && table->tableInterface());
        // cellAt is 0-based, so row 1 is the second item, broken.ps, whose mark is markAt(2). Its
        // accessible name ends with the outcome and its description is the full note.
        QAccessibleInterface *cell = table->tableInterface()->cellAt(1, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), in + QStringLiteral("/broken.ps, failed"));
        QCOMPARE(cell->text(QAccessible::Description), jobs.markAt(2).note);

        // Walking the list with the keyboard shows each item's story.
        list->setFocus();
        // From row 0, Down moves to row 1, the second item, so the tooltip must become markAt(2)'s
        // note. QTRY_COMPARE waits for the tooltip to appear.
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QTRY_COMPARE(QToolTip::text(), jobs.markAt(2).note);

        // A run that stops at its checks leaves them.
        Control<QLineEdit>(window->form(), "Text1")->setText(f.dir.filePath(QStringLiteral("missing")));
        // The output folder no longer exists, so the run stops at its checks with a message, and
        // the marks from the previous run stay.
        start(*window);
        QCOMPARE(f.dialogs.messages.last().text,
                 QStringLiteral("Folder does not exist. Please select another folder."));
        QCOMPARE(jobs.markAt(2).kind, JobMarkKind::Failed);

        // Adding a job clears the marks: the second item's mark goes back to None and its tooltip
        // becomes empty.
        jobs.AddJob(stage("one-page-a4.ps", QStringLiteral("later.ps")));
        QCOMPARE(jobs.markAt(2).kind, JobMarkKind::None);
        QCOMPARE(list->model()->index(1, 0).data(Qt::ToolTipRole), QVariant());
    }

    // With "Skip files whose TIFF is up to date", a second run leaves the file
    // out, marks it so and says so at the end.
    void anUpToDateFileIsMarkedAndLeftOut()
    {
        // The skip setting is saved before the window is made, so the window starts with it.
        f.save("Skip Up-To-Date Results", QStringLiteral("True"));
        auto window = windowConvertingTo(out);
        JobListModel &jobs = window->form().jobs();
        jobs.AddJob(stage("one-page-a4.ps", QStringLiteral("again.ps")));
        start(*window);
        QCOMPARE(jobs.markAt(1).kind, JobMarkKind::Converted);
        // The second run finds the TIFF the first made and leaves the file out.
        start(*window);
        QCOMPARE(jobs.markAt(1).kind, JobMarkKind::UpToDate);
        // The closing message counts the files left out.
        QVERIFY(f.dialogs.messages.last().text.contains(
            QStringLiteral("1 of 1 files were up to date and not converted again.")));
    }

    // While a run works the window says how to stop it, and the menu entry
    // does what Escape does; afterwards the status line shows the settings again.
    void aRunShowsHowToStopIt()
    {
        auto window = windowConvertingTo(out);
        window->form().jobs().AddJob(stage("one-page-a4.ps", QStringLiteral("stop.ps")));
        window->form().jobs().AddJob(stage("one-page-a4.ps", QStringLiteral("stop2.ps")));
        auto *status = window->findChild<QLabel *>(QStringLiteral("statusLine"));
        auto *bar = window->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
        auto *stop = window->findChild<QAction *>(QStringLiteral("stopAction"));
        auto *choices = window->findChild<QAction *>(QStringLiteral("outputChoicesAction"));
        // The idle status line shows the settings summary, starting TIFF:, and stop is off before
        // the run.
        const QString idle = status->text();
        QVERIFY(idle.startsWith(QStringLiteral("TIFF: ")));
        QVERIFY(!stop->isEnabled());
        QStringList seen;
        int started = 0;
        // The queued No answers the stop question, so the run is not stopped and the test can see
        // the window return to idle at the end.
        f.dialogs.answers.enqueue(MessageAnswer::No);
        // At the second file's start the run has been at work for a while.
        connect(&window->form(), &Form1::progressChanged, this, [&](double, const QString &text) {
            // progressChanged carries a Processing: text as each file starts. On the second such
            // signal the status line and the progress bar's tooltip must both show StopHintText,
            // stop must be on and the choices off, and the stop action is then triggered, which
            // asks the question.
            if (!text.startsWith(QStringLiteral("Processing: ")) || ++started != 2)
                return;
            seen << status->text() << bar->toolTip();
            QVERIFY(stop->isEnabled() && !choices->isEnabled());
            stop->trigger();
        });
        start(*window);
        // Both texts were recorded exactly once, at the second file's start.
        QCOMPARE(seen, QStringList({StopHintText(), StopHintText()}));
        QCOMPARE(f.dialogs.messages.first().text, QStringLiteral("Stop converting after the current file?"));
        // After the run the status line and the tooltip are back to their idle state, and stop and
        // the choices swap back.
        QCOMPARE(status->text(), idle);
        QVERIFY(bar->toolTip().isEmpty());
        QVERIFY(!stop->isEnabled() && choices->isEnabled());
        // The form's progress bar text is back to Progress Bar.
        QCOMPARE(Control<QProgressBar>(window->form(), "ProgressBar1")->text(),
                 QStringLiteral("Progress Bar"));
    }

    // Closing the whole window in the middle of a run ends it at once, as
    // closing the designed window alone does: no end box, no converter left.
    void closingTheWindowEndsARun()
    {
        auto window = windowConvertingTo(out);
        window->form().jobs().AddJob(stage("one-page-a4.ps", QStringLiteral("c1.ps")));
        window->form().jobs().AddJob(stage("one-page-a4.ps", QStringLiteral("c2.ps")));
        // The window is closed as soon as the first file starts.
        connect(&window->form(), &Form1::progressChanged, window.get(), [&](double, const QString &text) {
            if (text.startsWith(QStringLiteral("Processing: ")))
                window->close();
        });
        start(*window);
        // The window is gone and no end-of-run box was shown.
        QVERIFY(!window->isVisible());
        // The check below waits up to 5000 ms for ProcessesWorkingIn to return an empty list for
        // the temp folder under the home folder.
        QVERIFY(f.dialogs.messages.isEmpty());
        // Killed at once; on a loaded machine the kernel may take a moment to tear them down.
        QTRY_VERIFY_WITH_TIMEOUT(ProcessesWorkingIn(QDir::homePath() + QStringLiteral("/temp")).isEmpty(),
                                 5000);
    }

    // Files a stopped run did not reach say so; the others keep their outcome.
    void aStoppedRunMarksWhatItDidNotReach()
    {
        // One converter job at a time, so s2 and s3 have not started when s1 starts.
        f.save("Converter Jobs", QStringLiteral("1"));
        auto window = windowConvertingTo(out);
        JobListModel &jobs = window->form().jobs();
        for (const QString &name :
             {QStringLiteral("s1.ps"), QStringLiteral("s2.ps"), QStringLiteral("s3.ps")})
            jobs.AddJob(stage("one-page-a4.ps", name));
        // Yes answers the stop question. askToStopRun is called only while no message has been
        // shown yet, so later progress signals do not ask again.
        f.dialogs.answers.enqueue(MessageAnswer::Yes);
        connect(&window->form(), &Form1::progressChanged, this, [&](double, const QString &text) {
            if (text.startsWith(QStringLiteral("Processing: s1")) && f.dialogs.messages.isEmpty())
                window->form().askToStopRun();
        });
        start(*window);
        // s1 still finishes, as stopping after the current file requires.
        QCOMPARE(jobs.markAt(1).kind, JobMarkKind::Converted);
        QCOMPARE(jobs.markAt(2).kind, JobMarkKind::NotConverted);
        QCOMPARE(jobs.markAt(3).kind, JobMarkKind::NotConverted);
        QVERIFY(f.dialogs.messages.last().text.contains(
            QStringLiteral("Stopped on request after 1 of 3 files.")));
    }

    // The keyboard alone reaches every choice: Tab walks through them and
    // each has a label that names it.
    void everyChoiceIsReachedWithTheKeyboard()
    {
        auto window = f.makeWindow();
        window->show();
        OutputChoicesDialog *dialog = window->showOutputChoices();
        // The dialog must be the active window before its focus chain is walked.
        QTRY_VERIFY(dialog->isActiveWindow());
        QStringList reached;
        QWidget *widget = dialog->nextInFocusChain();
        // The chain is followed from the dialog until it comes back round, for at most 40 steps.
        // Only widgets that take Tab focus and whose names end in Choice are collected, in chain
        // order, so the expected list is the Tab order.
        for (int i = 0; i < 40 && widget != dialog; ++i, widget = widget->nextInFocusChain())
            if ((widget->focusPolicy() & Qt::TabFocus) &&
                widget->objectName().endsWith(QStringLiteral("Choice")))
                reached << widget->objectName();
        QCOMPARE(reached,
                 QStringList({"colourChoice", "compressionChoice", "resolutionChoice", "pageFilesChoice",
                              "jobsChoice", "timeLimitChoice", "skipUpToDateChoice"}));
        // For these four choices, some label must have the field as its buddy and an & in its
        // text, which gives the field a keyboard mnemonic.
        for (const QString &name : {QStringLiteral("colourChoice"), QStringLiteral("resolutionChoice"),
                                    QStringLiteral("jobsChoice"), QStringLiteral("timeLimitChoice")}) {
            QWidget *field = dialog->findChild<QWidget *>(name);
            const auto labels = dialog->findChildren<QLabel *>();
            QVERIFY2(std::any_of(labels.begin(), labels.end(),
                                 [&](QLabel *label) {
                                     return label->buddy() == field && label->text().contains('&');
                                 }),
                     qPrintable(name));
        }
        dialog->reject();
        // The main window must be active again before the key press below reaches it.
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        // Alt+O opens the Options menu, where the choices are.
        QTest::keyClick(window.get(), Qt::Key_O, Qt::AltModifier);
        // The opened menu becomes the active popup widget, and QTRY waits for it.
        QTRY_VERIFY(QApplication::activePopupWidget());
        QVERIFY(QApplication::activePopupWidget()->actions().contains(
            window->findChild<QAction *>(QStringLiteral("outputChoicesAction"))));
        // The popup is closed so that it does not stay open into later tests.
        QApplication::activePopupWidget()->close();
    }
};

PELVORIN_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
