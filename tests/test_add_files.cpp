/*
 * Tests how files reach the job list: paths the program is opened with, paths picked in the file
 * dialog behind PushButton1, a selection too large to add, and the dialog's answer text. Each test
 * builds its own FormFixture, whose scripted dialogs take queued answers and record every request
 * and message box, so a test checks both what ended up in the list and what the user was asked or
 * shown. addThroughButton queues one selection, clicks PushButton1 and reads the whole list back.
 */
#include "core/base/failure.h"
#include "core/joblist/job_list_model.h"
#include "core/report/app_identity.h"
#include "gui/add_files.h"
#include "support/form_fixture.h"

#include <QPushButton>

#include <sys/stat.h>

// Each slot builds a fresh fixture and form, so no list, setting or queued answer carries over
// from one test to the next.
class TestAddFiles : public QObject {
    Q_OBJECT

    static QStringList addThroughButton(FormFixture &f, Form1 &form, const QStringList &selection)
    {
        // Queued before the click, so the dialog it opens has an answer; with nothing queued the
        // dialog acts as cancelled, which cancelAddsNothingAndShowsNothing relies on.
        f.dialogs.fileSelections.enqueue(selection);
        QTest::mouseClick(Control(form, "PushButton1"), Qt::LeftButton);
        // Gives every path in the list, not only the new ones, so callers clear the list between
        // checks.
        return form.jobs().paths();
    }

private slots:
    // Only regular files survive, in the order given: the relative a.ps is resolved, while the
    // FIFO, the folder itself and the missing file are dropped.
    void filesOpenedWithTheProgramAreAddedWhenRegular()
    {
        QTemporaryDir dir;
        const QString saved = QDir::currentPath();
        // The relative "a.ps" is resolved against this folder; the old folder is restored before
        // QCOMPARE, which returns on failure and would otherwise leave the process in the
        // temporary folder.
        QDir::setCurrent(dir.path());
        WriteTestFile(dir.filePath(QStringLiteral("a.ps")), "x");
        WriteTestFile(dir.filePath(QStringLiteral("b.eps")), "x");
        // A FIFO with a .ps name, so its name alone does not keep it out.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.ps"))).constData(), 0600) == 0);
        JobListModel jobs;
        // "Open with" passes paths; a relative one is taken from the current folder.
        AddOpenedFiles(jobs,
                       {QStringLiteral("a.ps"), dir.filePath(QStringLiteral("pipe.ps")), dir.path(),
                        dir.filePath(QStringLiteral("missing.ps")), dir.filePath(QStringLiteral("b.eps"))});
        QDir::setCurrent(saved);
        QCOMPARE(jobs.paths(),
                 (QStringList{dir.filePath(QStringLiteral("a.ps")), dir.filePath(QStringLiteral("b.eps"))}));
    }

    // Nothing is queued, so the dialog is cancelled; the one recorded request still shows the
    // title, filter and options the click asked for.
    void cancelAddsNothingAndShowsNothing()
    {
        FormFixture f;
        auto form = f.makeForm();
        QTest::mouseClick(Control(*form, "PushButton1"), Qt::LeftButton);
        QCOMPARE(form->jobs().count(), 0);
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.dialogs.fileRequests.size(), 1);
        const OpenFilesRequest &request = f.dialogs.fileRequests.front();
        QCOMPARE(request.title, QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"));
        QCOMPARE(request.filter, QStringLiteral("PS Files (*.ps)|*.ps|"
                                                "PostScript, EPS and PDF|*.ps;*.eps;*.pdf;*.ps.gz;*.eps.gz|"
                                                "All Files|*|"));
        QVERIFY(request.allowMultiple);
        QVERIFY(request.readOnlyBox);
        QVERIFY(request.fileName.isEmpty());
    }

    void selectionsAreAddedInDialogOrder()
    {
        FormFixture f;
        auto form = f.makeForm();
        // Several files: folder, one separator and the name each, collapsed.
        QCOMPARE(addThroughButton(f, *form, {"/data/in/c.ps", "/data/in/a.ps", "/data/in/b.ps"}),
                 QStringList({"/data/in/c.ps", "/data/in/a.ps", "/data/in/b.ps"}));
        // Cleared so that the next paths() holds only what this click added.
        form->jobs().clear();
        QCOMPARE(addThroughButton(f, *form, {"/a.ps", "/b.ps"}), QStringList({"/a.ps", "/b.ps"}));
        // One file goes in exactly as the dialog returned it.
        form->jobs().clear();
        QCOMPARE(addThroughButton(f, *form, {"/data//odd.ps"}), QStringList({"/data//odd.ps"}));
        // Files already listed are added again, also while the window is busy.
        form->setMousePointer(11);
        QCOMPARE(addThroughButton(f, *form, {"/data//odd.ps"}),
                 QStringList({"/data//odd.ps", "/data//odd.ps"}));
        // Neither the duplicate nor the busy window brought up a message box.
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // Each name is 43 to 46 characters, over 40,000 for all 1000; the selection is refused whole,
    // so the earlier /kept.ps stays alone and one OK box explains why.
    void tooManyFilesAddNone()
    {
        FormFixture f;
        auto form = f.makeForm();
        form->jobs().AddJob(QStringLiteral("/kept.ps"));
        QStringList many;
        for (int i = 0; i < 1000; ++i)
            many << QStringLiteral("/data/in/a-rather-long-file-name-number-%1.ps").arg(i);
        addThroughButton(f, *form, many);
        QCOMPARE(form->jobs().paths(), QStringList({"/kept.ps"}));
        QCOMPARE(f.dialogs.messages.size(), 1);
        const MessageBoxRequest &box = f.dialogs.messages.front();
        QCOMPARE(box.text,
                 QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the "
                                "\"Add All\" button."));
        QCOMPARE(box.caption, ApplicationTitle());
        QCOMPARE(box.icon, MessageIcon::NoIcon);
        QCOMPARE(box.buttons, MessageButtons::Ok);
    }

    // Rows trace the answer format: the common folder, then a NUL and each remaining part. For
    // "/d/x/a.ps" and "/d/y/b.ps" the folder is "/d" and the parts are "x/a.ps" and "y/b.ps". A
    // drive root keeps its separator, one path comes back unchanged, and no paths give an empty
    // text.
    void answerText_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        const QChar nul(0);
        QTest::newRow("one") << QStringList{"C:\\ps\\a.ps"} << "\\"
                             << "C:\\ps\\a.ps";
        QTest::newRow("three") << QStringList{"C:\\ps\\a.ps", "C:\\ps\\b.ps", "C:\\ps\\c.ps"} << "\\"
                               << QString("C:\\ps") + nul + "a.ps" + nul + "b.ps" + nul + "c.ps";
        QTest::newRow("drive root") << QStringList{"C:\\a.ps", "C:\\b.ps"} << "\\"
                                    << QString("C:\\") + nul + "a.ps" + nul + "b.ps";
        QTest::newRow("root") << QStringList{"/a.ps", "/b.ps"} << "/"
                              << QString("/") + nul + "a.ps" + nul + "b.ps";
        QTest::newRow("two folders") << QStringList{"/d/x/a.ps", "/d/y/b.ps"} << "/"
                                     << QString("/d") + nul + "x/a.ps" + nul + "y/b.ps";
        QTest::newRow("none") << QStringList{} << "/"
                              << "";
    }

    void answerText()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        // The separator column holds a one-character string; front() passes it as the QChar the
        // function takes.
        QCOMPARE(OpenFilesAnswerText(paths, separator.front()), expected);
    }

    // "/" followed by capacity − 1 letters is exactly the capacity, and the text comes back at
    // that size; one letter more must throw Failure with number 20476 rather than cut the text.
    void answerTextHasAFixedCapacity()
    {
        const QString fits = QStringLiteral("/") + QString(OpenFilesAnswerCapacity - 1, QLatin1Char('a'));
        QCOMPARE(OpenFilesAnswerText({fits}, QLatin1Char('/')).size(), OpenFilesAnswerCapacity);
        try {
            OpenFilesAnswerText({fits + QLatin1Char('b')}, QLatin1Char('/'));
            QFAIL("an answer over capacity was accepted");
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), 20476);
        }
    }
};

PELVORIN_TEST_MAIN(TestAddFiles)
#include "test_add_files.moc"
