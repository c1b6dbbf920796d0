/*
 * Drives the conversion run through a form built by the form fixture, with a shell script written
 * under the converter's name in the app's ps folder. Each test builds a Run, queues source files
 * in the form's job list and clicks the start button. It then checks the recorded progress
 * signals, the dialog messages the fixture captured, the result files, the work folder and the
 * window's pointer value. The copying script turns current.ps into current.tif and deletes
 * file.nfo; the hanging one keeps running and leaves a background child behind.
 */
#include "core/joblist/job_list_model.h"
#include "core/report/app_identity.h"
#include "core/settings/converter_settings.h"
#include "gui/job_list_view.h"
#include "support/form_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// Converters written for the tests: each stands in for garrowyn.bat.
const QByteArray CopyingConverter = "cp current.ps current.tif\nrm -f file.nfo\n";
// Writes the background sleep's process id to the log path plus ".child", which the window-closing
// test reads back; the foreground sleep keeps the script alive for a minute.
const QByteArray HangingConverter = "sleep 60 &\necho $! > \"$PELVORIN_TEST_LOG.child\"\nsleep 60\n";

} // namespace

class TestHandoff : public QObject {
    Q_OBJECT

    struct Run {
        // Members initialise in declaration order, so the fixture must come first: in, out and log
        // are paths inside its folder, and the form is only made in the constructor body.
        FormFixture f;
        QString in = f.dir.filePath(QStringLiteral("in"));
        QString out = f.dir.filePath(QStringLiteral("out"));
        QString log = f.dir.filePath(QStringLiteral("converter.log"));
        std::unique_ptr<Form1> form;

        explicit Run(const QByteArray &converter)
        {
            QDir().mkpath(in);
            QDir().mkpath(out);
            // The shebang is prepended so the script runs through /bin/sh whichever script text
            // the test passes.
            WriteTestFile(f.app.path() + QStringLiteral("/ps/garrowyn.bat"), "#!/bin/sh\n" + converter);
            // The variable is process-wide, so each Run overwrites the last one's value; only the
            // hanging script reads it.
            qputenv("PELVORIN_TEST_LOG", log.toLocal8Bit());
            f.save("Output Folder", out);
            // The designed run, one file after another; several at once are
            // the conversion tests' matter.
            f.save("Converter Jobs", QStringLiteral("1"));
            // The form is made only after the output folder and job count are saved, so it starts
            // with those settings.
            form = f.makeForm();
        }
        QString source(const QString &name, const QByteArray &content = {})
        {
            const QString path = in + QLatin1Char('/') + name;
            // Empty content makes the file hold its own name, so the copying script's result holds
            // the source name: a.ps gives a.tif containing "a.ps".
            WriteTestFile(path, content.isEmpty() ? name.toUtf8() : content);
            form->jobs().AddJob(path);
            return path;
        }
        // The checks after each start read results at once, so the tests rely on this click
        // returning only when the run has ended.
        void start() { QTest::mouseClick(Control(*form, "PushButton2"), Qt::LeftButton); }
        QString lastMessage() const
        {
            // Gives an empty string when no dialog was recorded, so callers can compare without
            // checking the count first.
            return f.dialogs.messages.isEmpty() ? QString() : f.dialogs.messages.last().text;
        }
        void chooseBesideSource()
        {
            // Option2 sends each result into its source's folder instead of the folder typed in
            // Text1.
            auto *option2 = Control<QRadioButton>(*form, "Option2");
            ClickOption(option2);
        }
    };

private slots:
    void runConvertsEveryItemWithProgress()
    {
        Run run(CopyingConverter);
        run.source(QStringLiteral("a.ps"));
        run.source(QStringLiteral("b.ps"));
        run.source(QStringLiteral("c.ps"));
        // An existing c.tif in the output folder must be overwritten, since the loop below expects
        // it to hold "c.ps".
        WriteTestFile(run.out + QStringLiteral("/c.tif"), "old result");
        QList<QPair<double, QString>> progress;
        bool checkedMidRun = false;
        // Runs on every progress signal; the mid-run checks happen once, on the first signal that
        // shows b.ps's label.
        connect(run.form.get(), &Form1::progressChanged, this, [&](double value, const QString &text) {
            progress.append({value, text});
            if (text != QLatin1String("Processing: b.ps") || checkedMidRun)
                return;
            checkedMidRun = true;
            // Mid-run: the hourglass shows, removal is refused, a second start does nothing.
            QCOMPARE(run.form->mousePointer(), 11);
            auto *list = Control<JobListView>(*run.form, "ListView1");
            list->setCurrentIndex(list->model()->index(0, 0));
            QTest::keyClick(list, Qt::Key_Delete);
            // Delete on the selected row and a click on PushButton9 are both tried; the job count
            // must still be 3 afterwards.
            QTest::mouseClick(Control(*run.form, "PushButton9"), Qt::LeftButton);
            QCOMPARE(run.form->jobs().count(), 3);
            // A start during the run must leave the running work folder in place.
            run.start();
            QVERIFY(QDir(run.form->workFolder()).exists());
        });
        run.start();

        QVERIFY(checkedMidRun);
        // Each step sets the value before the label: with three files a step is 100/3, so the bar
        // reaches 33.3 while still showing "Progress Bar" and reaches 100 before c.ps's label. The
        // end resets the value to 0, then the label.
        const QList<QPair<double, QString>> expected = {
            {100.0 / 3, QStringLiteral("Progress Bar")},     {100.0 / 3, QStringLiteral("Processing: a.ps")},
            {200.0 / 3, QStringLiteral("Processing: a.ps")}, {200.0 / 3, QStringLiteral("Processing: b.ps")},
            {100.0, QStringLiteral("Processing: b.ps")},     {100.0, QStringLiteral("Processing: c.ps")},
            {0.0, QStringLiteral("Processing: c.ps")},       {0.0, QStringLiteral("Progress Bar")}};
        QCOMPARE(progress.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // The values are compared within 1e-9 because 100.0/3 is not exact; the failing index
            // is printed.
            QVERIFY2(qAbs(progress[i].first - expected[i].first) < 1e-9, qPrintable(QString::number(i)));
            QCOMPARE(progress[i].second, expected[i].second);
        }
        QCOMPARE(run.f.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
        QCOMPARE(run.f.dialogs.messages.last().caption, ApplicationTitle());
        for (const char *name : {"a", "b", "c"})
            QCOMPARE(ReadTestFile(run.out + QStringLiteral("/%1.tif").arg(QLatin1String(name))),
                     QByteArray(name) + ".ps");
        // After the run the pointer value is 0 and the work folder is gone.
        QCOMPARE(run.form->mousePointer(), 0);
        QVERIFY(!QDir(run.form->workFolder()).exists());
        // The run is over: a new start converts again.
        run.start();
        QCOMPARE(run.f.dialogs.messageTexts(),
                 QStringList({QStringLiteral("Done."), QStringLiteral("Done.")}));
    }

    // Result names come from the last extension only: report.final.ps gives report.final.tif, a
    // name without an extension gains .tif, and ".ps" becomes ".ps.tif", so a leading dot is not
    // taken as an extension.
    void resultsGoBesideTheSourceWhenChosen()
    {
        Run run(CopyingConverter);
        run.chooseBesideSource();
        // Clearing Text1 shows the typed folder is ignored in this mode.
        Control<QLineEdit>(*run.form, "Text1")->clear(); // any text will do
        run.source(QStringLiteral("report.final.ps"));
        run.source(QStringLiteral("noext"));
        run.source(QStringLiteral(".ps"));
        run.start();
        QCOMPARE(run.lastMessage(), QStringLiteral("Done."));
        QCOMPARE(ReadTestFile(run.in + QStringLiteral("/report.final.tif")), QByteArray("report.final.ps"));
        QCOMPARE(ReadTestFile(run.in + QStringLiteral("/noext.tif")), QByteArray("noext"));
        QCOMPARE(ReadTestFile(run.in + QStringLiteral("/.ps.tif")), QByteArray(".ps"));
    }

    void runStartIsChecked()
    {
        Run run(CopyingConverter);
        run.start();
        QCOMPARE(run.f.dialogs.messageTexts(), QStringList{QStringLiteral("No files added.")});
        run.source(QStringLiteral("a.ps"));
        // An empty text, a path naming a file and a missing path must all be refused with the same
        // message and no icon.
        for (const QString &folder :
             {QString(), run.in + QStringLiteral("/a.ps"), run.in + QStringLiteral("/gone")}) {
            Control<QLineEdit>(*run.form, "Text1")->setText(folder);
            run.start();
            QCOMPARE(run.lastMessage(),
                     QStringLiteral("Folder does not exist. Please select another folder."));
            QCOMPARE(run.f.dialogs.messages.last().icon, MessageIcon::NoIcon);
        }
        // A refused start leaves no work folder and converts nothing.
        QVERIFY(!QDir(run.form->workFolder()).exists());
        QVERIFY(!QFile::exists(run.in + QStringLiteral("/a.tif")));
        // Beside the source, the box's text does not matter.
        run.chooseBesideSource();
        run.start();
        QCOMPARE(run.lastMessage(), QStringLiteral("Done."));
        QVERIFY(QFile::exists(run.in + QStringLiteral("/a.tif")));
    }

    // Converter settings the converter would refuse stop the run before any
    // file, with the key, its file and what it takes.
    void refusedConverterSettingsStopTheRun()
    {
        Run run(CopyingConverter);
        run.source(QStringLiteral("a.ps"));
        const QString system = SystemConverterSettingsFile();
        // The system settings file gets a value the check rejects, and it is removed right after
        // the start, so the second start runs without it.
        QVERIFY(WriteTestFile(system, "compression=deflate\n"));
        run.start();
        QFile::remove(system);
        QCOMPARE(run.lastMessage(),
                 QStringLiteral("The converter settings cannot be used: compression=deflate in %1 is not "
                                "accepted; compression takes lzw, pack, none, g4, g3, crle.")
                     .arg(system));
        QVERIFY(!QFile::exists(run.out + QStringLiteral("/a.tif")));
        // The same form converts once the file is gone, so the settings are checked again at each
        // start.
        run.start();
        QCOMPARE(run.lastMessage(), QStringLiteral("Done."));
    }

    // The output options are read when a result is found: a change during a
    // conversion applies to that file's result. A folder typed during the run
    // is not made; the result's copy fails there and says so.
    void optionsChangedDuringARunApplyToTheResultsFoundAfter()
    {
        // The half-second sleep gives the handler below time to change Text1 while each file
        // converts.
        Run run("sleep 0.5\n" + CopyingConverter);
        const QString other = run.f.dir.filePath(QStringLiteral("other"));
        QDir().mkpath(other);
        const QString missing = run.f.dir.filePath(QStringLiteral("missing"));
        run.source(QStringLiteral("a.ps"));
        run.source(QStringLiteral("b.ps"));
        // a.ps's label moves the folder to "other", and b.ps's label moves it to a folder that
        // does not exist; checking the current text makes each change happen only once.
        connect(run.form.get(), &Form1::progressChanged, this, [&](double, const QString &text) {
            auto *folder = Control<QLineEdit>(*run.form, "Text1");
            if (text == QLatin1String("Processing: a.ps") && folder->text() == run.out)
                folder->setText(other);
            if (text == QLatin1String("Processing: b.ps") && folder->text() == other)
                folder->setText(missing);
        });
        run.start();
        QCOMPARE(ReadTestFile(other + QStringLiteral("/a.tif")), QByteArray("a.ps"));
        QVERIFY(!QFileInfo::exists(missing));
        // The report counts the files without a result and lists each one's source path after a
        // newline.
        QVERIFY2(
            run.lastMessage().contains(QStringLiteral("1 of 2 files gave no result:\n%1/b.ps").arg(run.in)),
            qPrintable(run.lastMessage()));
    }

    void escapeStopsAfterTheCurrentFile()
    {
        Run run("sleep 0.3\n" + CopyingConverter);
        for (const char *name : {"a.ps", "b.ps", "c.ps"})
            run.source(QLatin1String(name));
        // The queued Yes answers the stop question that Escape raises.
        run.f.dialogs.answers.enqueue(MessageAnswer::Yes);
        bool asked = false;
        connect(run.form.get(), &Form1::progressChanged, this, [&](double, const QString &text) {
            if (!asked && text == QLatin1String("Processing: a.ps")) {
                asked = true;
                // Escape comes 50 ms after a.ps's label, while the 0.3 s sleep still holds that
                // file, so a.ps finishes and b.ps is never started.
                QTimer::singleShot(50, run.form.get(),
                                   [&] { QTest::keyClick(run.form.get(), Qt::Key_Escape); });
            }
        });
        run.start();
        QCOMPARE(run.f.dialogs.messages.first().text,
                 QStringLiteral("Stop converting after the current file?"));
        QCOMPARE(run.f.dialogs.messages.first().buttons, MessageButtons::YesNo);
        // The final report adds the stop note to "Done." and counts the files finished out of
        // those queued.
        QCOMPARE(run.lastMessage(), QStringLiteral("Done.\n\nStopped on request after 1 of 3 files."));
        QVERIFY(QFile::exists(run.out + QStringLiteral("/a.tif")));
        QVERIFY(!QFile::exists(run.out + QStringLiteral("/b.tif")));
        QVERIFY(!QDir(run.form->workFolder()).exists());
    }

    void closingTheWindowDuringARunEndsTheConverter()
    {
        Run run(HangingConverter);
        run.source(QStringLiteral("a.ps"));
        run.source(QStringLiteral("b.ps"));
        // The form is shown so that close() has a visible window to close.
        run.form->show();
        QTimer::singleShot(800, run.form.get(), [&] { run.form->close(); });
        QElapsedTimer timer;
        timer.start();
        run.start();
        // The script sleeps a minute, so returning within five seconds shows the close ended the
        // run without waiting.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(run.f.dialogs.messages.isEmpty()); // no report, no "Done."
        QVERIFY(!QDir(run.form->workFolder()).exists());
        const qint64 child = ReadTestFile(run.log + QStringLiteral(".child")).trimmed().toLongLong();
        QVERIFY(child > 0);
        // QTRY_VERIFY polls until the background sleep the script started is no longer running, so
        // the child must be ended as well as the script.
        QTRY_VERIFY(!IsRunningProcess(child));
    }
};

PELVORIN_TEST_MAIN(TestHandoff)
#include "test_handoff.moc"
