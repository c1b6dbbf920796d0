// `pelvorin --convert`: the real program, started without a display, on real
// PostScript through the shipped converter, and on small stand-in converters
// in a copy of the program folder.
#include "cli/progress_printer.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QDir>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <algorithm>

#include <csignal>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

QString Data(const char *name)
{
    return QStringLiteral(PELVORIN_TEST_DATA "/") + QLatin1String(name);
}

// A TIFF's bytes without the time of day Ghostscript writes into it.
QByteArray WithoutDateTime(QByteArray tiff)
{
    static const QRegularExpression stamp(QStringLiteral("\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    QString text = QString::fromLatin1(tiff);
    text.replace(stamp, QStringLiteral("YYYY:MM:DD hh:mm:ss"));
    return text.toLatin1();
}

using Result = ProgramResult;

// A scratch folder with in/, out/ and temp/, and the program to run: the
// built one, or a copy beside a converter of the test's own.
struct Scratch {
    QTemporaryDir dir;
    QString in = dir.filePath(QStringLiteral("in"));
    QString out = dir.filePath(QStringLiteral("out"));
    QString temp = dir.filePath(QStringLiteral("temp"));
    QString program = QStringLiteral(PELVORIN_PROGRAM);
    QStringList extraEnvironment; // NAME=value

    Scratch()
    {
        for (const QString &folder : {in, out, temp})
            QDir().mkpath(folder);
    }
    void useConverter(const QByteArray &script)
    {
        const QString copy = dir.filePath(QStringLiteral("program"));
        QDir().mkpath(copy + QStringLiteral("/ps"));
        program = copy + QStringLiteral("/pelvorin");
        QFile::copy(QStringLiteral(PELVORIN_PROGRAM), program);
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        WriteTestFile(copy + QStringLiteral("/ps/garrowyn.bat"), "#!/bin/sh\n" + script);
    }
    QString input(const QString &name, const QByteArray &content)
    {
        const QString path = in + QLatin1Char('/') + name;
        WriteTestFile(path, content);
        return path;
    }
    QString copyOf(const char *data, const QString &name)
    {
        const QString path = in + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile::copy(Data(data), path);
        return path;
    }
    // The environment of a server: no display, no Qt platform chosen.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("TEMP"), temp);
        for (const QString &entry : extraEnvironment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        return env;
    }
    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment());
        process.start(program, QStringList{QStringLiteral("--convert")} + arguments);
    }
    Result run(const QStringList &arguments, const QByteArray &input = {}) const
    {
        return RunToEnd(program, QStringList{QStringLiteral("--convert")} + arguments, environment(), 120000,
                        input);
    }
    bool clean() const { return QDir(temp).isEmpty() && HiddenTemporaries(out).isEmpty(); }
};

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option")
            << QStringList{"--colour-depth", "x.ps"} << "Unknown option 'colour-depth'.";
        QTest::newRow("no output choice")
            << QStringList{"IN"} << "choose exactly one of --output DIR and --beside-source";
        QTest::newRow("both output choices") << QStringList{"--output", "OUT", "--beside-source", "IN"}
                                             << "choose exactly one of --output DIR and --beside-source";
        QTest::newRow("missing output folder")
            << QStringList{"--output", "OUT/none", "IN"} << "the output folder OUT/none does not exist";
        QTest::newRow("no path") << QStringList{"--beside-source"} << "no PATH given";
        QTest::newRow("bad shard") << QStringList{"--beside-source", "--shard", "4/3", "IN"}
                                   << "--shard takes K/N with K from 1 to N, not 4/3";
        QTest::newRow("bad jobs") << QStringList{"--beside-source", "--jobs", "0", "IN"}
                                  << "--jobs needs a whole number from 1, not 0";
        QTest::newRow("bad timeout") << QStringList{"--beside-source", "--timeout", "soon", "IN"}
                                     << "--timeout needs a whole number of seconds from 1, not soon";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        Scratch scratch;
        for (QString &argument : arguments) {
            argument.replace(QStringLiteral("IN"), scratch.in);
            argument.replace(QStringLiteral("OUT"), scratch.out);
        }
        message.replace(QStringLiteral("OUT"), scratch.out);
        const Result result = scratch.run(arguments);
        QCOMPARE(result.status, 2);
        QCOMPARE(result.err.section(QLatin1Char('\n'), 0, 0), QStringLiteral("pelvorin: ") + message);
        QVERIFY(result.out.isEmpty());
        QVERIFY(scratch.clean());
    }

    void helpAndVersion()
    {
        Scratch scratch;
        QProcess process;
        process.setProcessEnvironment(scratch.environment());
        process.start(scratch.program, {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(process.readAllStandardOutput().contains("--beside-source"));
        process.start(scratch.program, {QStringLiteral("--version")});
        QVERIFY(process.waitForFinished());
        QVERIFY(process.readAllStandardOutput().startsWith("pelvorin "));
    }

    // Without a display and without --convert there is no window to open:
    // the program says how to convert without one instead of aborting.
    void withoutADisplayTheWindowSaysHowToConvert()
    {
        Scratch scratch;
        QProcess process;
        process.setProcessEnvironment(scratch.environment());
        process.start(scratch.program, {QStringLiteral("-o"), scratch.out, scratch.in});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("pelvorin --convert --output DIR PATH..."));
    }

    void convertsATreeIntoOneFolderOrBesideEachFile()
    {
        Scratch scratch;
        QStringList sources;
        for (const char *sample : {"letter.ps", "brochure.ps", "gradients.ps", "landscape.ps"}) {
            sources << scratch.in + QStringLiteral("/samples/") + QLatin1String(sample);
            QDir().mkpath(scratch.in + QStringLiteral("/samples"));
            QFile::copy(QStringLiteral(PELVORIN_APPDIR_SOURCE "/Samples/") + QLatin1String(sample),
                        sources.last());
        }
        sources << scratch.copyOf("three-pages-letter.ps", QStringLiteral("deep/er/three.ps"));
        scratch.copyOf("figure.eps", QStringLiteral("figure.eps")); // not a .ps: left out of folders
        const QString figure = scratch.in + QStringLiteral("/figure.eps");

        const Result intoFolder = scratch.run({QStringLiteral("--output"), scratch.out, scratch.in, figure});
        QCOMPARE(intoFolder.status, 0);
        QStringList expected = {"brochure.tif",  "figure.tif", "gradients.tif",
                                "landscape.tif", "letter.tif", "three.tif"};
        QCOMPARE(QDir(scratch.out).entryList(QDir::Files, QDir::Name), expected);
        for (const QString &name : expected)
            QVERIFY(ReadTestFile(scratch.out + QLatin1Char('/') + name).startsWith("II*"));
        // Not a terminal: a line per file, then the summary.
        QCOMPARE(intoFolder.err.count(QStringLiteral("converted ")), 6);
        QVERIFY(intoFolder.err.contains(
            QStringLiteral("converted %1 -> %2/three.tif\n").arg(sources.last(), scratch.out)));
        QVERIFY(intoFolder.err.contains(QStringLiteral("\n6 converted, 0 failed, 0 not done, in ")));

        const Result beside =
            scratch.run({QStringLiteral("--beside-source"), QStringLiteral("--quiet"), scratch.in});
        QCOMPARE(beside.status, 0);
        QVERIFY(beside.err.isEmpty());
        for (const QString &source : sources)
            QVERIFY(QFile::exists(source.chopped(3) + QStringLiteral(".tif")));
        QVERIFY(scratch.clean());
    }

    void aFailingInputGivesStatusOneAndTheOthersConvert()
    {
        Scratch scratch;
        const QString bad = scratch.copyOf("syntax-error.ps", QStringLiteral("bad.ps"));
        scratch.copyOf("one-page-a4.ps", QStringLiteral("good.ps"));
        // Paths may also come from standard input.
        const Result result =
            scratch.run({QStringLiteral("--output"), scratch.out, QStringLiteral("-")},
                        (bad + QLatin1Char('\n') + scratch.in + QStringLiteral("/good.ps\n")).toLocal8Bit());
        QCOMPARE(result.status, 1);
        QVERIFY(result.err.contains(
            QStringLiteral("failed %1: Error: /syntaxerror in /----nostringval----\n").arg(bad)));
        QVERIFY(result.err.contains(QStringLiteral("1 converted, 1 failed, 0 not done")));
        QVERIFY(QFile::exists(scratch.out + QStringLiteral("/good.tif")));
        QVERIFY(!QFile::exists(scratch.out + QStringLiteral("/bad.tif")));
        // Quiet, the count still says that not everything converted.
        const Result quiet = scratch.run({QStringLiteral("--quiet"), QStringLiteral("--output"), scratch.out,
                                          bad, scratch.in + QStringLiteral("/good.ps")});
        QCOMPARE(quiet.status, 1);
        QVERIFY2(quiet.err.contains(QStringLiteral("1 converted, 1 failed, 0 not done")),
                 qPrintable(quiet.err));
    }

    // Names and a document's own error line reach the terminal with their
    // control characters escaped: nothing splits, forges or retitles a line.
    void controlCharactersAreEscaped()
    {
        Scratch scratch;
        const QString hostile =
            scratch.input(QStringLiteral("line\nfailed forged.ps: ok\x1b]0;title\x07.ps"),
                          "%!PS\n(Error: \\033]0;pwned\\007 \\033[2J) print flush\nnosuchoperator\n");
        const Result result = scratch.run({QStringLiteral("--output"), scratch.out, hostile});
        QCOMPARE(result.status, 1);
        QVERIFY2(!result.err.contains(QChar(0x1b)) && !result.err.contains(QChar(0x07)),
                 qPrintable(result.err));
        QVERIFY2(
            result.err.contains(QStringLiteral("failed %1/line\\nfailed forged.ps: ok\\x1b]0;title\\x07.ps: "
                                               "Error: \\x1b]0;pwned\\x07 \\x1b[2J")
                                    .arg(scratch.in)),
            qPrintable(result.err));
        for (const QString &line : result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(!line.startsWith(QLatin1String("failed forged.ps")), qPrintable(line));
        QCOMPARE(TerminalText(QStringLiteral("tab\tcr\r\x7f\u0085")),
                 QStringLiteral("tab\\tcr\\r\\x7f\\x85"));
    }

    // On a terminal the progress line shows the page each file in work is
    // at, with the page count when the document declares one, and takes the
    // time left from the pages: it falls as a long document's pages come.
    void theProgressLineCountsPages()
    {
        QTemporaryFile terminal;
        QVERIFY(terminal.open());
        std::FILE *out = std::fopen(QFile::encodeName(terminal.fileName()).constData(), "w");
        QVERIFY(out);
        qint64 now = 0;
        {
            ProgressPrinter printer(3, false, out, true, [&now] { return now; });
            printer.started(QStringLiteral("/in/manual.ps"));
            for (int page = 1; page <= 40; ++page) {
                now = page * 1000;
                printer.pagesRendered(QStringLiteral("/in/manual.ps"), page, 40);
            }
            printer.started(QStringLiteral("/in/notes.ps"));
            printer.started(QStringLiteral("/in/memo.ps"));
            printer.pagesRendered(QStringLiteral("/in/notes.ps"), 3, 0);
        }
        std::fclose(out);
        const QStringList lines =
            QString::fromLocal8Bit(terminal.readAll()).split(QStringLiteral("\r\x1b[K"));
        QList<int> pages;
        QList<qint64> left;
        static const QRegularExpression line(
            QStringLiteral("about (\\d+) s left  page (\\d+)/40 manual.ps$"));
        for (const QString &text : lines) {
            if (const QRegularExpressionMatch match = line.match(text); match.hasMatch()) {
                left.append(match.captured(1).toLongLong());
                pages.append(match.captured(2).toInt());
            }
        }
        QCOMPARE(pages.size(), 40);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(pages[i], i + 1);
        // Two files not started yet and 39 pages of the manual to go, at a second a page.
        QCOMPARE(left.first(), 41);
        for (int i = 1; i < 40; ++i)
            QVERIFY2(left[i] < left[i - 1], qPrintable(QString::number(i)));
        // Several files at once are shown together; without a count, the page alone.
        QVERIFY2(lines.last().endsWith(QLatin1String("page 40/40 manual.ps, page 3 notes.ps, memo.ps")),
                 qPrintable(lines.last()));
    }

    // The real program on a long document, under a terminal: the pages it
    // shows come in order, as Ghostscript writes them, up to the count the
    // document declares.
    void theProgramShowsThePagesOfALongDocument()
    {
        Scratch scratch;
        QByteArray document =
            "%!PS-Adobe-3.0\n%%Pages: 40\n%%EndComments\n/Helvetica findfont 40 scalefont setfont\n";
        for (int page = 1; page <= 40; ++page)
            document += "0 1 20 { 30 mul 100 add 100 exch 400 20 rectfill } for 72 600 moveto (page " +
                        QByteArray::number(page) + ") show showpage\n";
        const QString manual = scratch.input(QStringLiteral("manual.ps"), document);
        scratch.extraEnvironment << QStringLiteral("PELVORIN_PAGE_WORKERS=1");
        // script(1) gives the program a terminal of its own.
        const QString command = QStringLiteral("'%1' --convert --resolution 200 -o '%2' '%3'")
                                    .arg(QStringLiteral(PELVORIN_PROGRAM), scratch.out, manual);
        const Result result =
            RunToEnd(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")},
                     scratch.environment(), 120000);
        QCOMPARE(result.status, 0);
        static const QRegularExpression shown(QStringLiteral("page (\\d+)/40 manual.ps"));
        QList<int> pages;
        for (auto match = shown.globalMatch(result.out); match.hasNext();)
            pages.append(match.next().captured(1).toInt());
        QVERIFY2(pages.size() >= 3, qPrintable(result.out));
        for (int i = 1; i < pages.size(); ++i)
            QVERIFY(pages[i] > pages[i - 1]);
        QVERIFY(pages.last() <= 40);
    }

    void twoJobsGiveTheResultsOfOne()
    {
        Scratch scratch;
        // Page workers write the same pixels in another file layout; this
        // compares file workers alone.
        scratch.extraEnvironment << QStringLiteral("PELVORIN_PAGE_WORKERS=1");
        int i = 0;
        for (const char *data : {"one-page-a4.ps", "three-pages-letter.ps", "figure.eps", "one-page-a4.ps"})
            scratch.copyOf(data, QStringLiteral("f%1.ps").arg(i++));
        const QString one = scratch.dir.filePath(QStringLiteral("one"));
        const QString two = scratch.dir.filePath(QStringLiteral("two"));
        QDir().mkpath(one);
        QDir().mkpath(two);
        QCOMPARE(
            scratch.run({QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("-o"), one, scratch.in})
                .status,
            0);
        QCOMPARE(
            scratch.run({QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"), two, scratch.in})
                .status,
            0);
        const QStringList names = QDir(one).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names.size(), 4);
        QCOMPARE(QDir(two).entryList(QDir::Files, QDir::Name), names);
        for (const QString &name : names)
            QCOMPARE(WithoutDateTime(ReadTestFile(two + QLatin1Char('/') + name)),
                     WithoutDateTime(ReadTestFile(one + QLatin1Char('/') + name)));
    }

    void theSameNameTwiceEndsAsInARunInListOrder()
    {
        Scratch scratch;
        // The earlier file is the slower one: with a race, it would win.
        scratch.useConverter("case $(cat current.ps) in early*) sleep 1 ;; esac\n"
                             "cp current.ps current.tif\nrm -f file.nfo\n");
        const QString early = scratch.input(QStringLiteral("a/x.ps"), "early");
        const QString late = scratch.input(QStringLiteral("b/x.ps"), "late");
        scratch.input(QStringLiteral("c.ps"), "c");
        scratch.input(QStringLiteral("d.ps"), "d");
        const Result result = scratch.run(
            {QStringLiteral("--jobs"), QStringLiteral("3"), QStringLiteral("--output"), scratch.out, early,
             late, scratch.in + QStringLiteral("/c.ps"), scratch.in + QStringLiteral("/d.ps")});
        // The earlier input's TIFF is gone: the run is not a clean success.
        QCOMPARE(result.status, 1);
        QCOMPARE(ReadTestFile(scratch.out + QStringLiteral("/x.tif")), QByteArray("late"));
        QVERIFY(result.err.contains(
            QStringLiteral("note: %1/x.tif was written by %2, then %3; the last one's result stays")
                .arg(scratch.out, early, late)));
    }

    // The same input named twice (or through another spelling of its path)
    // is converted once, said so, and is no clash with itself.
    void theSameInputTwiceIsConvertedOnce()
    {
        Scratch scratch;
        const QString log = scratch.dir.filePath(QStringLiteral("converted"));
        scratch.extraEnvironment << QStringLiteral("CONVERTED_LOG=") + log;
        scratch.useConverter(
            "cat current.ps >>\"$CONVERTED_LOG\"\ncp current.ps current.tif\nrm -f file.nfo\n");
        const QString input = scratch.input(QStringLiteral("x.ps"), "x\n");
        const QString other = scratch.input(QStringLiteral("y.ps"), "y\n");
        const QString again = scratch.in + QStringLiteral("/./x.ps");
        const Result result = scratch.run({QStringLiteral("--jobs"), QStringLiteral("2"),
                                           QStringLiteral("-o"), scratch.out, input, other, again});
        QCOMPARE(result.status, 0);
        QCOMPARE(ReadTestFile(log).count("x"), 1);
        QVERIFY2(
            result.err.contains(
                QStringLiteral("note: %1 is named more than once in the list: converted once").arg(input)),
            qPrintable(result.err));
        QVERIFY2(!result.err.contains(QStringLiteral("was written by")), qPrintable(result.err));
        QCOMPARE(ReadTestFile(scratch.out + QStringLiteral("/x.tif")), QByteArray("x\n"));
        const Result listed =
            scratch.run({QStringLiteral("--dry-run"), QStringLiteral("-o"), scratch.out, input, again});
        QCOMPARE(listed.status, 0);
        QVERIFY2(!listed.out.contains(QStringLiteral("clash")), qPrintable(listed.out));
    }

    // Anything but a regular file at a result's name (a FIFO, a link to one,
    // a folder) is never opened nor replaced: that input fails with the
    // reason, in a plain run, a resume, --no-clobber and a dry run, and the
    // others convert. Each run must end within its bounded wait.
    void aFifoAtAResultsNameHoldsNothingUp_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("place"); // what stands at the result's name
        for (const char *place : {"fifo", "link to a fifo", "folder"})
            for (const QStringList &options :
                 {QStringList(), QStringList{QStringLiteral("--skip-existing")},
                  QStringList{QStringLiteral("--no-clobber")}, QStringList{QStringLiteral("--page-files")}})
                QTest::addRow("%s, %s", place, options.isEmpty() ? "plain" : qPrintable(options.join(u' ')))
                    << options << QString::fromLatin1(place);
    }

    void aFifoAtAResultsNameHoldsNothingUp()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, place);
        Scratch scratch;
        scratch.useConverter("result=current.tif\n"
                             "! grep -q page_files=yes garrowyn.conf || result=current-0001.tif\n"
                             "cp current.ps $result\nrm -f file.nfo\n");
        const QString blocked = scratch.input(QStringLiteral("blocked.ps"), "blocked");
        const QString fine = scratch.input(QStringLiteral("fine.ps"), "fine");
        const QString name = options.contains(QStringLiteral("--page-files"))
                                 ? QStringLiteral("/blocked-0001.tif")
                                 : QStringLiteral("/blocked.tif");
        const QString at = scratch.out + name;
        const QByteArray fifo = QFile::encodeName(scratch.dir.filePath(QStringLiteral("fifo")));
        if (place == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(at));
        } else if (place == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
        } else {
            QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
            QVERIFY(QFile::link(QFile::decodeName(fifo), at));
        }
        const QString kind =
            place == QLatin1String("folder") ? QStringLiteral("a folder") : QStringLiteral("a FIFO");
        const Result result =
            RunToEnd(scratch.program,
                     QStringList{QStringLiteral("--convert"), QStringLiteral("-o"), scratch.out} + options +
                         QStringList{blocked, fine},
                     scratch.environment(), 20000, {});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(
                     QStringLiteral("failed %1: %2 is %3, not a regular file").arg(blocked, at, kind)),
                 qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("converted %1").arg(fine)), qPrintable(result.err));
        QVERIFY(!QFileInfo(at).isFile() || QFileInfo(at).isSymLink());

        const Result listed = RunToEnd(scratch.program,
                                       QStringList{QStringLiteral("--convert"), QStringLiteral("--dry-run"),
                                                   QStringLiteral("-o"), scratch.out} +
                                           options + QStringList{blocked, fine},
                                       scratch.environment(), 20000, {});
        QCOMPARE(listed.status, 1);
        QVERIFY2(listed.out.contains(QStringLiteral("%1 is %2, not a regular file").arg(at, kind)),
                 qPrintable(listed.out));
    }

    // A ledger that cannot be written is an error the user sees, with status
    // 74, never a hang and never a link someone else planted: a device or a
    // FIFO as the report, a full disk under it (standard output on
    // /dev/full, a full small file system), a link another user owns.
    void aLedgerThatCannotBeWrittenIsAnError_data()
    {
        QTest::addColumn<QString>("report"); // a path, or "-" with standard output on /dev/full
        QTest::addColumn<QString>("reason");
        QTest::newRow("a device") << QStringLiteral("/dev/full")
                                  << QStringLiteral(
                                         "the report /dev/full cannot be written: it is a device, not a "
                                         "regular file");
        QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("is a FIFO, not a regular file");
        QTest::newRow("standard output on a full disk")
            << QStringLiteral("-")
            << QStringLiteral("the report - could not be written: No space left on device");
        QTest::newRow("a full file system")
            << QStringLiteral("small/ledger.jsonl")
            << QStringLiteral("could not be written: No space left on device");
        QTest::newRow("a link another user owns")
            << QStringLiteral("shared/ledger.jsonl") << QStringLiteral("it is a link that another user owns");
    }

    void aLedgerThatCannotBeWrittenIsAnError()
    {
        QFETCH(QString, report);
        QFETCH(QString, reason);
        Scratch scratch;
        scratch.useConverter("cp current.ps current.tif\nrm -f file.nfo\n");
        const QString input = scratch.input(QStringLiteral("x.ps"), "x");
        QString path = report;
        const auto unmount = qScopeGuard([&] {
            ::umount2(QFile::encodeName(scratch.dir.filePath(QStringLiteral("small"))).constData(),
                      MNT_DETACH);
        });
        if (report == QLatin1String("fifo")) {
            path = scratch.dir.filePath(report);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (report.startsWith(QLatin1String("small"))) {
            const QByteArray small = QFile::encodeName(scratch.dir.filePath(QStringLiteral("small")));
            QVERIFY(QDir().mkpath(QFile::decodeName(small)));
            if (::getuid() != 0 || ::mount("tmpfs", small.constData(), "tmpfs", 0, "size=64k") != 0)
                QSKIP("a small file system needs the superuser (as in CI)");
            QFile filler(QFile::decodeName(small) + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
            }
            path = scratch.dir.filePath(report);
        } else if (report.startsWith(QLatin1String("shared"))) {
            const QString shared = scratch.dir.filePath(QStringLiteral("shared"));
            QVERIFY(QDir().mkpath(shared));
            QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
            path = scratch.dir.filePath(report);
            const QString target = scratch.dir.filePath(QStringLiteral("victim"));
            QVERIFY(WriteTestFile(target, "theirs"));
            QVERIFY(QFile::link(target, path));
            if (::getuid() != 0 || ::lchown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                QSKIP("a link of another user's needs the superuser (as in CI)");
        }
        QProcess process;
        process.setProcessEnvironment(scratch.environment());
        if (report == QLatin1String("-"))
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(scratch.program, {QStringLiteral("--convert"), QStringLiteral("--report"), path,
                                        QStringLiteral("-o"), scratch.out, input});
        QVERIFY(process.waitForFinished(20000));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 74);
        QVERIFY2(err.contains(reason), qPrintable(err));
        if (report.startsWith(QLatin1String("shared")))
            QCOMPARE(ReadTestFile(scratch.dir.filePath(QStringLiteral("victim"))), QByteArray("theirs"));
    }

    // Two folders that are one through a link lead to one TIFF: the inputs
    // run one after the other in list order and are reported.
    void oneResultReachedThroughALinkedFolder()
    {
        Scratch scratch;
        scratch.useConverter("case $(cat current.ps) in early*) sleep 1 ;; esac\n"
                             "cp current.ps current.tif\nrm -f file.nfo\n");
        const QString early = scratch.input(QStringLiteral("a/y.ps"), "early");
        QVERIFY(QFile::link(scratch.in + QStringLiteral("/a"), scratch.in + QStringLiteral("/alink")));
        const QString late = scratch.input(QStringLiteral("alink/y.eps"), "late");
        const Result result = scratch.run(
            {QStringLiteral("--beside-source"), QStringLiteral("-j"), QStringLiteral("2"), early, late});
        QCOMPARE(result.status, 1);
        QCOMPARE(ReadTestFile(scratch.in + QStringLiteral("/a/y.tif")), QByteArray("late"));
        QVERIFY2(result.err.contains(QStringLiteral("was written by %1, then %2").arg(early, late)),
                 qPrintable(result.err));
    }

    // Everything named or found is converted or counted: inputs that cannot
    // be converted are named, counted as skipped and make the status 1;
    // names starting with ~ are counted as left out by design.
    void inputsThatCannotBeConvertedAreNamedAndCounted()
    {
        Scratch scratch;
        scratch.useConverter("cp current.ps current.tif\nrm -f file.nfo\n");
        const QString good = scratch.input(QStringLiteral("good.ps"), "good");
        scratch.input(QStringLiteral("tree/~lock.ps"), "lock");
        scratch.input(QStringLiteral("tree/kept.ps"), "kept");
        const QString fifo = scratch.in + QStringLiteral("/pipe.ps");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const Result result = scratch.run(
            {QStringLiteral("-o"), scratch.out, good, fifo, scratch.in + QStringLiteral("/tree")});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("pelvorin: skipped %1: not a regular file\n").arg(fifo)),
                 qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral(
                     "2 converted, 0 failed, 0 not done, 1 skipped, 1 left out (names starting with ~)")),
                 qPrintable(result.err));
        QVERIFY(QFile::exists(scratch.out + QStringLiteral("/good.tif")));
        QVERIFY(QFile::exists(scratch.out + QStringLiteral("/kept.tif")));

        // Left out by design alone is no failure.
        QCOMPARE(
            scratch.run({QStringLiteral("-o"), scratch.out, scratch.in + QStringLiteral("/tree")}).status, 0);
    }

    // Path lists on standard input: NUL-separated with --null; without it a
    // line holding a NUL byte is refused whole, never cut.
    // N runs with --shard K/N over one list convert every input exactly once,
    // whatever order and locale each run sees; an empty share is no error.
    void shardsTakeEveryInputOnce()
    {
        Scratch scratch;
        scratch.useConverter("cp current.ps current.tif\nrm -f file.nfo\n");
        // Enough inputs that each share of a third holds at least 4 whatever
        // the temporary folder's name (the shares follow the absolute paths):
        // with 30 one run in 200 had a share of 3.
        QStringList names;
        for (int i = 0; i < 90; ++i)
            names.append(QStringLiteral("%1 é'\"-file %2.ps")
                             .arg(i % 2 ? QStringLiteral("Z") : QStringLiteral("a"))
                             .arg(i));
        names.append(QStringLiteral("-dash.ps"));
        names.append(QStringLiteral("new\nline.ps"));
        QByteArray list;
        for (const QString &name : names)
            list += scratch.input(name, name.toUtf8()).toUtf8() + '\0';
        QList<QByteArray> reversed = list.split('\0');
        std::reverse(reversed.begin(), reversed.end());
        const QString forward = scratch.dir.filePath(QStringLiteral("forward.list"));
        const QString backward = scratch.dir.filePath(QStringLiteral("backward.list"));
        QVERIFY(WriteTestFile(forward, list));
        QVERIFY(WriteTestFile(backward, reversed.join('\0')));
        int converted = 0;
        for (int shard = 1; shard <= 3; ++shard) {
            // Every other run in another locale and with the list the other way round.
            scratch.extraEnvironment = {shard % 2 ? QStringLiteral("LC_ALL=C")
                                                  : QStringLiteral("LC_ALL=C.UTF-8")};
            const Result result =
                scratch.run({QStringLiteral("-0"), QStringLiteral("--files-from"),
                             shard % 2 ? forward : backward, QStringLiteral("--shard"),
                             QStringLiteral("%1/3").arg(shard), QStringLiteral("-o"), scratch.out});
            QCOMPARE(result.status, 0);
            const int now = int(QDir(scratch.out).entryList(QDir::Files).size());
            QVERIFY2(now - converted >= 4, qPrintable(result.err)); // about a third each
            converted = now;
        }
        QCOMPARE(converted, int(names.size()));
        for (const QString &name : names)
            QCOMPARE(ReadTestFile(scratch.out + QLatin1Char('/') + name.chopped(3) + QStringLiteral(".tif")),
                     name.toUtf8());
        // A list with nothing new, or a folder without a matching file: nothing to do, status 0.
        QVERIFY(WriteTestFile(scratch.dir.filePath(QStringLiteral("none.list")), ""));
        Result none =
            scratch.run({QStringLiteral("--files-from"), scratch.dir.filePath(QStringLiteral("none.list")),
                         QStringLiteral("-o"), scratch.out});
        QCOMPARE(none.status, 0);
        QVERIFY2(none.err.contains(QStringLiteral("nothing to convert")), qPrintable(none.err));
        none = scratch.run({QStringLiteral("-o"), scratch.out, scratch.temp});
        QCOMPARE(none.status, 0);
    }

    // Converters at once come from the processors the program may use: under
    // taskset -c 0 one converter takes every file.
    void theProcessorsGivenSetTheConverters()
    {
        Scratch scratch;
        const QString log = scratch.dir.filePath(QStringLiteral("folders.log"));
        scratch.useConverter("pwd >> \"$PELVORIN_TEST_LOG\"\ncp current.ps current.tif\nrm -f file.nfo\n");
        scratch.extraEnvironment = {QStringLiteral("PELVORIN_TEST_LOG=") + log};
        for (const char *name : {"a.ps", "b.ps", "c.ps", "d.ps"})
            scratch.input(QLatin1String(name), name);
        const Result result =
            RunToEnd(QStringLiteral("taskset"),
                     {QStringLiteral("-c"), QStringLiteral("0"), scratch.program, QStringLiteral("--convert"),
                      QStringLiteral("-o"), scratch.out, scratch.in},
                     scratch.environment(), 120000);
        QCOMPARE(result.status, 0);
        QStringList folders =
            QString::fromUtf8(ReadTestFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        folders.removeDuplicates();
        QCOMPARE(folders.size(), 1);
    }

    // The memory a control group gives the program is shared by its
    // converters, in version 1 (this machine's) as in version 2: each
    // converter's limit is three quarters of it over the converters.
    void aControlGroupsMemoryIsShared()
    {
        Scratch scratch;
        const QString log = scratch.dir.filePath(QStringLiteral("limits.log"));
        scratch.useConverter(
            "ulimit -v >> \"$PELVORIN_TEST_LOG\"\ncp current.ps current.tif\nrm -f file.nfo\n");
        scratch.extraEnvironment = {QStringLiteral("PELVORIN_TEST_LOG=") + log};
        const QString input = scratch.input(QStringLiteral("a.ps"), "a");
        QString group =
            QStringLiteral("/sys/fs/cgroup/memory/pelvorin-test-%1").arg(QCoreApplication::applicationPid());
        QString limit = QStringLiteral("/memory.limit_in_bytes");
        if (!QFile::exists(QStringLiteral("/sys/fs/cgroup/memory"))) {
            group = QStringLiteral("/sys/fs/cgroup/pelvorin-test-%1").arg(QCoreApplication::applicationPid());
            limit = QStringLiteral("/memory.max");
        }
        if (::getuid() != 0 || !QDir().mkdir(group))
            QSKIP("a control group of the test's own needs the superuser (as in CI)");
        const auto removeGroup = qScopeGuard([&] { QDir().rmdir(group); });
        if (!WriteTestFile(group + limit, QByteArray::number(600 * 1024 * 1024)))
            QSKIP("this control group takes no memory limit");
        const Result result = RunToEnd(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1/cgroup.procs' && exec \"$@\"").arg(group),
             QStringLiteral("sh"), scratch.program, QStringLiteral("--convert"), QStringLiteral("--jobs"),
             QStringLiteral("2"), QStringLiteral("-o"), scratch.out, input},
            scratch.environment(), 60000);
        QCOMPARE(result.status, 0);
        // 600 MiB, three quarters shared by 2 converters: 225 MiB each.
        QCOMPARE(ReadTestFile(log).trimmed(), QByteArray::number(225 * 1024));
    }

    // --jobs that leaves each converter less memory than a page needs is
    // said before the run; without --jobs the share decides, and fits.
    void tooManyJobsForTheMemoryAreSaid()
    {
        Scratch scratch;
        scratch.useConverter("cp current.ps current.tif\nrm -f file.nfo\n");
        scratch.extraEnvironment = {QStringLiteral("SLURM_MEM_PER_NODE=500")};
        const QString input = scratch.input(QStringLiteral("a.ps"), "a");
        const Result crowded = scratch.run(
            {QStringLiteral("--jobs"), QStringLiteral("8"), QStringLiteral("-o"), scratch.out, input});
        QCOMPARE(crowded.status, 0);
        QVERIFY2(crowded.err.contains(
                     QStringLiteral("warning: --jobs 8 leaves 46 MiB of memory to each converter")),
                 qPrintable(crowded.err));
        const Result fitting = scratch.run(
            {QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("-o"), scratch.out, input});
        QVERIFY2(!fitting.err.contains(QStringLiteral("warning:")), qPrintable(fitting.err));
    }

    // Results in a setgid folder take its group, as a file made there would,
    // so that a teammate's run can replace them.
    void resultsTakeTheGroupOfASetgidFolder()
    {
        // A group other than our own that we may give a folder: any, as root.
        gid_t group = ::getuid() == 0 ? 1 : ::getegid();
        if (::getuid() != 0) {
            gid_t groups[64];
            const int count = ::getgroups(64, groups);
            for (int i = 0; i < count; ++i)
                if (groups[i] != ::getegid())
                    group = groups[i];
        }
        if (group == ::getegid())
            QSKIP("this user belongs to one group only");
        Scratch scratch;
        scratch.useConverter("cp current.ps current.tif\nrm -f file.nfo\n");
        const QString shared = scratch.dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        const QByteArray folder = QFile::encodeName(shared);
        QVERIFY(::chown(folder.constData(), uid_t(-1), group) == 0);
        QVERIFY(::chmod(folder.constData(), 02775) == 0);
        QCOMPARE(
            scratch.run({QStringLiteral("-o"), shared, scratch.input(QStringLiteral("a.ps"), "a")}).status,
            0);
        struct stat result {};
        QVERIFY(::stat(QFile::encodeName(shared + QStringLiteral("/a.tif")).constData(), &result) == 0);
        QCOMPARE(result.st_gid, group);
    }

    // Two members of a team convert into the team's setgid folder in turn: a
    // TIFF one replaces of the other's keeps the folder's group and the
    // group's access, so that the first can replace it again.
    void teamMembersReplaceEachOthersResults()
    {
        if (::getuid() != 0)
            QSKIP("two users of a team need the superuser to play them (as in CI)");
        const uid_t first = 4101, second = 4102;
        const gid_t team = 4242;
        Scratch scratch;
        QVERIFY(::chmod(QFile::encodeName(scratch.dir.path()).constData(), 0755) == 0);
        // The program and its converter where the team's members may run them
        // (the build may lie in a folder only its owner enters).
        const QString built = QFileInfo(QStringLiteral(PELVORIN_PROGRAM)).path();
        const QString copy = scratch.dir.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(copy + QStringLiteral("/ps")));
        QVERIFY(QFile::copy(built + QStringLiteral("/pelvorin"), copy + QStringLiteral("/pelvorin")));
        for (const QString &tool : QDir(built + QStringLiteral("/ps")).entryList(QDir::Files))
            QVERIFY(QFile::copy(built + QStringLiteral("/ps/") + tool, copy + QStringLiteral("/ps/") + tool));
        scratch.program = copy + QStringLiteral("/pelvorin");
        const QString shared = scratch.dir.filePath(QStringLiteral("team"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chown(QFile::encodeName(shared).constData(), 0, team) == 0);
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 02775) == 0);
        const auto runAs = [&](uid_t user, const QStringList &arguments) {
            const QString home = scratch.dir.filePath(QStringLiteral("home-%1").arg(user));
            QDir().mkpath(home + QStringLiteral("/temp"));
            for (const QString &folder : {home, home + QStringLiteral("/temp")})
                (void)::chown(QFile::encodeName(folder).constData(), user, user);
            QProcessEnvironment env = scratch.environment();
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            env.insert(QStringLiteral("TEMP"), home + QStringLiteral("/temp"));
            const QStringList asMember = {
                QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(user),
                QStringLiteral("--groups=%1").arg(team), QStringLiteral("sh"), QStringLiteral("-c"),
                // A team's members let the group write, as in its shared folders.
                QStringLiteral("umask 002 && exec \"$0\" \"$@\""), scratch.program};
            return RunToEnd(QStringLiteral("setpriv"), asMember + arguments, env, 60000);
        };
        const auto convertAs = [&](uid_t user, const QString &input) {
            return runAs(user, {QStringLiteral("--convert"), QStringLiteral("-o"), shared, input});
        };
        // Where another user cannot run the program at all (a minimal root), there is no team to play.
        const Result probe = runAs(first, {QStringLiteral("--version")});
        if (probe.status != 0)
            QSKIP(qPrintable(QStringLiteral("another user cannot run the program here (%1): %2")
                                 .arg(probe.status)
                                 .arg(probe.err.trimmed())));
        const QString mine = scratch.copyOf("one-page-a4.ps", QStringLiteral("a/plan.ps"));
        const QString theirs = scratch.copyOf("syntax-error.ps", QStringLiteral("b/plan.ps"));
        QVERIFY(WriteTestFile(theirs, "%!PS\n0 0 100 100 rectfill showpage\n"));
        QVERIFY(::chmod(QFile::encodeName(scratch.in).constData(), 0755) == 0);
        for (const QString &folder : {QStringLiteral("/a"), QStringLiteral("/b")})
            QVERIFY(::chmod(QFile::encodeName(scratch.in + folder).constData(), 0755) == 0);
        const QString tif = shared + QStringLiteral("/plan.tif");
        const auto groupAndMode = [&] {
            struct stat result {};
            ::stat(QFile::encodeName(tif).constData(), &result);
            return std::pair{result.st_gid, result.st_mode & 0070};
        };
        QCOMPARE(convertAs(first, mine).status, 0);
        QCOMPARE(groupAndMode(), (std::pair{team, mode_t(0060)}));
        const Result replaced = convertAs(second, theirs);
        QCOMPARE(replaced.status, 1); // it replaced the first member's TIFF: said, as always
        QVERIFY2(replaced.err.contains(QStringLiteral("held the TIFF of plan.ps")), qPrintable(replaced.err));
        QCOMPARE(groupAndMode(), (std::pair{team, mode_t(0060)}));
        const Result again = convertAs(first, mine);
        QCOMPARE(again.status, 1);
        QVERIFY2(again.err.contains(QStringLiteral("converted %1 -> %2").arg(mine, tif)),
                 qPrintable(again.err));
        QCOMPARE(groupAndMode(), (std::pair{team, mode_t(0060)}));
    }

    // A machine whose converter cannot work ends the run before any input with
    // a status of its own, so that a scheduler can retry elsewhere: no
    // Ghostscript on the PATH, or one that cannot render a test page, where
    // no fork server renders instead.
    void aBrokenConverterIsNoBadInput()
    {
        Scratch scratch;
        const QString input = scratch.copyOf("one-page-a4.ps", QStringLiteral("a.ps"));
        const QString tools = scratch.dir.filePath(QStringLiteral("tools"));
        QVERIFY(QDir().mkpath(tools));
        scratch.extraEnvironment = {QStringLiteral("PATH=") + tools};
        Result result =
            scratch.run({QStringLiteral("--no-fork-server"), QStringLiteral("-o"), scratch.out, input});
        QCOMPARE(result.status, 69);
        QVERIFY2(result.err.contains(QStringLiteral(
                     "the converter cannot work on this machine: Ghostscript (gs) is not on the PATH")),
                 qPrintable(result.err));
        QVERIFY(WriteTestFile(tools + QStringLiteral("/gs"),
                              "#!/bin/sh\necho 'cannot find its resources' >&2\nexit 1\n"));
        QVERIFY(QFile::setPermissions(tools + QStringLiteral("/gs"), QFile::ReadOwner | QFile::ExeOwner));
        result = scratch.run({QStringLiteral("--no-fork-server"), QStringLiteral("-o"), scratch.out, input});
        QCOMPARE(result.status, 69);
        QVERIFY2(result.err.contains(
                     QStringLiteral("Ghostscript does not render a test page (cannot find its resources)")),
                 qPrintable(result.err));
        QVERIFY(QDir(scratch.out).isEmpty());
        // An empty list needs no converter.
        QCOMPARE(scratch.run({QStringLiteral("-o"), scratch.out, scratch.temp}).status, 0);

        // With the fork server (the default): a server whose Ghostscript library is missing, and no gs.
        scratch.useConverter(
            ReadTestFile(QFileInfo(QStringLiteral(PELVORIN_PROGRAM)).path().toUtf8() + "/ps/garrowyn.bat")
                .mid(10));
        const QString ps = QFileInfo(scratch.program).path() + QStringLiteral("/ps");
        QVERIFY(QFile::copy(QFileInfo(QStringLiteral(PELVORIN_PROGRAM)).path() +
                                QStringLiteral("/ps/pelvorin-gsjob"),
                            ps + QStringLiteral("/pelvorin-gsjob")));
        QVERIFY(WriteTestFile(ps + QStringLiteral("/pelvorin-gsfork"),
                              "#!/bin/sh\necho 'pelvorin-gsfork: error while loading shared libraries: "
                              "libgs.so.10: cannot open shared object file' >&2\nexit 127\n"));
        QVERIFY(QFile::setPermissions(ps + QStringLiteral("/pelvorin-gsfork"),
                                      QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QFile::remove(tools + QStringLiteral("/gs")));
        const QString ledger = scratch.dir.filePath(QStringLiteral("ledger.jsonl"));
        result = scratch.run({QStringLiteral("--report"), ledger, QStringLiteral("-o"), scratch.out, input});
        QCOMPARE(result.status, 69);
        QVERIFY2(result.err.contains(
                     QStringLiteral("the converter cannot work on this machine: its fork server does "
                                    "not render a test page (pelvorin-gsfork: error while loading "
                                    "shared libraries")),
                 qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("; Ghostscript (gs) is not on the PATH")),
                 qPrintable(result.err));
        QVERIFY(!result.err.contains(QStringLiteral("failed ")));
        QVERIFY2(!ReadTestFile(ledger).contains("\"status\":\"failed\""), ReadTestFile(ledger).constData());
    }

    // A machine whose work disk is full fails the run with status 75 before
    // any input, with the fork server and without: no input is marked failed.
    void aMachineWithoutRoomIsNoBadInput_data()
    {
        QTest::addColumn<bool>("forkServer");
        QTest::newRow("fork server") << true;
        QTest::newRow("no fork server") << false;
    }

    void aMachineWithoutRoomIsNoBadInput()
    {
        QFETCH(bool, forkServer);
        Scratch scratch;
        const QString input = scratch.copyOf("one-page-a4.ps", QStringLiteral("a.ps"));
        const QByteArray temp = QFile::encodeName(scratch.temp);
        if (::getuid() != 0 || ::mount("tmpfs", temp.constData(), "tmpfs", 0, "size=8m") != 0)
            QSKIP("a small file system needs the superuser (as in CI)");
        const auto unmount = qScopeGuard([&] { ::umount2(temp.constData(), MNT_DETACH); });
        // Room for the converter's own files (about 1.3 MiB), not for a document.
        QFile fill(scratch.temp + QStringLiteral("/filler"));
        QVERIFY(fill.open(QIODevice::WriteOnly));
        for (int kib = 0; kib < 6 * 1024 + 512; kib += 64)
            QCOMPARE(fill.write(QByteArray(64 * 1024, 'f')), qint64(64 * 1024));
        fill.close();
        const QString ledger = scratch.dir.filePath(QStringLiteral("ledger.jsonl"));
        QStringList arguments = {QStringLiteral("--report"), ledger, QStringLiteral("-o"), scratch.out,
                                 input};
        if (!forkServer)
            arguments.prepend(QStringLiteral("--no-fork-server"));
        const Result result = scratch.run(arguments);
        QCOMPARE(result.status, 75);
        QVERIFY2(result.err.contains(QStringLiteral("the machine has no room to convert")),
                 qPrintable(result.err));
        QVERIFY(!result.err.contains(QStringLiteral("failed ")));
        QVERIFY2(!ReadTestFile(ledger).contains("\"status\":\"failed\""), ReadTestFile(ledger).constData());
        QVERIFY(QDir(scratch.out).isEmpty());
    }

    // --dry-run names each input with its TIFF and flags clashes, and
    // converts nothing.
    void aDryRunConvertsNothing()
    {
        Scratch scratch;
        scratch.useConverter("cp current.ps current.tif\nrm -f file.nfo\n");
        const QString first = scratch.input(QStringLiteral("a/x.ps"), "a");
        const QString second = scratch.input(QStringLiteral("b/x.ps"), "b");
        const QString alone = scratch.input(QStringLiteral("y.ps"), "y");
        Result result = scratch.run(
            {QStringLiteral("--dry-run"), QStringLiteral("-o"), scratch.out, first, second, alone});
        QCOMPARE(result.status, 1);
        QCOMPARE(result.out, QStringLiteral("%1 -> %4/x.tif  (clash: 2 inputs write this TIFF)\n"
                                            "%2 -> %4/x.tif  (clash: 2 inputs write this TIFF)\n"
                                            "%3 -> %4/y.tif\n")
                                 .arg(first, second, alone, scratch.out));
        QVERIFY(QDir(scratch.out).isEmpty());
        result = scratch.run(
            {QStringLiteral("--dry-run"), QStringLiteral("-0"), QStringLiteral("-o"), scratch.out, alone});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out,
                 alone + QLatin1Char('\0') + scratch.out + QStringLiteral("/y.tif") + QLatin1Char('\0'));
        QVERIFY(QDir(scratch.out).isEmpty());
    }

    void pathListsOnStandardInput()
    {
        Scratch scratch;
        scratch.useConverter("cp current.ps current.tif\nrm -f file.nfo\n");
        const QByteArray a = QFile::encodeName(scratch.input(QStringLiteral("a.ps"), "page a"));
        const QByteArray b = QFile::encodeName(scratch.input(QStringLiteral("b.ps"), "page b"));
        const QByteArray bytes = QFile::encodeName(scratch.in) + "/bad\xff.ps";
        const Result nulWithoutOption =
            scratch.run({QStringLiteral("-o"), scratch.out, QStringLiteral("-")}, a + '\0' + b + '\0');
        QCOMPARE(nulWithoutOption.status, 1);
        QVERIFY(nulWithoutOption.err.contains(QStringLiteral("NUL byte")));
        QVERIFY(!QFile::exists(scratch.out + QStringLiteral("/a.tif")));
        QVERIFY(!QFile::exists(scratch.out + QStringLiteral("/b.tif")));

        const Result withNull =
            scratch.run({QStringLiteral("-o"), scratch.out, QStringLiteral("--null"), QStringLiteral("-")},
                        a + '\0' + b + '\0');
        QCOMPARE(withNull.status, 0);
        QCOMPARE(ReadTestFile(scratch.out + QStringLiteral("/a.tif")), QByteArray("page a"));
        QCOMPARE(ReadTestFile(scratch.out + QStringLiteral("/b.tif")), QByteArray("page b"));

        // A name whose bytes are not text is named as such, not as missing.
        const Result badName =
            scratch.run({QStringLiteral("-o"), scratch.out, QStringLiteral("-")}, a + '\n' + bytes + '\n');
        QCOMPARE(badName.status, 1);
        QVERIFY2(badName.err.contains(QStringLiteral("is not valid text")), qPrintable(badName.err));
    }

    // A TEMP that names no folder is told as such, not as a busy work folder.
    void aMissingTempFolderIsNamed()
    {
        Scratch scratch;
        scratch.useConverter("cp current.ps current.tif\nrm -f file.nfo\n");
        const QString missing = scratch.dir.filePath(QStringLiteral("no-such-temp"));
        scratch.extraEnvironment << QStringLiteral("TEMP=") + missing;
        const QString source = scratch.input(QStringLiteral("a.ps"), "a");
        const Result result = scratch.run({QStringLiteral("-o"), scratch.out, source});
        // The machine's fault, found before any input: no input is marked failed for it.
        QCOMPARE(result.status, 69);
        QVERIFY(!result.err.contains(QStringLiteral("failed ")));
        QVERIFY2(
            result.err.contains(QStringLiteral("the temporary folder %1 (TEMP) does not exist").arg(missing)),
            qPrintable(result.err));
    }

    // A stop while the program waits for its path list ends it at once.
    void aStopWhileReadingStandardInput()
    {
        Scratch scratch;
        QProcess process;
        scratch.start(process, {QStringLiteral("-o"), scratch.out, QStringLiteral("-")});
        QVERIFY(process.waitForStarted());
        process.write(QFile::encodeName(scratch.in) + "/a.ps\n");
        QTest::qWait(500);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGINT);
    }

    void terminationStopsEverythingAndCleansUp_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("Ctrl-C") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void terminationStopsEverythingAndCleansUp()
    {
        QFETCH(int, signalNumber);
        Scratch scratch;
        scratch.input(QStringLiteral("endless1.ps"), "%!PS\n{ 1 pop } loop\n");
        scratch.input(QStringLiteral("endless2.ps"), "%!PS\n{ 1 pop } loop\n");
        QProcess process;
        scratch.start(process, {QStringLiteral("--jobs"), QStringLiteral("2"),
                                QStringLiteral("--beside-source"), scratch.in});
        QVERIFY(process.waitForStarted());
        QVERIFY(WaitForProcessesWorkingIn(scratch.temp, 4, 30000)); // two scripts and their Ghostscripts
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + signalNumber);
        QVERIFY(process.readAllStandardError().contains("stopped: 0 of 2 files done"));
        QTRY_VERIFY_WITH_TIMEOUT(ProcessesWorkingIn(scratch.temp).isEmpty(), 5000);
        QVERIFY(scratch.clean());
        QCOMPARE(QDir(scratch.in).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
};

PELVORIN_CORE_TEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
