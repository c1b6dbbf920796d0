// "Add All PS File(s) In Folder" and drops on the job list, through the window
// with scripted dialogs and real files.
#include "core/base/failure.h"
#include "core/convert/conversion_run.h"
#include "core/joblist/job_list_model.h"
#include "gui/job_list_view.h"
#include "support/form_fixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <utility>

#include <sys/stat.h>

namespace {

// Lists as the file system does and lets a test act in the middle of a scan.
class WatchingLister : public FolderLister {
public:
    // When set, it is called with each folder just before that folder is listed, inside the scan
    // itself, so a test can click, press keys or close the window halfway through.
    std::function<void(const QString &)> onList;
    QList<FolderEntry> list(const QString &folder) const override
    {
        if (onList)
            onList(folder);
        // The listing itself stays the real file system's, so hooks change when things happen, not
        // what is found.
        return FolderLister::list(folder);
    }
};

// Gives made-up entries for the file-system root, so that choosing "/" needs
// no scan of the real machine: one folder "etc" holding the real "hostname".
class RootLister : public FolderLister {
public:
    // Any folder other than "/" and "/etc" throws Failure with number 75, so a scan that strays
    // off these two entries is noticed.
    QList<FolderEntry> list(const QString &folder) const override
    {
        // Cleaned first so that spellings such as "/etc/" or "//" match the two known folders.
        const QString clean = QDir::cleanPath(folder);
        if (clean == QLatin1String("/"))
            return {{QStringLiteral("etc"), FolderEntry::Kind::Folder}};
        if (clean == QLatin1String("/etc"))
            return {{QStringLiteral("hostname"), FolderEntry::Kind::File}};
        throw Failure(QStringLiteral("unexpected listing of %1").arg(folder), 75);
    }
};

// The members are built in order: f must exist before tree reads f.dir. The form is destroyed
// before lister, which it may point to.
struct Window {
    FormFixture f;
    WatchingLister lister;
    std::unique_ptr<Form1> form;
    QString tree = f.dir.filePath(QStringLiteral("tree"));

    // A lister passed in replaces the watching one and must outlive the Window, as
    // theRootGivesSingleSeparators ensures by declaring it first.
    explicit Window(const FolderLister *other = nullptr)
    {
        QDir().mkpath(tree);
        form = std::make_unique<Form1>(
            Form1Environment{&f.dialogs, f.app.path(), f.settingsFile, [] { return 0.5; },
                             QStringLiteral("https://home.example"), other ? other : &lister});
    }
    QString file(const QString &relative, const QByteArray &content = "x")
    {
        const QString path = tree + QLatin1Char('/') + relative;
        WriteTestFile(path, content);
        return path;
    }
    // The extension prompt comes before the folder picker, so the answers are queued in that order
    // before PushButton4 is clicked.
    void addAll(const QString &extension, const QString &folder)
    {
        f.dialogs.inputAnswers.enqueue(extension);
        f.dialogs.folderChoices.enqueue(folder);
        QTest::mouseClick(Control(*form, "PushButton4"), Qt::LeftButton);
    }
    QStringList items() const { return form->jobs().paths(); }
    JobListView *list() { return Control<JobListView>(*form, "ListView1"); }
};

// Used where the order of files within one folder is not fixed by the code under test.
QSet<QString> AsSet(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

// Returns a new object that the caller owns; the tests hold it in a std::unique_ptr.
QMimeData *UriList(const QList<QUrl> &urls)
{
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QList<QUrl> Files(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// A drag entering the list with the data; returns whether the list takes it.
bool DragEnters(QWidget *viewport, const QMimeData &data)
{
    // (10, 10) lies inside the list's viewport, so the event lands on the list and not on its
    // edge.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    return enter.isAccepted();
}

// Drops the data as a source offering `actions` would; gives the action the
// list answered with.
Qt::DropAction Drop(QWidget *viewport, const QMimeData &data, Qt::DropActions actions = Qt::CopyAction)
{
    // An enter goes first, as in a real drag, so the list sees the same sequence of events it
    // would on screen.
    DragEnters(viewport, data);
    QDropEvent drop(QPointF(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // A refused drop reports IgnoreAction whatever action it carries.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

} // namespace

class TestAddFolder : public QObject {
    Q_OBJECT

private slots:
    // Names starting with ~ are never taken, though "report~.ps" is; "*" takes every file,
    // including one with no extension; the extension is given without a dot.
    void theExtensionChoosesTheFiles_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all") << "*" << QStringList{"a.ps", "b.txt", "noext", "report~.ps", "sub/c.ps"};
        QTest::newRow("txt") << "txt" << QStringList{"b.txt"};
        QTest::newRow("ps") << "ps" << QStringList{"a.ps", "report~.ps", "sub/c.ps"};
    }

    void theExtensionChoosesTheFiles()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, expected);
        Window w;
        for (const char *name : {"a.ps", "b.txt", "noext", "~report.ps", "report~.ps", "sub/c.ps"})
            w.file(QLatin1String(name));
        w.addAll(extension, w.tree);
        QStringList wanted;
        for (const QString &name : expected)
            wanted << w.tree + QLatin1Char('/') + name;
        // Compared as sets because the order within one folder is not fixed.
        QCOMPARE(AsSet(w.items()), AsSet(wanted));
        // The chosen folder's files come before those of its sub-folder.
        if (wanted.contains(w.tree + QStringLiteral("/sub/c.ps")))
            QCOMPARE(w.items().last(), w.tree + QStringLiteral("/sub/c.ps"));
        // A successful run saves both answers and puts the pointer back to 0.
        QCOMPARE(w.f.setting("Extension"), extension);
        QCOMPARE(w.f.setting("LastFolder"), w.tree);
        QCOMPARE(w.form->mousePointer(), 0);
        QVERIFY(w.f.dialogs.messages.isEmpty());
    }

    // The first prompt offers "ps" and an empty folder; the second offers the answers of the
    // first.
    void theDialogsOfferTheLastAnswers()
    {
        Window w;
        w.addAll(QStringLiteral("txt"), w.tree);
        QCOMPARE(w.f.dialogs.inputRequests.size(), 1);
        const auto &request = w.f.dialogs.inputRequests.front();
        QCOMPARE(request.prompt,
                 QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                "files, doc for all doc files, etc.)"));
        QCOMPARE(request.caption, QStringLiteral("Pelvorin"));
        QCOMPARE(request.preset, QStringLiteral("ps"));
        QCOMPARE(w.f.dialogs.folderRequests.front(),
                 qMakePair(QStringLiteral("Please select folder:"), QString()));
        w.addAll(QStringLiteral("eps"), w.tree);
        QCOMPARE(w.f.dialogs.inputRequests.last().preset, QStringLiteral("txt"));
        QCOMPARE(w.f.dialogs.folderRequests.last().second, w.tree);
    }

    void cancellingKeepsWhatWasAnswered()
    {
        Window w;
        w.file(QStringLiteral("a.ps"));
        w.f.save("Extension", QStringLiteral("ps"));
        // An empty answer ends the click before anything changes.
        w.addAll(QString(), w.tree);
        QCOMPARE(w.f.setting("Extension"), QStringLiteral("ps"));
        QVERIFY(w.f.dialogs.folderRequests.isEmpty());
        // A cancelled folder picker keeps the new extension, not a folder.
        w.f.dialogs.folderChoices.clear();
        w.f.dialogs.inputAnswers.enqueue(QStringLiteral("txt"));
        QTest::mouseClick(Control(*w.form, "PushButton4"), Qt::LeftButton);
        QCOMPARE(w.f.setting("Extension"), QStringLiteral("txt"));
        // LastFolder was never written, while Extension already holds the new answer.
        QCOMPARE(w.f.setting("LastFolder"), QStringLiteral("<absent>"));
        QVERIFY(w.items().isEmpty());
        QCOMPARE(w.form->mousePointer(), 0);
    }

    // Joining "/" with "etc" and "hostname" must not give "//etc/hostname".
    void theRootGivesSingleSeparators()
    {
        RootLister root;
        Window w(&root);
        w.addAll(QStringLiteral("*"), QStringLiteral("/"));
        QCOMPARE(w.items(), QStringList{QStringLiteral("/etc/hostname")});
        QVERIFY(w.f.dialogs.messages.isEmpty());
    }

    // A FIFO whose name matches the extension must neither stall the scan (the five-second bound)
    // nor be added, by the button or by a drop.
    void pipesAreNeverAddedAndDoNotBlock()
    {
        Window w;
        w.file(QStringLiteral("a.ps"));
        QVERIFY(::mkfifo(QFile::encodeName(w.tree + QStringLiteral("/pipe.ps")).constData(), 0600) == 0);
        QElapsedTimer timer;
        timer.start();
        w.addAll(QStringLiteral("ps"), w.tree);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(w.items(), QStringList{w.tree + QStringLiteral("/a.ps")});
        Drop(w.list()->viewport(),
             *std::unique_ptr<QMimeData>(UriList(Files({w.tree + QStringLiteral("/pipe.ps")}))));
        // Drops are handled after the event returns, so the test waits before counting.
        QTest::qWait(50);
        QCOMPARE(w.items().size(), 1);
    }

    // During the scan both ways of removing (the Delete key on the first row and PushButton9) are
    // tried; three items at the end, /earlier.ps plus the two found, show neither one took effect.
    void theHourglassShowsDuringTheScanAndBlocksRemoval()
    {
        Window w;
        w.file(QStringLiteral("a.ps"));
        w.file(QStringLiteral("sub/b.ps"));
        w.form->jobs().AddJob(QStringLiteral("/earlier.ps"));
        int pointerDuringScan = -1;
        // Called once per folder listed, tree and then sub, so the removal attempts are made
        // twice.
        w.lister.onList = [&](const QString &) {
            pointerDuringScan = w.form->mousePointer();
            w.list()->setCurrentIndex(w.list()->model()->index(0, 0));
            QTest::keyClick(w.list(), Qt::Key_Delete);
            QTest::mouseClick(Control(*w.form, "PushButton9"), Qt::LeftButton);
        };
        w.addAll(QStringLiteral("ps"), w.tree);
        QCOMPARE(pointerDuringScan, 11);
        QCOMPARE(w.items().size(), 3);
        QCOMPARE(w.form->mousePointer(), 0);
    }

    void removalWaitsForTheLastOfNestedWork()
    {
        // An import started during a run ends first: the run still holds the hourglass.
        Window w;
        w.file(QStringLiteral("in/a.ps"));
        w.file(QStringLiteral("in/b.ps"));
        // A converter script that sleeps 0.3 s, so the run lasts past the import started 100 ms
        // into it.
        WriteTestFile(w.f.app.path() + QStringLiteral("/ps/garrowyn.bat"),
                      "#!/bin/sh\nsleep 0.3\ncp current.ps current.tif\nrm -f file.nfo\n");
        w.f.save("Output Folder", w.tree);
        // Built again after Output Folder is saved, so this form has that setting from the start.
        w.form = std::make_unique<Form1>(Form1Environment{&w.f.dialogs, w.f.app.path(), w.f.settingsFile,
                                                          [] { return 0.5; },
                                                          QStringLiteral("https://home.example"), &w.lister});
        w.form->jobs().AddJob(w.tree + QStringLiteral("/in/a.ps"));
        w.form->jobs().AddJob(w.tree + QStringLiteral("/in/b.ps"));
        bool checked = false;
        // The guard makes the import start once, on the first progress text for a.ps.
        connect(w.form.get(), &Form1::progressChanged, this, [&](double, const QString &text) {
            if (checked || text != QLatin1String("Processing: a.ps"))
                return;
            checked = true;
            QTimer::singleShot(100, w.form.get(), [&] {
                w.addAll(QStringLiteral("ps"), w.tree + QStringLiteral("/in"));
                // The import is done, yet the pointer stays at 11 and the removals fail, because
                // the run is still going.
                QCOMPARE(w.form->mousePointer(), 11);
                const int count = w.form->jobs().count();
                w.list()->setCurrentIndex(w.list()->model()->index(0, 0));
                QTest::keyClick(w.list(), Qt::Key_Delete);
                QTest::mouseClick(Control(*w.form, "PushButton9"), Qt::LeftButton);
                QCOMPARE(w.form->jobs().count(), count);
            });
        });
        QTest::mouseClick(Control(*w.form, "PushButton2"), Qt::LeftButton);
        QVERIFY(checked);
        // The two jobs added before the run plus the two files found in in/.
        QCOMPARE(w.form->jobs().count(), 4);
        QCOMPARE(w.form->mousePointer(), 0);

        // A run started during an import ends first: the import still holds it.
        int pointerAfterRun = -1;
        int listings = 0;
        // The first listing (second/) starts a run, which ends before the scan goes on; the second
        // listing (second/sub/) then checks that the import still holds the pointer.
        w.lister.onList = [&](const QString &) {
            if (++listings == 1) {
                QTest::mouseClick(Control(*w.form, "PushButton2"), Qt::LeftButton);
                return;
            }
            pointerAfterRun = w.form->mousePointer();
        };
        w.file(QStringLiteral("second/sub/c.ps"));
        w.addAll(QStringLiteral("ps"), w.tree + QStringLiteral("/second"));
        QCOMPARE(pointerAfterRun, 11);
        QCOMPARE(w.form->mousePointer(), 0);
    }

    // The tree holds 21 folders, but closing on the second listing ends the scan there: no third
    // listing and nothing added.
    void closingTheWindowEndsTheScanAtOnce()
    {
        Window w;
        for (int i = 0; i < 20; ++i)
            w.file(QStringLiteral("f%1/a.ps").arg(i));
        // Shown so that close() acts on a visible window as the user's would.
        w.form->show();
        int listings = 0;
        w.lister.onList = [&](const QString &) {
            if (++listings == 2)
                w.form->close();
        };
        w.addAll(QStringLiteral("ps"), w.tree);
        QCOMPARE(listings, 2);
        QVERIFY(w.items().isEmpty());
    }

    // Plain text and web URLs are refused both at entry and at the drop, while a local file URL is
    // taken.
    void dragsOfOtherDataAreRefused()
    {
        Window w;
        QMimeData text;
        text.setText(QStringLiteral("/tmp/a.ps"));
        QVERIFY(!DragEnters(w.list()->viewport(), text));
        const std::unique_ptr<QMimeData> web(UriList({QUrl(QStringLiteral("http://example.com/a.ps"))}));
        QVERIFY(!DragEnters(w.list()->viewport(), *web));
        Drop(w.list()->viewport(), *web);
        Drop(w.list()->viewport(), text);
        QTest::qWait(50);
        QVERIFY(w.items().isEmpty());
        const std::unique_ptr<QMimeData> local(UriList(Files({w.file(QStringLiteral("a.ps"))})));
        QVERIFY(DragEnters(w.list()->viewport(), *local));
    }

    // Files keep the drop order. A dropped folder adds its own files (in any order, and of every
    // extension, so b.txt too) before its sub-folder's, and leaves out ~a.ps. The empty folder and
    // the web URL add nothing: 7 items in all.
    void droppedFilesAndFoldersAreAddedInOrder()
    {
        Window w;
        const QString one = w.file(QStringLiteral("files/one.txt"));
        const QString two = w.file(QStringLiteral("files/two.png"));
        const QString three = w.file(QStringLiteral("files/three.ps"));
        w.file(QStringLiteral("A/a.ps"));
        w.file(QStringLiteral("A/b.txt"));
        w.file(QStringLiteral("A/~a.ps"));
        w.file(QStringLiteral("A/sub/c.ps"));
        w.file(QStringLiteral("B/d.ps"));
        QDir().mkpath(w.tree + QStringLiteral("/empty"));
        const std::unique_ptr<QMimeData> data(
            UriList(Files({three, one, w.tree + QStringLiteral("/A"), w.tree + QStringLiteral("/empty"), two,
                           w.tree + QStringLiteral("/B")}) +
                    QList<QUrl>{QUrl(QStringLiteral("https://example.com/x.ps"))}));
        Drop(w.list()->viewport(), *data);
        // The drop event returns before anything is scanned.
        QVERIFY(w.items().isEmpty());
        // QTRY_COMPARE keeps the event loop running until the scan started by the drop has added
        // everything.
        QTRY_COMPARE(w.items().size(), 7);
        const QStringList items = w.items();
        QCOMPARE(items.mid(0, 2), (QStringList{three, one}));
        QCOMPARE(AsSet(items.mid(2, 2)), (QSet<QString>{w.tree + "/A/a.ps", w.tree + "/A/b.txt"}));
        QCOMPARE(items.mid(4), (QStringList{w.tree + "/A/sub/c.ps", two, w.tree + "/B/d.ps"}));
        QCOMPARE(w.form->mousePointer(), 0);
        QVERIFY(w.f.dialogs.messages.isEmpty());
    }

    // The list only notes paths: a source that offers a move is answered
    // with a copy, so it never deletes the user's files; a source that
    // offers no copy is refused.
    void dropsAreCopiesNeverMoves()
    {
        Window w;
        const std::unique_ptr<QMimeData> data(UriList(Files({w.file(QStringLiteral("a.ps"))})));
        // A source that offers copy or move is answered with copy; one that offers only move is
        // refused, so one item is added in all.
        QCOMPARE(Drop(w.list()->viewport(), *data, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
        QCOMPARE(Drop(w.list()->viewport(), *data, Qt::MoveAction), Qt::IgnoreAction);
        QTRY_COMPARE(w.items().size(), 1);
    }

    // A second drop that comes while the first still scans waits for it:
    // each drop's items stay together, in the order the drops came.
    void dropsAreHandledOneAfterAnother()
    {
        Window w;
        for (int i = 0; i < 20; ++i)
            w.file(QStringLiteral("A/sub%1/f.ps").arg(i, 2, 10, QLatin1Char('0')));
        const QString later = w.file(QStringLiteral("later.ps"));
        const std::unique_ptr<QMimeData> folder(UriList(Files({w.tree + QStringLiteral("/A")})));
        const std::unique_ptr<QMimeData> file(UriList(Files({later})));
        // The second drop comes while the first scans, and the scan then
        // serves the window long enough for it to be handled.
        bool dropped = false;
        // The first listing drops the second file; every listing then waits 20 ms so that the
        // window can receive that drop while the scan is still going.
        w.lister.onList = [&](const QString &) {
            if (!std::exchange(dropped, true))
                Drop(w.list()->viewport(), *file);
            QTest::qWait(20);
        };
        Drop(w.list()->viewport(), *folder);
        // The 20 files of A and later.ps; later.ps coming last shows the second drop waited for
        // the first.
        QTRY_COMPARE(w.items().size(), 21);
        QCOMPARE(w.items().last(), later);
    }
};

PELVORIN_TEST_MAIN(TestAddFolder)
#include "test_add_folder.moc"
