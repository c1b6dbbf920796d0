// The conversion run and the converter hand-off without a window: a list of
// paths, scripted dialogs and small converter scripts in place of garrowyn.bat.
#include "core/convert/batch_conversion.h"
#include "core/convert/conversion_run.h"
#include "core/convert/work_folder.h"
#include "headless_host.h"
#include "support/fake_dialogs.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <memory>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray CopyingConverter = "cp current.ps current.tif\nrm -f file.nfo\n";
// Finishes by dropping file.nfo but writes no current.tif, so every file it handles counts as
// giving no result.
const QByteArray SilentConverter = "rm -f file.nfo\n";
// Puts a sleep in the background and writes that child's pid beside the log, so a test can check
// that the converter's own children are ended too. It then blocks in a foreground sleep and never
// drops file.nfo.
const QByteArray HangingConverter = "sleep 60 &\necho $! > \"$PELVORIN_TEST_LOG.child\"\nsleep 60\n";

// Uses lstat, so for a link the link's own mode is read, not its target's. Masking with 07777
// keeps the permission, setuid, setgid and sticky bits. If lstat fails, the zero-initialised
// status gives 0.
mode_t ModeOf(const QString &path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// One run over files in `in`, results into `out`, with its own converter.
struct HeadlessRun {
    // Every path of one run lies under this folder, which goes away with the HeadlessRun.
    QTemporaryDir dir;
    // The converter script is written into the ps folder of this copy, and setup points the run
    // there.
    AppFolderCopy app;
    FakeDialogs dialogs;
    // in, out and log are built from dir, so they must stay declared after it; members are
    // initialised in declaration order.
    QString in = dir.filePath(QStringLiteral("in"));
    QString out = dir.filePath(QStringLiteral("out"));
    QString log = dir.filePath(QStringLiteral("converter.log"));
    // Declared after out, which it uses. Going by the resultPath rows, the choice {true, false,
    // out} sends every TIFF into out rather than beside its source.
    HeadlessHost host{{}, OutputChoice{true, false, out}};
    // Holds references to dialogs and host, so both must be declared, and thus built, before it.
    ConversionRun run{dialogs, host};
    // The work folder is temp/ps under dir. The constructor creates only temp, so the run itself
    // must create or take the ps folder.
    RunConfiguration setup{dir.filePath(QStringLiteral("temp/ps")), app.path() + QStringLiteral("/ps"),
                           DefaultConverterTimeLimit, std::nullopt};

    // Creates the source, result and temp folders, then writes the converter. The converter
    // reaches the log path only through PELVORIN_TEST_LOG, which is set in this process's
    // environment so the scripts inherit it.
    explicit HeadlessRun(const QByteArray &converter)
    {
        QDir().mkpath(in);
        QDir().mkpath(out);
        QDir().mkpath(dir.filePath(QStringLiteral("temp")));
        // The shebang line lets the .bat file run as a shell script on this platform.
        WriteTestFile(app.path() + QStringLiteral("/ps/garrowyn.bat"), "#!/bin/sh\n" + converter);
        qputenv("PELVORIN_TEST_LOG", log.toLocal8Bit());
    }
    // Content defaults to the file's own name, so with CopyingConverter out/a.tif holds "a.ps". An
    // explicitly empty content also falls back to the name. The full path is returned because the
    // reports name sources by full path.
    QString source(const QString &name, const QByteArray &content = {})
    {
        const QString path = in + QLatin1Char('/') + name;
        WriteTestFile(path, content.isEmpty() ? name.toUtf8() : content);
        host.addJob(path);
        return path;
    }
    // The tests read results and dialogs as soon as this returns, so start only returns once the
    // whole run is over.
    void start() { run.start(setup); }
    // A converter that notes the folder it runs in, then copies.
    static QByteArray noting(const QByteArray &extra = {})
    {
        // Appends the converter's working folder to the log before copying, so a test can see
        // which work folder was used; extra runs between the two.
        return "pwd >> \"$PELVORIN_TEST_LOG\"\n" + extra + CopyingConverter;
    }
    QString lastMessage() const
    {
        // Gives an empty string when no dialog appeared, so a comparison fails plainly instead of
        // calling last() on an empty list.
        return dialogs.messages.isEmpty() ? QString() : dialogs.messages.last().text;
    }
};

} // namespace

// Each private slot is one test. A slot ending in _data supplies rows that the slot of the same
// name reads with QFETCH, one run per row.
class TestConversion : public QObject {
    Q_OBJECT

private slots:
    // Rows pin the naming rules: the folder wins when both choices are set; only the text after
    // the last dot is replaced (report.final.ps gives report.final.tif); a name without a dot
    // gains .tif; a name that is only ".ps" keeps it (.ps.tif); a trailing separator on the folder
    // is not doubled; and with neither choice the path is empty.
    void resultPath_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("toFolder");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside") << "/in/Report.ps" << false << true << ""
                                << "/in/Report.tif";
        QTest::newRow("folder with separator") << "/in/Report.ps" << true << false << "/out/"
                                               << "/out/Report.tif";
        QTest::newRow("folder without") << "/in/Report.ps" << true << false << "/out"
                                        << "/out/Report.tif";
        QTest::newRow("folder first") << "/in/a.ps" << true << true << "/out"
                                      << "/out/a.tif";
        QTest::newRow("two dots") << "/in/report.final.ps" << false << true << ""
                                  << "/in/report.final.tif";
        QTest::newRow("no dot") << "/in/noext" << false << true << ""
                                << "/in/noext.tif";
        QTest::newRow("leading dot") << "/in/.ps" << false << true << ""
                                     << "/in/.ps.tif";
        QTest::newRow("neither") << "/in/a.ps" << false << false << "/out"
                                 << "";
    }

    void resultPath()
    {
        QFETCH(QString, source);
        QFETCH(bool, toFolder);
        QFETCH(bool, beside);
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        // Builds the OutputChoice from the row in the same field order HeadlessRun uses: to
        // folder, beside, folder.
        QCOMPARE(ResultPathFor(source, OutputChoice{toFolder, beside, folder}), expected);
    }
    // Both files finish but leave no TIFF. The single final report counts 2 of 2 and lists the
    // full paths in list order. Nothing reaches out, and the work folder is gone afterwards.
    void filesWithoutResultAreNamedInTheFinalReport()
    {
        HeadlessRun run(SilentConverter);
        const QString a = run.source(QStringLiteral("a.ps"));
        const QString b = run.source(QStringLiteral("b.ps"));
        run.start();
        QCOMPARE(run.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Done.\n\n2 of 2 files gave no result:\n%1\n%2").arg(a, b)});
        QVERIFY(QDir(run.out).isEmpty());
        QVERIFY(!QFileInfo::exists(run.setup.workFolder));
    }

    void aHangingConverterIsStoppedByTheTimeLimit()
    {
        HeadlessRun run(HangingConverter);
        // A 1 s limit, so each hanging file is stopped long before its 60 s sleep ends.
        run.setup.timeLimit = std::chrono::seconds(1);
        const QString a = run.source(QStringLiteral("a.ps"));
        run.source(QStringLiteral("b.ps"));
        QElapsedTimer timer;
        timer.start();
        run.start();
        // Two 1 s limits plus any ending time fit well inside 20 s, while letting even one 60 s
        // sleep run out would not.
        QVERIFY(timer.elapsed() < 20000);
        const QStringList texts = run.dialogs.messageTexts();
        // Each stopped file raises its own error box, so two files give two boxes and then the
        // final report.
        QCOMPARE(texts.size(), 3); // one report per file, then the final one
        QCOMPARE(run.dialogs.messages[0].caption, QStringLiteral("Application Error"));
        QVERIFY(texts[0].startsWith(
            QStringLiteral("The converter did not finish a.ps within 1 second(s) and was stopped.\r\n"
                           "in Garrowyn2021/08/31.PDF.PS_To_TIFF at line 124")));
        QVERIFY(texts[2].startsWith(QStringLiteral("Done.\n\n2 of 2 files gave no result:\n%1\n").arg(a)));
        QVERIFY(!QFileInfo::exists(run.setup.workFolder));
        // Each converter overwrites the .child file, so it holds the pid of the last converter's
        // background sleep. QTRY_VERIFY polls because that process may take a moment to go.
        const qint64 child = ReadTestFile(run.log + QStringLiteral(".child")).trimmed().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY(!IsRunningProcess(child));
    }

    void staleWorkFilesAreClearedFirst()
    {
        // The script writes "pdf" or "tif" to the log if such work files exist, then the content
        // of current.ps. A log of exactly "fresh" shows that the stale PDF and TIFF were removed
        // and that current.ps was replaced by the source before the converter started.
        HeadlessRun run("{ [ -e current.pdf ] && echo pdf; [ -e current.tif ] && echo tif; cat current.ps; } "
                        "> \"$PELVORIN_TEST_LOG\"\nrm -f file.nfo\n");
        // Left over from an interrupted conversion, and copied in with the converter.
        for (const char *name : {"current.ps", "current.pdf", "file.nfo"})
            WriteTestFile(run.app.path() + QStringLiteral("/ps/") + QLatin1String(name), "stale");
        run.source(QStringLiteral("a.ps"), "fresh");
        run.start();
        QCOMPARE(ReadTestFile(run.log), QByteArray("fresh"));
    }

    // Three sources that cannot be copied in fail before any converter starts, and b.ps still
    // converts after them.
    void aSourceThatCannotBeCopiedInFailsAtOnceAndTheRunGoesOn()
    {
        HeadlessRun run(CopyingConverter);
        const QString missing = run.in + QStringLiteral("/missing.ps");
        const QString fifo = run.in + QStringLiteral("/pipe.ps");
        // The fifo is made with no writer, so opening it for reading would block.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // Reading a pipe or a device would wait or run for ever.
        const QStringList bad = {missing, fifo, QStringLiteral("/dev/zero")};
        // Expected reasons, indexed like bad: a missing file reads "File not found", and a fifo or
        // a device is refused as not a regular file.
        const QStringList why = {QStringLiteral("File not found: %1").arg(missing),
                                 QStringLiteral("Path/file access error: %1 is not a regular file").arg(fifo),
                                 QStringLiteral("Path/file access error: /dev/zero is not a regular file")};
        for (const QString &source : bad)
            run.host.addJob(source);
        run.source(QStringLiteral("b.ps"));
        QElapsedTimer timer;
        timer.start();
        run.start();
        // Well under 10 s, so the fifo and /dev/zero were refused without being read.
        QVERIFY(timer.elapsed() < 10000);
        // The busy marker is a flag, not a copy: only the one copy fails.
        const QStringList texts = run.dialogs.messageTexts();
        // Three error boxes, one per bad source, then the final report.
        QCOMPARE(texts.size(), 4);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(texts[i].startsWith(why[i] + QStringLiteral("\r\nin Garrowyn2021/08/31.PDF.PS_To_TIFF "
                                                                 "at line 112")),
                     qPrintable(texts[i]));
        // The final report gives each failed path followed by its reason indented by four spaces,
        // in list order; 3 of 4 because b.ps converted.
        QCOMPARE(texts[3],
                 QStringLiteral("Done.\n\n3 of 4 files gave no result:\n%1\n    %2\n%3\n    %4\n%5\n    %6")
                     .arg(bad[0], why[0], bad[1], why[1], bad[2], why[2]));
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/b.tif")), QByteArray("b.ps"));
    }

    void aStopRequestFinishesTheCurrentFileFirst()
    {
        // The 0.2 s sleep keeps a.ps in work when the stop request arrives.
        HeadlessRun run("sleep 0.2\n" + CopyingConverter);
        for (const char *name : {"a.ps", "b.ps", "c.ps"})
            run.source(QLatin1String(name));
        // The observer sees each progress text. Asking for a stop as a.ps begins must still let
        // a.ps finish, while b.ps and c.ps never start, which gives "after 1 of 3".
        run.host.setProgressObserver([&](double, const QString &text) {
            if (text == QLatin1String("Processing: a.ps"))
                run.run.requestStop();
        });
        run.start();
        QCOMPARE(run.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Done.\n\nStopped on request after 1 of 3 files.")});
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/a.tif")), QByteArray("a.ps"));
        QVERIFY(!QFile::exists(run.out + QStringLiteral("/b.tif")));
        QVERIFY(!QFileInfo::exists(run.setup.workFolder));
        QVERIFY(!run.run.isRunning());
    }

    // Several converters at once: the first file's converter waits until the
    // second's has started, which only a parallel run lets happen; the
    // results are those of a run one file after another.
    void severalFilesConvertAtOnceWithTheResultsOfOneAtATime()
    {
        // For "first" the script polls for the .second flag up to 100 times, 0.05 s apart, about 5
        // s in all. If the flag never appears it exits without copying, so a.tif would be missing.
        // The flag is made only by b.ps's converter, so a.tif exists only if both converters ran
        // at the same time.
        const QByteArray together =
            "case $(cat current.ps) in\n"
            "first) i=0; while [ ! -e \"$PELVORIN_TEST_LOG.second\" ] && [ $i -lt 100 ]; "
            "do sleep 0.05; i=$((i+1)); done;\n"
            "       [ -e \"$PELVORIN_TEST_LOG.second\" ] || exit 0 ;;\n"
            "second) touch \"$PELVORIN_TEST_LOG.second\" ;;\n"
            "esac\n" +
            CopyingConverter;
        HeadlessRun run(together);
        // Two converters at once, each in its own work folder, which is why the -2 folder is
        // checked at the end.
        run.setup.jobs = 2;
        run.source(QStringLiteral("a.ps"), "first");
        run.source(QStringLiteral("b.ps"), "second");
        run.source(QStringLiteral("c.ps"), "third");
        // Equal names write one TIFF: one converter takes them in list order.
        run.source(QStringLiteral("sub/c.ps"), "fourth");
        run.start();
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/a.tif")), QByteArray("first"));
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/b.tif")), QByteArray("second"));
        // Both c.ps and sub/c.ps map to out/c.tif, and it holds "fourth": the later list entry
        // wins, as in a run one file at a time.
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/c.tif")), QByteArray("fourth"));
        QVERIFY(run.lastMessage().startsWith(
            QStringLiteral("Done.\n\n1 result file(s) were written more than once")));
        QVERIFY(!QFileInfo::exists(run.setup.workFolder));
        // The second parallel converter's folder is the work folder name with "-2", and it is
        // removed too.
        QVERIFY(!QFileInfo::exists(run.setup.workFolder + QStringLiteral("-2")));
    }

    // The final report lists the documents that gave fewer pages than they
    // declare, in list order, like the results written twice; a document
    // without a count and one with all its pages are not listed.
    void documentsShortOfTheirPagesAreListedInTheFinalReport()
    {
        // Real Ghostscript renders at 20 dpi, so each source yields the three pages its repeat
        // loop draws, whatever it declares.
        HeadlessRun run(
            "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -r20 -sOutputFile=current.tif current.ps\n"
            "rm -f file.nfo\n");
        const QByteArray pages = "/Helvetica findfont 40 scalefont setfont\n"
                                 "3 { 72 600 moveto (a page) show showpage } repeat\n";
        // Declares 7 but renders 3, so it is listed. b.ps declares 3 and matches; c.ps declares
        // nothing. Neither of those two is listed.
        const QString first = run.source(QStringLiteral("a.ps"), "%!PS-Adobe-3.0\n%%Pages: 7\n" + pages);
        run.source(QStringLiteral("b.ps"), "%!PS-Adobe-3.0\n%%Pages: 3\n" + pages);
        run.source(QStringLiteral("c.ps"), "%!PS-Adobe-3.0\n" + pages);
        // Declares 5 against 3 rendered and is listed after a.ps, following list order.
        const QString last = run.source(QStringLiteral("d.ps"), "%!PS-Adobe-3.0\n%%Pages: 5\n" + pages);
        run.start();
        QCOMPARE(run.lastMessage(), QStringLiteral("Done.\n\n2 file(s) gave fewer pages than they declare:\n"
                                                   "%1\n    declares 7 pages, 3 were rendered\n"
                                                   "%2\n    declares 5 pages, 3 were rendered")
                                        .arg(first, last));
    }

    // A failure among files in work: the others convert; the report lists
    // the failures in list order, whatever order they finished in.
    void failuresAmongParallelFilesAreReportedInListOrder()
    {
        // "slow bad" sleeps 0.5 s and then fails, while "quick bad" fails at once. So c.ps fails
        // before a.ps, yet the report must still name a.ps first. Each failing branch drops
        // file.nfo and exits 1.
        HeadlessRun run("case $(cat current.ps) in slow*) sleep 0.5 ;; esac\n"
                        "case $(cat current.ps) in *bad) rm -f file.nfo; exit 1 ;; esac\n" +
                        CopyingConverter);
        run.setup.jobs = 2;
        const QString first = run.source(QStringLiteral("a.ps"), "slow bad");
        run.source(QStringLiteral("b.ps"), "good");
        const QString third = run.source(QStringLiteral("c.ps"), "quick bad");
        run.source(QStringLiteral("d.ps"), "good");
        run.start();
        QCOMPARE(run.lastMessage(),
                 QStringLiteral("Done.\n\n2 of 4 files gave no result:\n%1\n%2").arg(first, third));
        QVERIFY(QFile::exists(run.out + QStringLiteral("/b.tif")));
        QVERIFY(QFile::exists(run.out + QStringLiteral("/d.tif")));
    }

    // Escape with several files in work: they finish, no new one starts.
    void aStopLetsTheFilesInWorkFinish()
    {
        // Every file takes 0.3 s, so when b.ps starts, a.ps is still in work in the other slot.
        HeadlessRun run("sleep 0.3\n" + CopyingConverter);
        run.setup.jobs = 2;
        for (const char *name : {"a.ps", "b.ps", "c.ps", "d.ps", "e.ps"})
            run.source(QLatin1String(name));
        // The stop is asked for as b.ps starts. Both files in work finish and get TIFFs; c.ps and
        // later never start, which gives "after 2 of 5".
        run.host.setProgressObserver([&](double, const QString &text) {
            if (text == QLatin1String("Processing: b.ps"))
                run.run.requestStop();
        });
        run.start();
        QCOMPARE(run.lastMessage(), QStringLiteral("Done.\n\nStopped on request after 2 of 5 files."));
        QVERIFY(QFile::exists(run.out + QStringLiteral("/a.tif")));
        QVERIFY(QFile::exists(run.out + QStringLiteral("/b.tif")));
        QVERIFY(!QFile::exists(run.out + QStringLiteral("/c.tif")));
    }

    // The time limit holds for each file, with several converters at once.
    void theTimeLimitHoldsForEachOfSeveralConverters()
    {
        // Only content "hang" sleeps 60 s. The other three files pass through the second slot
        // while a.ps waits out its 1 s limit.
        HeadlessRun run("case $(cat current.ps) in hang) sleep 60 ;; esac\n" + CopyingConverter);
        run.setup.jobs = 2;
        run.setup.timeLimit = std::chrono::seconds(1);
        const QString hang = run.source(QStringLiteral("a.ps"), "hang");
        for (const char *name : {"b.ps", "c.ps", "d.ps"})
            run.source(QLatin1String(name));
        QElapsedTimer timer;
        timer.start();
        run.start();
        // Under 10 s, so the run did not wait for the 60 s sleep. The report's last entry is a.ps
        // with the time-limit reason.
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY2(run.lastMessage().endsWith(
                     QStringLiteral(
                         "1 of 4 files gave no result:\n%1\n    The converter did not finish a.ps within "
                         "1 second(s) and was stopped.")
                         .arg(hang)),
                 qPrintable(run.lastMessage()));
        for (const char *name : {"b", "c", "d"})
            QVERIFY(QFile::exists(run.out + QStringLiteral("/%1.tif").arg(QLatin1String(name))));
    }

    // While files wait each converter renders alone; the last files share
    // the cores as page workers, which the converter is told per file.
    void coresAreSharedBetweenFilesAndPages()
    {
        // Each row's result equals the third argument divided by the smaller of the first two,
        // rounded down. For example, 8 / min(3, 4) gives 2; 2 / min(5, 1) gives 2; 2 / min(10, 2)
        // gives 1.
        QCOMPARE(BatchConversion::PageWorkersFor(10, 2, 2), 1);
        QCOMPARE(BatchConversion::PageWorkersFor(2, 2, 2), 1);
        QCOMPARE(BatchConversion::PageWorkersFor(1, 2, 2), 2);
        QCOMPARE(BatchConversion::PageWorkersFor(1, 1, 8), 8);
        QCOMPARE(BatchConversion::PageWorkersFor(3, 4, 8), 2);
        QCOMPARE(BatchConversion::PageWorkersFor(5, 1, 2), 2);

        // The variable is cleared so the converter sees only the value the run hands it. It is put
        // back after the run only if it was set before.
        const QByteArray saved = qgetenv("PELVORIN_PAGE_WORKERS");
        qunsetenv("PELVORIN_PAGE_WORKERS");
        // Each converter logs its source content and the page-worker count it received, one line
        // per file.
        HeadlessRun run("echo \"$(cat current.ps) $PELVORIN_PAGE_WORKERS\" >> \"$PELVORIN_TEST_LOG\"\n" +
                        CopyingConverter);
        run.setup.jobs = 2;
        for (const char *name : {"a", "b", "c"})
            run.source(QStringLiteral("%1.ps").arg(QLatin1String(name)), name);
        run.start();
        if (!saved.isNull())
            qputenv("PELVORIN_PAGE_WORKERS", saved);
        // Compared as a set because two parallel converters may append in either order. a.ps is
        // expected with the value for 3, b.ps for 2 and c.ps for 1, matching the first argument of
        // PageWorkersFor.
        const QList<QByteArray> lines = ReadTestFile(run.log).trimmed().split('\n');
        // At least 1, so a non-positive thread count cannot enter PageWorkersFor.
        const int cores = std::max(1, QThread::idealThreadCount());
        QCOMPARE(QSet<QByteArray>(lines.begin(), lines.end()),
                 (QSet<QByteArray>{"a " + QByteArray::number(BatchConversion::PageWorkersFor(3, 2, cores)),
                                   "b " + QByteArray::number(BatchConversion::PageWorkersFor(2, 2, cores)),
                                   "c " + QByteArray::number(BatchConversion::PageWorkersFor(1, 2, cores))}));
    }

    void anAbortEndsTheConverterAtOnceWithoutReport()
    {
        HeadlessRun run(HangingConverter);
        run.source(QStringLiteral("a.ps"));
        run.source(QStringLiteral("b.ps"));
        // The single shot only fires if start keeps Qt's event loop running while it converts; it
        // aborts after 0.5 s.
        QTimer::singleShot(500, [&] { run.host.requestAbort(); });
        QElapsedTimer timer;
        timer.start();
        run.start();
        // Under 5 s, so the abort ended the 60 s sleeps at once. No dialog at all appears, not
        // even a final report.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(run.dialogs.messages.isEmpty());
        QVERIFY(!QFileInfo::exists(run.setup.workFolder));
        const qint64 child = ReadTestFile(run.log + QStringLiteral(".child")).trimmed().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY(!IsRunningProcess(child));
    }

    // The foreign-owner row is added only for root, since only root can chown the folder to
    // another uid.
    void aFolderAtTheWorkFolderNameThatIsNotOursIsNeitherUsedNorEmptied_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a folder") << "link";
        QTest::newRow("folder without our marker") << "unmarked";
        if (::getuid() == 0)
            QTest::newRow("another user's folder") << "foreign owner";
    }

    void aFolderAtTheWorkFolderNameThatIsNotOursIsNeitherUsedNorEmptied()
    {
        QFETCH(QString, kind);
        // noting() logs the work folder the converter ran in, so the test can see that the run
        // moved on to the next name.
        HeadlessRun run(HeadlessRun::noting());
        const QString ps = run.setup.workFolder;
        const QString elsewhere = run.dir.filePath(QStringLiteral("elsewhere"));
        // For a link, the user's file lives in the link's target; otherwise it sits directly in
        // the folder at the work folder name.
        const QString userFile =
            (kind == QLatin1String("link") ? elsewhere : ps) + QStringLiteral("/garrowyn.bat");
        QVERIFY(WriteTestFile(userFile, "somebody's own file"));
        if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, ps));
        } else if (kind == QLatin1String("foreign owner")) {
            // This folder carries the marker, so only its owner tells it apart from a folder the
            // run left behind.
            QVERIFY(WriteTestFile(ps + QLatin1Char('/') + QLatin1String(WorkFolderMarker), ""));
            for (const QString &path :
                 {ps, userFile, ps + QLatin1Char('/') + QLatin1String(WorkFolderMarker)})
                QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
        run.source(QStringLiteral("a.ps"));
        run.start();

        // Whatever sits at the name, the run converts in the -2 folder, leaves the user's file as
        // it was, and removes only the -2 folder afterwards.
        QCOMPARE(run.lastMessage(), QStringLiteral("Done."));
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/a.tif")), QByteArray("a.ps"));
        QCOMPARE(ReadTestFile(run.log).trimmed(), (ps + QStringLiteral("-2")).toUtf8());
        QCOMPARE(ReadTestFile(userFile), QByteArray("somebody's own file"));
        QVERIFY(!QFileInfo::exists(ps + QStringLiteral("-2")));
    }

    void aWorkFolderLeftByAKilledRunOfOursIsTakenOver()
    {
        // The extra line logs "stale" if stale.txt is still present when the converter runs.
        HeadlessRun run(HeadlessRun::noting("[ -e stale.txt ] && echo stale >> \"$PELVORIN_TEST_LOG\"\n"));
        const QString ps = run.setup.workFolder;
        // A marker in a folder owned by this user marks a folder left by an earlier run of the
        // program.
        QVERIFY(WriteTestFile(ps + QLatin1Char('/') + QLatin1String(WorkFolderMarker), ""));
        QVERIFY(WriteTestFile(ps + QStringLiteral("/stale.txt"), "x"));
        run.source(QStringLiteral("a.ps"));
        run.start();
        QCOMPARE(run.lastMessage(), QStringLiteral("Done."));
        // The log holds only the path: the converter ran in that very folder, and stale.txt had
        // been removed first. The folder is gone after the run.
        QCOMPARE(ReadTestFile(run.log).trimmed(), ps.toUtf8());
        QVERIFY(!QFileInfo::exists(ps));
    }

    void aRelativeTempIsTakenFromTheCurrentFolder()
    {
        HeadlessRun run(CopyingConverter);
        // WorkFolderFor resolves the relative "temp" against the current folder at call time. The
        // current folder is put back straight after, and the stored path stays absolute.
        const QString saved = QDir::currentPath();
        QDir::setCurrent(run.dir.path());
        run.setup.workFolder = WorkFolderFor(QStringLiteral("temp"));
        QDir::setCurrent(saved);
        QCOMPARE(run.setup.workFolder, run.dir.filePath(QStringLiteral("temp/ps")));
        run.source(QStringLiteral("a.ps"));
        run.start();
        QCOMPARE(run.lastMessage(), QStringLiteral("Done."));
    }

    // Variables are changed in this process, so the values are saved first and restored at the
    // end.
    void aSquattedPrivateBaseFallsBackToAFreshOne()
    {
        QTemporaryDir dir;
        const QByteArray savedTmp = qgetenv("TMPDIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("TMPDIR", dir.path().toLocal8Bit());
        // The cache folder is preferred while nobody else can replace it.
        const QString cache = dir.filePath(QStringLiteral("cache"));
        QDir().mkpath(cache);
        qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
        // While the cache folder is not writable by others, the private base is pelvorin inside
        // it.
        QCOMPARE(PrivateTempBase(), cache + QStringLiteral("/pelvorin"));
        QVERIFY(::chmod(QFile::encodeName(cache).constData(), 0777) == 0);
        // With the cache folder opened to everyone (0777) the cache is passed over for
        // pelvorin-<uid> under TMPDIR.
        const QString squatted = PrivateTempBase();
        QCOMPARE(squatted, dir.filePath(QStringLiteral("pelvorin-%1").arg(::getuid())));
        // Another user got there first: a link into their own folder (or, as
        // root, a folder of theirs).
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        QDir().mkpath(theirs);
        // As root the name is taken by a folder handed to another uid; otherwise by a link to a
        // folder of theirs. Either way the name is not used.
        if (::getuid() == 0) {
            QDir().mkpath(squatted);
            QVERIFY(::chown(QFile::encodeName(squatted).constData(), 65534, 65534) == 0);
        } else {
            QVERIFY(QFile::link(theirs, squatted));
        }
        {
            // The lease is scoped so that its folder is removed at the closing brace, before the
            // entries are counted.
            WorkFolderLease lease(WorkFolderFor(QString()));
            // The lease lands in a sibling named after the taken base plus a suffix, never inside
            // it. Both the lease folder and its parent are mode 0700, and nothing was written to
            // theirs.
            QVERIFY(!lease.folder().startsWith(squatted + QLatin1Char('/')));
            QVERIFY(lease.folder().startsWith(squatted + QLatin1Char('-')));
            QCOMPARE(ModeOf(lease.folder()), mode_t(0700));
            QCOMPARE(ModeOf(QFileInfo(lease.folder()).path()), mode_t(0700));
            QVERIFY(QDir(theirs).isEmpty());
        }
        // The fresh folder went with the lease: the cache, theirs and the squatted name stay.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
                 3);

        qputenv("TMPDIR", savedTmp);
        qputenv("XDG_CACHE_HOME", savedCache);
        if (savedTmp.isEmpty())
            qunsetenv("TMPDIR");
    }

    // Folders another user could rename things in: shared and not sticky.
    void safeFolderChains_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("safe");
        // Rows show that group or other write permission fails the check unless the sticky bit is
        // set: 0755 and 01777 pass, 0777 and 0770 fail.
        QTest::newRow("private") << 0700 << true;
        QTest::newRow("readable by all") << 0755 << true;
        QTest::newRow("shared, sticky") << 01777 << true;
        QTest::newRow("shared, not sticky") << 0777 << false;
        QTest::newRow("group-writable") << 0770 << false;
    }

    void safeFolderChains()
    {
        QFETCH(int, mode);
        QFETCH(bool, safe);
        QTemporaryDir dir;
        const QString shared = dir.filePath(QStringLiteral("shared"));
        QDir().mkpath(shared + QStringLiteral("/below"));
        // chmod is used because the mode given at creation would be narrowed by the umask.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), mode_t(mode)) == 0);
        QCOMPARE(IsSafeFolderChain(shared), safe);
        QCOMPARE(IsSafeFolderChain(shared + QStringLiteral("/below")), safe);
        // A folder below and a path that does not exist yet get the same verdict as shared, so
        // every folder above a path is judged.
        QCOMPARE(IsSafeFolderChain(shared + QStringLiteral("/below/not-yet")), safe);
        // A link is as safe as the folders on both of its ways.
        QVERIFY(QFile::link(shared + QStringLiteral("/below"), dir.filePath(QStringLiteral("link"))));
        // The link sits in dir but points into shared, so it gets shared's verdict. A relative
        // path is always refused.
        QCOMPARE(IsSafeFolderChain(dir.filePath(QStringLiteral("link"))), safe);
        QVERIFY(!IsSafeFolderChain(QStringLiteral("relative/path")));
    }

    // A TEMP that another user may write to without the sticky bit is not
    // used: the work folder goes to the private base, so swapping names in
    // TEMP (a link at launch, a folder exchanged before the clean-up) reaches
    // nothing of this run. Played for real with a second user while the run
    // converts, where the tests run as root.
    void anUnsafeTempIsNotUsedAndItsSwapsReachNothing()
    {
        // The script overwrites the log with its working folder, so the log names the folder of
        // the last converter.
        HeadlessRun run("pwd > \"$PELVORIN_TEST_LOG\"\n" + CopyingConverter);
        const QString shared = run.dir.filePath(QStringLiteral("temp"));
        // dir is limited to 0755, so temp at 0777 without the sticky bit is the only opening in
        // the chain.
        QVERIFY(::chmod(QFile::encodeName(run.dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
        const QString theirs = run.dir.filePath(QStringLiteral("theirs"));
        QDir().mkpath(theirs);
        // This script would leave a "ran" file in theirs if the run ever started a converter from
        // that folder.
        QVERIFY(
            WriteTestFile(theirs + QStringLiteral("/garrowyn.bat"),
                          "#!/bin/sh\ntouch \"" + QFile::encodeName(theirs) + "/ran\"\nrm -f file.nfo\n"));
        for (int i = 0; i < 5; ++i)
            run.source(QStringLiteral("f%1.ps").arg(i));

        // Stays -1 when not root, so the kill and wait after the run are skipped.
        pid_t attacker = -1;
        if (::getuid() == 0) {
            QVERIFY(::chown(QFile::encodeName(theirs).constData(), 65534, 65534) == 0);
            attacker = ::fork();
            QVERIFY(attacker >= 0);
            // The forked child drops to the other uid and gid; if that fails it exits at once and
            // the run goes on alone.
            if (attacker == 0) {
                // The other user: whatever appears in TEMP is swapped for a
                // link to their folder, again and again.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(1);
                const QByteArray base = QFile::encodeName(shared) + '/';
                const QByteArray target = QFile::encodeName(theirs);
                // Each round renames whatever sits at ps, ps-2 or ps-3 in temp and puts a link to
                // theirs in its place. The round count bounds the loop, which is killed once the
                // run is over.
                for (int round = 0; round < 200000; ++round) {
                    for (const char *name : {"ps", "ps-2", "ps-3"}) {
                        const QByteArray path = base + name;
                        // A link is made whenever the rename worked or the name was free.
                        if (::rename(path.constData(), (path + ".stolen").constData()) == 0 ||
                            ::access(path.constData(), F_OK) != 0)
                            static_cast<void>(::symlink(target.constData(), path.constData()));
                    }
                    ::usleep(200);
                }
                ::_exit(0);
            }
        }
        run.start();
        // The child is killed and reaped so that it cannot outlive the test.
        if (attacker > 0) {
            ::kill(attacker, SIGKILL);
            ::waitpid(attacker, nullptr, 0);
        }
        QCOMPARE(run.lastMessage(), QStringLiteral("Done."));
        const QString used = QString::fromLocal8Bit(ReadTestFile(run.log)).trimmed();
        QVERIFY2(!used.startsWith(shared), qPrintable(used));
        // The converter ran under the private base, never in temp. No converter from theirs ran,
        // and every result holds its own source.
        QVERIFY(used.startsWith(PrivateTempBase()));
        QVERIFY(!QFile::exists(theirs + QStringLiteral("/ran")));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(ReadTestFile(run.out + QStringLiteral("/f%1.tif").arg(i)),
                     (QStringLiteral("f%1.ps").arg(i)).toUtf8());
        // theirs still holds only its garrowyn.bat: no work file or result reached it.
        QCOMPARE(QDir(theirs).entryList(QDir::Files).size(), 1);
    }

    // A source larger than the space left where the work folder lies fails
    // with a reason that says the disk is full; the next file converts.
    void aFullWorkDiskSaysSo()
    {
        HeadlessRun run(CopyingConverter);
        const QByteArray temp = QFile::encodeName(run.dir.filePath(QStringLiteral("temp")));
        // A 32 MiB tmpfs over temp needs root; without it the test is skipped.
        if (::getuid() != 0 || ::mount("tmpfs", temp.constData(), "tmpfs", 0, "size=32m") != 0)
            QSKIP("a small file system needs the superuser (as in CI)");
        // At 64 MiB the source cannot be copied into the 32 MiB work folder.
        const QString big = run.source(QStringLiteral("big.ps"), QByteArray(64 * 1024 * 1024, 'x'));
        run.source(QStringLiteral("small.ps"));
        run.start();
        // The report is read before unmounting, and the unmount comes before any check so that a
        // failing check cannot leave the tmpfs mounted.
        const QString report = run.lastMessage();
        ::umount2(temp.constData(), MNT_DETACH);
        // The report gives the full-disk reason under the big file's path, and small.ps still
        // converts.
        QVERIFY2(report.contains(QStringLiteral("%1\n    Disk full: no space left on device").arg(big)),
                 qPrintable(report));
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/small.tif")), QByteArray("small.ps"));
    }

    // Every name taken in a safe TEMP: a private folder instead of failing.
    void aTempWithEveryNameTakenFallsBackToAPrivateFolder()
    {
        HeadlessRun run("pwd > \"$PELVORIN_TEST_LOG\"\n" + CopyingConverter);
        const QString temp = run.dir.filePath(QStringLiteral("temp"));
        // The first attempt takes ps and the rest take ps-2 to ps-1000, so every name tried in
        // temp is already a folder. temp keeps the temporary folder's own mode.
        for (int attempt = 1; attempt <= 1000; ++attempt)
            QDir().mkpath(temp +
                          (attempt == 1 ? QStringLiteral("/ps") : QStringLiteral("/ps-%1").arg(attempt)));
        run.source(QStringLiteral("a.ps"));
        run.start();
        QCOMPARE(run.lastMessage(), QStringLiteral("Done."));
        // Instead of failing, the converter ran in a folder under the private base.
        QVERIFY(QString::fromLocal8Bit(ReadTestFile(run.log)).startsWith(PrivateTempBase()));
    }

    void aConverterThatEndsWithoutFinishingFailsAtOnce()
    {
        // Leaves a background sleep and exits 1 without dropping file.nfo, so the run reports it
        // as ending without finishing rather than waiting out the time limit.
        HeadlessRun run("sleep 60 &\necho $! > \"$PELVORIN_TEST_LOG.child\"\nexit 1\n");
        const QString a = run.source(QStringLiteral("a.ps"));
        QElapsedTimer timer;
        timer.start();
        run.start();
        QVERIFY(timer.elapsed() < 10000);
        const QStringList texts = run.dialogs.messageTexts();
        // Two messages: the error box for a.ps, then the final report giving the same reason under
        // its path.
        QCOMPARE(texts.size(), 2);
        QVERIFY(texts[0].startsWith(QStringLiteral("The converter ended without finishing a.ps.\r\n"
                                                   "in Garrowyn2021/08/31.PDF.PS_To_TIFF at line 124")));
        QCOMPARE(texts[1], QStringLiteral("Done.\n\n1 of 1 files gave no result:\n%1\n    "
                                          "The converter ended without finishing a.ps.")
                               .arg(a));
        // The background sleep is ended as well, even though the converter had already exited.
        const qint64 child = ReadTestFile(run.log + QStringLiteral(".child")).trimmed().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY(!IsRunningProcess(child));
    }

    void theShippedConverterLetsTheMarkerGoWhenItCannotStart()
    {
        HeadlessRun run(CopyingConverter);
        // The shipped script, with a file where it wants its temporary folder.
        QFile::remove(run.app.path() + QStringLiteral("/ps/garrowyn.bat"));
        QVERIFY(QFile::copy(QStringLiteral(PELVORIN_APPDIR_SOURCE "/ps/garrowyn.bat"),
                            run.app.path() + QStringLiteral("/ps/garrowyn.bat")));
        QVERIFY(WriteTestFile(run.app.path() + QStringLiteral("/ps/gstmp"), "in the way"));
        const QString a = run.source(QStringLiteral("a.ps"));
        QElapsedTimer timer;
        timer.start();
        run.start();
        // The run must end within ConverterEndGrace, its count taken as seconds and turned into
        // milliseconds here. The report names a.ps without a reason line.
        QVERIFY(timer.elapsed() < ConverterEndGrace.count() * 1000);
        QCOMPARE(run.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Done.\n\n1 of 1 files gave no result:\n%1").arg(a)});
    }

    void resultsThatTwoSourcesWroteAreNamed()
    {
        HeadlessRun run(CopyingConverter);
        // a/x.ps and b/x.ps both map to out/x.tif, with y.ps between them in the list.
        const QString first = run.source(QStringLiteral("a/x.ps"));
        run.source(QStringLiteral("y.ps"));
        const QString second = run.source(QStringLiteral("b/x.ps"));
        // A result from an earlier run is replaced without a word.
        WriteTestFile(run.out + QStringLiteral("/y.tif"), "earlier");
        run.start();
        // Only x.tif is named; the y.tif left from before does not count as a clash. Its sources
        // appear in list order, and it holds the last one.
        QCOMPARE(
            run.lastMessage(),
            QStringLiteral("Done.\n\n1 result file(s) were written more than once in this run; each holds "
                           "the result of its last source:\n%1/x.tif\n    from %2\n    from %3")
                .arg(run.out, first, second));
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/x.tif")), QByteArray("b/x.ps"));
    }

    // A file in the window's list twice is converted once, and is no result
    // written twice: both items carry its outcome, the second says why.
    void aFileInTheListTwiceIsConvertedOnce()
    {
        HeadlessRun run(HeadlessRun::noting());
        run.setup.jobs = 2;
        // x.ps is the first item, y.ps the second, and the same x.ps path again the third.
        const QString file = run.source(QStringLiteral("x.ps"));
        run.source(QStringLiteral("y.ps"));
        run.host.addJob(file);
        run.start();
        QCOMPARE(run.lastMessage(), QStringLiteral("Done."));
        // Two log lines mean two converter runs, for x.ps and y.ps. Marks are read by 1 for the
        // first item and 3 for the repeated third, and both are Converted.
        QCOMPARE(ReadTestFile(run.log).count('\n'), 2);
        QCOMPARE(run.host.marks().value(3).kind, JobMarkKind::Converted);
        QVERIFY2(run.host.marks().value(3).note.contains(QStringLiteral("named more than once in the list")),
                 qPrintable(run.host.marks().value(3).note));
        QCOMPARE(run.host.marks().value(1).kind, JobMarkKind::Converted);
    }

    // The window's resume keeps the rule of one run for files of one TIFF:
    // the later file's up-to-date TIFF stays, nothing converts, the earlier
    // file says which file holds its TIFF, and the end box tells the clash.
    void theWindowsResumeLeavesASettledClashAlone()
    {
        // The script copies a real TIFF so the up-to-date check has a readable file. Each
        // conversion adds "converted" to the log.
        HeadlessRun run("cp \"$PELVORIN_TEST_TIFF\" current.tif\necho converted >> \"$PELVORIN_TEST_LOG\"\n"
                        "rm -f file.nfo\n");
        const QString tiff = run.dir.filePath(QStringLiteral("page.tif"));
        // Ghostscript writes one blank gray page at 10 dpi; a nonzero exit fails the test here.
        QCOMPARE(
            QProcess::execute(QStringLiteral("gs"),
                              {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                               QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=tiffgray"),
                               QStringLiteral("-r10"), QStringLiteral("-sOutputFile=") + tiff,
                               QStringLiteral("-c"), QStringLiteral("showpage")}),
            0);
        qputenv("PELVORIN_TEST_TIFF", QFile::encodeName(tiff));
        const QString first = run.source(QStringLiteral("a/x.ps"));
        const QString second = run.source(QStringLiteral("b/x.ps"));
        run.setup.skipUpToDate = true;
        // The first start converts both files of the clash, giving two log lines.
        run.start();
        QCOMPARE(ReadTestFile(run.log).count("converted"), 2);
        // The second start on the same host converts nothing: the count stays at 2. b/x.ps (mark
        // 2) is up to date, and a/x.ps (mark 1) is a warning naming b/x.ps.
        run.start();
        QCOMPARE(ReadTestFile(run.log).count("converted"), 2);
        QCOMPARE(run.host.marks().value(2).kind, JobMarkKind::UpToDate);
        QCOMPARE(run.host.marks().value(1).kind, JobMarkKind::Warning);
        QVERIFY2(run.host.marks().value(1).note.contains(second), qPrintable(run.host.marks().value(1).note));
        QVERIFY2(run.lastMessage().contains(QStringLiteral("    from %1\n    from %2").arg(first, second)),
                 qPrintable(run.lastMessage()));
    }

    // One copy of the source goes into the work folder: the marker is an
    // empty flag, which a large source cannot make twice as large.
    void theSourceIsCopiedOnceAndTheMarkerIsAFlag()
    {
        // Sizes in bytes: file.nfo then current.ps.
        HeadlessRun run("stat -c %s file.nfo current.ps > \"$PELVORIN_TEST_LOG\"\n" + CopyingConverter);
        run.source(QStringLiteral("a.ps"), QByteArray(100000, 'x'));
        run.start();
        // An empty marker and a single 100000-byte copy of the source.
        QCOMPARE(ReadTestFile(run.log).simplified(), QByteArray("0 100000"));
        QCOMPARE(run.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
    }

    void workFilesAreTheOwnersAlone()
    {
        // Octal modes of the work folder, the source copy, the marker and the converter.
        HeadlessRun run("stat -c %a . current.ps file.nfo garrowyn.bat > \"$PELVORIN_TEST_LOG\"\n" +
                        CopyingConverter);
        run.source(QStringLiteral("a.ps"));
        // With the umask at 0 the modes come only from what the run sets; the old umask is put
        // back after.
        const mode_t saved = ::umask(0);
        run.start();
        ::umask(saved);
        QCOMPARE(ReadTestFile(run.log).simplified(), QByteArray("700 600 600 700"));
        // The result TIFF gets 0666, so only the work files are narrowed to the owner.
        QCOMPARE(ModeOf(run.out + QStringLiteral("/a.tif")), mode_t(0666));
    }

    void terminationEndsTheConverterAndCleansUp_data()
    {
        QTest::addColumn<int>("signalNumber");
        // Three catchable signals plus SIGKILL, which nothing can handle.
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }

    void terminationEndsTheConverterAndCleansUp()
    {
        QFETCH(int, signalNumber);
        // The shipped converter and Ghostscript, on PostScript that never ends.
        QTemporaryDir dir;
        AppFolderCopy app;
        const QString out = dir.filePath(QStringLiteral("out"));
        const QString work = dir.filePath(QStringLiteral("temp/ps"));
        QDir().mkpath(out);
        QDir().mkpath(dir.filePath(QStringLiteral("temp")));
        const QString endless = dir.filePath(QStringLiteral("endless.ps"));
        // This PostScript loops for ever, so Ghostscript stays busy until it is ended.
        QVERIFY(WriteTestFile(endless, "%!PS\n{ 1 pop } loop\n"));
        QProcess driver;
        // The driver program takes the converter folder, the work folder, the result folder and
        // then the sources.
        driver.start(QStringLiteral(PELVORIN_BATCH_DRIVER),
                     {app.path() + QStringLiteral("/ps"), work, out, endless});
        QVERIFY(driver.waitForStarted());
        // Slow on a loaded machine: the work folder is prepared before the script starts.
        QVERIFY(WaitForProcessesWorkingIn(dir.path(), 2, 30000)); // script and gs

        QElapsedTimer timer;
        timer.start();
        ::kill(static_cast<pid_t>(driver.processId()), signalNumber);
        QVERIFY(driver.waitForFinished(10000));
        // Without the program, the script ends Ghostscript itself.
        QTRY_VERIFY_WITH_TIMEOUT(ProcessesWorkingIn(dir.path()).isEmpty(), 5000);
        QVERIFY(timer.elapsed() < 5000);
        // Even under SIGKILL, no hidden temporary file is left in out.
        QVERIFY(HiddenTemporaries(out).isEmpty());
        if (signalNumber == SIGKILL)
            return; // nothing runs that could clean up; the next run takes the folder over
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        // A caught signal makes the driver exit normally with 128 plus the signal number: SIGTERM
        // (15) gives 143, SIGINT (2) gives 130.
        QCOMPARE(driver.exitCode(), 128 + signalNumber);
        QVERIFY(!QFileInfo::exists(work));
        QVERIFY(QDir(out).isEmpty());
    }

    void twoRunningCopiesNeverShareAWorkFolder()
    {
        QTemporaryDir dir;
        AppFolderCopy app;
        const QString ps = app.path() + QStringLiteral("/ps");
        // Slow enough that the two runs overlap for certain.
        WriteTestFile(ps + QStringLiteral("/garrowyn.bat"), "#!/bin/sh\nsleep 0.2\n" + CopyingConverter);
        const QString work = dir.filePath(QStringLiteral("temp/ps"));
        QDir().mkpath(dir.filePath(QStringLiteral("temp")));
        QList<std::shared_ptr<QProcess>> copies;
        QStringList outs;
        for (int copy = 0; copy < 2; ++copy) {
            const QString out = dir.filePath(QStringLiteral("out%1").arg(copy));
            QDir().mkpath(out);
            outs << out;
            // Both copies get the same work folder path and their own result folders.
            QStringList args = {ps, work, out};
            for (int i = 0; i < 5; ++i) {
                const QString source = dir.filePath(QStringLiteral("in%1/f%2.ps").arg(copy).arg(i));
                // Content names the copy and file, so a TIFF made from the other copy's source
                // would not match.
                WriteTestFile(source, QStringLiteral("copy %1 file %2").arg(copy).arg(i).toUtf8());
                args << source;
            }
            auto process = std::make_shared<QProcess>();
            process->start(QStringLiteral(PELVORIN_BATCH_DRIVER), args);
            copies << process;
        }
        for (int copy = 0; copy < 2; ++copy) {
            QVERIFY(copies[copy]->waitForFinished(60000));
            // Each copy exits 0, and each TIFF holds its own copy's source. The shared work folder
            // path is gone at the end.
            QCOMPARE(copies[copy]->exitCode(), 0);
            for (int i = 0; i < 5; ++i)
                QCOMPARE(ReadTestFile(outs[copy] + QStringLiteral("/f%1.tif").arg(i)),
                         QStringLiteral("copy %1 file %2").arg(copy).arg(i).toUtf8());
        }
        QVERIFY(!QFileInfo::exists(work));
    }
};

PELVORIN_CORE_TEST_MAIN(TestConversion)
#include "test_conversion.moc"
