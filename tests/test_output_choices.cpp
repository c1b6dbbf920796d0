// Output choices of `pelvorin --convert` with real Ghostscript: the converter
// settings in layers, the options against the tags of the TIFFs they give,
// page files, output trees, resuming, and PDF and gzip input.
#include "core/settings/converter_settings.h"
#include "core/settings/setting_keys.h"
#include "core/settings/settings_store.h"
#include "support/test_main.h"
#include "support/tiff_pages.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <tiffio.h>

namespace {

// A TIFF's pages, with the first page's tags at hand.
struct Tags {
    // Page count. It stays 0 when ReadTiffPages returns no page, for example when the file is
    // missing.
    int pages = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0;
    uint16_t compression = 0;
    // The first page's x resolution as ReadTiffPages reports it.
    float resolution = 0;
    QList<QByteArray> pixels; // decoded, one entry a page
};

// Reads every page with ReadTiffPages, keeps the first page's tags and every page's pixels in page
// order, and returns the defaults when there is no page.
Tags ReadTags(const QString &path)
{
    const QList<TiffPage> pages = ReadTiffPages(path);
    Tags tags;
    tags.pages = static_cast<int>(pages.size());
    if (pages.isEmpty())
        return tags;
    tags.bitsPerSample = pages.first().bitsPerSample;
    tags.samplesPerPixel = pages.first().samplesPerPixel;
    tags.photometric = pages.first().photometric;
    tags.compression = pages.first().compression;
    tags.resolution = pages.first().xResolution;
    for (const TiffPage &page : pages)
        tags.pixels.append(page.pixels);
    return tags;
}

// Pages drawn with shapes only, so that PostScript and the PDF made of it
// give the same pixels.
QByteArray ShapesDocument(int pages)
{
    QByteArray document = "%!PS-Adobe-3.0\n%%Pages: " + QByteArray::number(pages) + "\n%%EndComments\n";
    // Page n fills a blue bar at height 100·n and a 40-point square at x 40·n, so every page
    // differs: page 2 has its bar at 200 and its square at 80.
    for (int page = 1; page <= pages; ++page)
        document += "0.2 0.4 0.8 setrgbcolor 72 " + QByteArray::number(100 * page) + " 300 60 rectfill " +
                    QByteArray::number(page * 40) + " 500 40 40 rectfill showpage\n";
    return document + "%%EOF\n";
}

// A document of `rendered` numbered pages with the header's page count
// `declared` (none when null), then `tail` (a trailer, a page cut short).
QByteArray CountedDocument(const QByteArray &declared, int rendered, const QByteArray &tail = {},
                           const QByteArray &body = {})
{
    QByteArray document = "%!PS-Adobe-3.0\n";
    // A null declared leaves out the %%Pages line. An empty but non-null one would write an empty
    // count.
    if (!declared.isNull())
        document += "%%Pages: " + declared + "\n";
    document += "%%EndComments\n/Helvetica findfont 40 scalefont setfont\n" + body;
    // Each rendered page gets a %%Page comment and shows its own number. With rendered 0 the
    // document draws no page, which the blank.ps case in reasonsUsersCanActOn relies on.
    for (int page = 1; page <= rendered; ++page)
        document += "%%Page: " + QByteArray::number(page) + " " + QByteArray::number(page) +
                    "\n72 600 moveto (page " + QByteArray::number(page) + ") show showpage\n";
    // tail follows the last complete page, so a trailer or a page without showpage ends the
    // document.
    return document + tail;
}

// Five pages of text and shapes, cut inside page `cut` (a transfer that
// stopped in the middle of a line), or whole with `cut` 0.
QByteArray FivePagesCutInside(int cut)
{
    QByteArray document =
        "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n/Helvetica findfont 40 scalefont setfont\n";
    for (int page = 1; page <= 5; ++page) {
        const QByteArray number = QByteArray::number(page);
        document += "%%Page: " + number + " " + number + "\n0.2 0.4 0.8 setrgbcolor 72 " +
                    QByteArray::number(100 + 40 * page) + " 300 60 rectfill\n0 setgray 72 600 moveto (page " +
                    number + " of five, a long line of text) show showpage\n";
    }
    // left keeps everything up to and including the ten bytes of "(page N of", so that string is
    // never closed. Pages before N are complete, which is why a plain Ghostscript run gives cut −
    // 1 pages: cut 3 keeps pages 1 and 2.
    return cut == 0 ? document
                    : document.left(document.indexOf("(page " + QByteArray::number(cut) + " of") + 10);
}

using Result = ProgramResult;

// The real program in a scratch folder, with a system settings folder of
// its own and the test's isolated user folders.
struct Scratch {
    // QTemporaryDir removes the folder and everything in it when the Scratch goes out of scope.
    QTemporaryDir dir;
    QString in = dir.filePath(QStringLiteral("in"));
    QString out = dir.filePath(QStringLiteral("out"));
    // The system settings folder, handed to the program through PELVORIN_SYSCONFDIR. Tests put
    // pelvorin/garrowyn.conf under it.
    QString sysconf = dir.filePath(QStringLiteral("etc"));
    // Extra NAME=value entries, applied after the inherited environment so they override it.
    QStringList environment;

    Scratch()
    {
        for (const QString &folder : {in, out, sysconf + QStringLiteral("/pelvorin")})
            QDir().mkpath(folder);
        // The user's converter file lies outside the scratch folder, so it is removed both on
        // creation and on destruction, keeping one test's file from reaching the next.
        QFile::remove(UserConverterSettingsFile());
    }
    ~Scratch() { QFile::remove(UserConverterSettingsFile()); }
    QString input(const QString &name, const QByteArray &content)
    {
        const QString path = in + QLatin1Char('/') + name;
        WriteTestFile(path, content);
        return path;
    }
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without DISPLAY the program runs with no display to connect to.
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("PELVORIN_SYSCONFDIR"), sysconf);
        // TEMP points at the scratch folder for the program's run.
        env.insert(QStringLiteral("TEMP"), dir.path());
        // section splits at the first '=': "A=b=c" gives the name A and the value b=c.
        for (const QString &entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        return env;
    }
    // Every run is a --convert run with --jobs 2 ahead of the test's arguments, a limit of 120000
    // ms, and optional standard input.
    Result run(const QStringList &arguments, const QByteArray &input = {}) const
    {
        return RunToEnd(
            QStringLiteral(PELVORIN_PROGRAM),
            QStringList{QStringLiteral("--convert"), QStringLiteral("--jobs"), QStringLiteral("2")} +
                arguments,
            programEnvironment(), 120000, input);
    }
    // The benchmark driver, which runs the window's conversion without a window.
    Result runBenchmark(const QString &outputFolder, const QStringList &files) const
    {
        // The ps folder beside the program binary is the first argument, a ps folder in the
        // scratch folder the second, then the output folder and the files.
        const QString psFolder = QFileInfo(QStringLiteral(PELVORIN_PROGRAM)).path() + QStringLiteral("/ps");
        return RunToEnd(QStringLiteral(PELVORIN_BENCH_CONVERT),
                        QStringList{psFolder, dir.filePath(QStringLiteral("ps")), outputFolder} + files,
                        programEnvironment(), 120000);
    }
    // Path of a result under the output folder.
    QString tif(const QString &name) const { return out + QLatin1Char('/') + name; }
};

} // namespace

class TestOutputChoices : public QObject {
    Q_OBJECT

private slots:
    // A document that renders fewer pages than its own comments declare (cut
    // short where Ghostscript stops without an error) is converted with a
    // warning and counted, or fails with --strict-pages. More pages than
    // declared, no count, and the counts of figures embedded in it say nothing.
    void fewerPagesThanDeclared_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("rendered");
        QTest::addColumn<int>("declared"); // 0: nothing to say
        QTest::addColumn<QString>("workers");
        // A fifth page that never reaches showpage. Ghostscript ends without an error, so only
        // four pages come out.
        const QByteArray cutInPage = "%%Page: 5 5\n72 600 moveto (half a page) show\n";
        // An embedded EPS whose own %%Pages: 9 must not be taken as the document's count.
        const QByteArray figure = "%%BeginDocument: figure.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Pages: 9\n"
                                  "%%BoundingBox: 0 0 10 10\n%%EndComments\n0 0 10 10 rectfill\n%%EOF\n"
                                  "%%EndDocument\n";
        // Each entry gives a name, the document, the pages it renders and the count the warning
        // should name. "count at the end" declares (atend) and gives 9 in the trailer with 3
        // rendered, so the warning reads 9 pages, 3 rendered. "more pages than declared" renders 5
        // of 2 and expects no warning.
        const QList<std::tuple<const char *, QByteArray, int, int>> documents = {
            {"declares 50, cut inside page 5", CountedDocument("50", 4, cutInPage), 4, 50},
            {"count at the end", CountedDocument("(atend)", 3, "%%Trailer\n%%Pages: 9\n%%EOF\n"), 3, 9},
            {"no count", CountedDocument({}, 4, cutInPage), 4, 0},
            {"more pages than declared", CountedDocument("2", 5), 5, 0},
            {"a figure's count, the document's at the end missing",
             CountedDocument("(atend)", 3, "%%Trailer\n%%EOF\n", figure), 3, 0},
            {"a figure's count inside a document without one", CountedDocument({}, 3, {}, figure), 3, 0},
        };
        // Every document runs with 1 and with 3 page workers, giving 12 rows.
        for (const auto &[name, document, rendered, declared] : documents)
            for (const char *workers : {"1", "3"})
                QTest::addRow("%s, %s workers", name, workers)
                    << document << rendered << declared << QString::fromLatin1(workers);
    }

    void fewerPagesThanDeclared()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, rendered);
        QFETCH(int, declared);
        QFETCH(QString, workers);
        Scratch scratch;
        scratch.environment << QStringLiteral("PELVORIN_PAGE_WORKERS=") + workers;
        const QString source = scratch.input(QStringLiteral("report.ps"), document);
        const QStringList options = {QStringLiteral("--resolution"), QStringLiteral("40"),
                                     QStringLiteral("-o"), scratch.out, source};
        // Without --strict-pages every case converts with status 0 and keeps all rendered pages.
        const Result result = scratch.run(options);
        QCOMPARE(result.status, 0);
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("report.tif"))).pages, rendered);
        const QString warning = QStringLiteral("warning: %1 declares %2 pages, %3 were rendered\n")
                                    .arg(source)
                                    .arg(declared)
                                    .arg(rendered);
        // The warning and the summary's count of documents with fewer pages than declared appear
        // only when declared > 0. Otherwise no warning of any kind may appear.
        QCOMPARE(result.err.contains(warning), declared > 0);
        QCOMPARE(result.err.contains(QLatin1String("1 with fewer pages than declared")), declared > 0);
        QVERIFY2(declared > 0 || !result.err.contains(QLatin1String("warning")), qPrintable(result.err));

        // The earlier TIFF is removed, so the strict run's result, or its absence, is its own.
        QVERIFY(QFile::remove(scratch.tif(QStringLiteral("report.tif"))));
        const Result strict = scratch.run(QStringList{QStringLiteral("--strict-pages")} + options);
        // With --strict-pages, a shortfall gives status 1 and no TIFF. Other cases convert as
        // before.
        QCOMPARE(strict.status, declared > 0 ? 1 : 0);
        QCOMPARE(QFileInfo::exists(scratch.tif(QStringLiteral("report.tif"))), declared == 0);
        if (declared > 0)
            QVERIFY2(
                strict.err.contains(QStringLiteral("failed %1: report.ps declares %2 pages, %3 were rendered")
                                        .arg(source)
                                        .arg(declared)
                                        .arg(rendered)),
                qPrintable(strict.err));
    }

    // With --keep-partial, a document cut inside a page keeps the pages that
    // one plain Ghostscript run completes before the error, pixel for pixel,
    // under a name of its own, whatever the page workers and the fork server;
    // it still fails, with the count in its reason.
    void partialResultsKeepTheCompletePages_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("workers");
        QTest::addColumn<bool>("forkServer");
        // 3 cuts × 4 worker counts × 2 server modes make 24 rows.
        for (const int cut : {1, 3, 5})
            for (const char *workers : {"1", "2", "3", "4"})
                for (const bool server : {false, true})
                    QTest::addRow("cut in page %d, %s workers, %s", cut, workers, server ? "served" : "fresh")
                        << cut << QString::fromLatin1(workers) << server;
    }

    void partialResultsKeepTheCompletePages()
    {
        QFETCH(int, cut);
        QFETCH(QString, workers);
        QFETCH(bool, forkServer);
        Scratch scratch;
        scratch.environment << QStringLiteral("PELVORIN_PAGE_WORKERS=") + workers;
        const QString source = scratch.input(QStringLiteral("report.ps"), FivePagesCutInside(cut));
        const QString plain = scratch.dir.filePath(QStringLiteral("plain.tif"));
        QProcess gs;
        // The reference is one plain Ghostscript run over the cut document with the same drawing
        // options, which keeps the pages completed before the syntax error.
        gs.start(QStringLiteral("gs"),
                 {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiff24nc", "-r40", "-sCompression=lzw",
                  "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-dEPSCrop", "-dMaxStripSize=65536",
                  "-sOutputFile=" + plain, source});
        QVERIFY(gs.waitForFinished(60000));
        const Tags expected = ReadTags(plain);
        // For cut 1 the reference has no page at all.
        QCOMPARE(expected.pages, cut - 1);

        QStringList options = {QStringLiteral("--keep-partial"),
                               QStringLiteral("--resolution"),
                               QStringLiteral("40"),
                               QStringLiteral("-o"),
                               scratch.out,
                               source};
        // Rows marked fresh run with --no-fork-server.
        if (!forkServer)
            options.prepend(QStringLiteral("--no-fork-server"));
        const Result result = scratch.run(options);
        // The document still fails with status 1 and never gets report.tif. report.partial.tif
        // exists only when at least one page was complete, that is, when cut > 1.
        QCOMPARE(result.status, 1);
        QVERIFY(!QFileInfo::exists(scratch.tif(QStringLiteral("report.tif"))));
        const QString partial = scratch.tif(QStringLiteral("report.partial.tif"));
        QCOMPARE(QFileInfo::exists(partial), cut > 1);
        const QString failed = QStringLiteral("failed %1: Error: /syntaxerror").arg(source);
        QVERIFY2(result.err.contains(failed), qPrintable(result.err));
        // The "(N pages kept in report.partial.tif)" text is expected only for cut > 2. For cut 2,
        // with one kept page, the test wants this plural text absent.
        QCOMPARE(result.err.contains(QStringLiteral("(%1 pages kept in report.partial.tif)\n").arg(cut - 1)),
                 cut > 2);
        if (cut > 1) {
            // The kept pages must match the reference pixel for pixel.
            QVERIFY(ReadTags(partial).pixels == expected.pixels);
            // A partial result records its input as a whole one does.
            const QList<TiffTexts> pages = ReadTiffTexts(partial);
            // pageNumber is 0-based, so the last kept page of cut 4 records 2.
            QCOMPARE(pages.size(), cut - 1);
            QCOMPARE(pages.last().documentName, QStringLiteral("report.ps"));
            QCOMPARE(pages.last().pageNumber, cut - 2);
        }
    }

    // A later complete conversion removes the partial result; without the
    // option a failed document leaves nothing, as before.
    void partialResultsGoWhenTheDocumentConverts()
    {
        Scratch scratch;
        // Cut inside page 4, so three pages are complete.
        const QString source = scratch.input(QStringLiteral("report.ps"), FivePagesCutInside(4));
        const QStringList options = {QStringLiteral("--resolution"), QStringLiteral("40"),
                                     QStringLiteral("-o"), scratch.out, source};
        // Without --keep-partial, the failure leaves the output folder empty and its message
        // mentions nothing kept.
        const Result without = scratch.run(options);
        QCOMPARE(without.status, 1);
        QVERIFY(QDir(scratch.out).isEmpty());
        QVERIFY2(!without.err.contains(QLatin1String("kept in")), qPrintable(without.err));

        QCOMPARE(scratch.run(QStringList{QStringLiteral("--keep-partial")} + options).status, 1);
        // With the option, the three complete pages are kept.
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("report.partial.tif"))).pages, 3);
        // Once the source is whole again, a successful run writes report.tif and removes the
        // partial result.
        QVERIFY(WriteTestFile(source, FivePagesCutInside(0)));
        QCOMPARE(scratch.run(QStringList{QStringLiteral("--keep-partial")} + options).status, 0);
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("report.tif"))).pages, 5);
        QVERIFY(!QFileInfo::exists(scratch.tif(QStringLiteral("report.partial.tif"))));

        // The window's setting asks for the same; with page files, the
        // complete pages are page files of their own.
        SettingsStore().SaveSetting(Setting::KeepPartialResults, QStringLiteral("True"));
        // The setting is written to the window's settings store, which the command-line run also
        // reads. The scope guard resets it to False on every exit, including a failed check that
        // returns early.
        const auto reset = qScopeGuard(
            [] { SettingsStore().SaveSetting(Setting::KeepPartialResults, QStringLiteral("False")); });
        // Cut inside page 3 gives two complete pages, each in a page file of its own.
        QVERIFY(WriteTestFile(source, FivePagesCutInside(3)));
        QCOMPARE(scratch.run(QStringList{QStringLiteral("--page-files")} + options).status, 1);
        QCOMPARE(QDir(scratch.out).entryList({QStringLiteral("report.partial-*.tif")}),
                 QStringList(
                     {QStringLiteral("report.partial-0001.tif"), QStringLiteral("report.partial-0002.tif")}));
        QVERIFY(WriteTestFile(source, FivePagesCutInside(0)));
        QCOMPARE(scratch.run(QStringList{QStringLiteral("--page-files")} + options).status, 0);
        // The complete conversion removes every report.partial file.
        QCOMPARE(QDir(scratch.out).entryList({QStringLiteral("report.partial*")}), QStringList());
    }

    // A partial result never takes the place of a TIFF that records another
    // input (x.partial.tif is also the whole result of x.partial.ps), and a
    // later complete conversion never removes it: the failure says so.
    void aPartialResultKeepsAnotherInputsTiff()
    {
        Scratch scratch;
        // x.partial.ps converts to x.partial.tif, the same name that the partial result of x.ps
        // would take.
        const QString other = scratch.input(QStringLiteral("x.partial.ps"), ShapesDocument(1));
        const QString source = scratch.input(QStringLiteral("x.ps"), FivePagesCutInside(4));
        const QStringList options = {QStringLiteral("--keep-partial"), QStringLiteral("--resolution"),
                                     QStringLiteral("40"), QStringLiteral("-o"), scratch.out};
        const QString held = scratch.tif(QStringLiteral("x.partial.tif"));
        QCOMPARE(scratch.run(options + QStringList{other}).status, 0);
        // The bytes are kept so the test can check that neither later run touches the file.
        const QByteArray before = ReadTestFile(held);
        const Result failed = scratch.run(options + QStringList{source});
        QCOMPARE(failed.status, 1);
        // The failure says why the complete pages were not kept and names the other input.
        QVERIFY2(failed.err.contains(QStringLiteral("(its complete pages are not kept: %1 holds the TIFF of "
                                                    "another input, x.partial.ps)")
                                         .arg(held)),
                 qPrintable(failed.err));
        QCOMPARE(ReadTestFile(held), before);
        QVERIFY(WriteTestFile(source, FivePagesCutInside(0)));
        // The later complete conversion of x.ps leaves x.partial.tif as it was.
        QCOMPARE(scratch.run(options + QStringList{source}).status, 0);
        QCOMPARE(ReadTestFile(held), before);
    }

    // A page set is one input's: a later input's set replaces the whole
    // earlier set (or --no-clobber keeps it whole), in one run or the next,
    // and the note names the set. Switching page files on or off leaves only
    // the new form of an input's result.
    void aPageSetIsReplacedWhole()
    {
        Scratch scratch;
        // a/plot.ps has 3 pages and b/plot.ps has 1, and both give page files named plot-NNNN.tif.
        const QString first = scratch.input(QStringLiteral("a/plot.ps"), ShapesDocument(3));
        const QString second = scratch.input(QStringLiteral("b/plot.ps"), ShapesDocument(1));
        const QStringList options = {QStringLiteral("--page-files"), QStringLiteral("--resolution"),
                                     QStringLiteral("40"), QStringLiteral("-o"), scratch.out};
        const QStringList onlyPageOne = {QStringLiteral("plot-0001.tif")};
        const auto files = [&] { return QDir(scratch.out).entryList(QDir::Files, QDir::Name); };
        // In one run b's set replaces a's whole set, so only plot-0001.tif is left and the status
        // is 1.
        Result result = scratch.run(options + QStringList{first, second});
        QCOMPARE(result.status, 1);
        QCOMPARE(files(), onlyPageOne);
        // The note names the whole set by its pattern, plot-*.tif.
        const QString set = scratch.tif(QStringLiteral("plot-*.tif"));
        QVERIFY2(result.err.contains(
                     QStringLiteral("note: %1 was written by %2, then %3").arg(set, first, second)),
                 qPrintable(result.err));

        // Converting a again replaces b's set from the earlier run: 3 files and status 1.
        QCOMPARE(scratch.run(options + QStringList{first}).status, 1);
        QCOMPARE(files().size(), 3);
        // --no-clobber keeps a's three files but still reports with status 1.
        result = scratch.run(options + QStringList{QStringLiteral("--no-clobber"), second});
        QCOMPARE(result.status, 1);
        QCOMPARE(files().size(), 3);
        // Without --no-clobber, b's one-page set replaces a's three files, and the note says the
        // set came from an earlier run.
        result = scratch.run(options + QStringList{second});
        QCOMPARE(result.status, 1);
        QCOMPARE(files(), onlyPageOne);
        QVERIFY2(result.err.contains(
                     QStringLiteral("note: %1 held the TIFF of plot.ps from an earlier run").arg(set)),
                 qPrintable(result.err));

        // options.mid(1) drops --page-files, the first entry, so b becomes plot.tif and its own
        // page file is removed. Switching back removes plot.tif again.
        QCOMPARE(scratch.run(options.mid(1) + QStringList{second}).status, 0);
        QCOMPARE(files(), QStringList{QStringLiteral("plot.tif")});
        QCOMPARE(scratch.run(options + QStringList{second}).status, 0);
        QCOMPARE(files(), onlyPageOne);
    }

    void settingsLayersOverrideKeyByKey()
    {
        Scratch scratch;
        const QString source = scratch.input(QStringLiteral("a.ps"), ShapesDocument(1));
        // The system's file sets two keys, the user's one of them again, an option the other.
        QVERIFY(WriteTestFile(scratch.sysconf + QStringLiteral("/pelvorin/garrowyn.conf"),
                              "# for everybody\nresolution=150\ndevice=tiff48nc\n"));
        // The user's file sets device to tiffgray over the system file's tiff48nc, and the system
        // file's resolution stays.
        QVERIFY(WriteTestFile(UserConverterSettingsFile(), "device=tiffgray\n"));
        QCOMPARE(scratch.run({QStringLiteral("-o"), scratch.out, source}).status, 0);
        Tags tags = ReadTags(scratch.tif(QStringLiteral("a.tif")));
        // Resolution 150 comes from the system file, and one 8-bit sample from the user's device.
        QCOMPARE(tags.resolution, 150.f);
        QCOMPARE(tags.samplesPerPixel, uint16_t(1));
        QCOMPARE(tags.bitsPerSample, uint16_t(8));

        // --resolution 72 overrides the system file's 150 while the user's device stays.
        QCOMPARE(scratch
                     .run({QStringLiteral("-o"), scratch.out, QStringLiteral("--resolution"),
                           QStringLiteral("72"), source})
                     .status,
                 0);
        tags = ReadTags(scratch.tif(QStringLiteral("a.tif")));
        QCOMPARE(tags.resolution, 72.f);
        QCOMPARE(tags.samplesPerPixel, uint16_t(1));
    }

    // Every page of every result says which input made it and from what
    // content, in tags libtiff reads; the pixels stay those of one gs run.
    void everyPageRecordsItsInput()
    {
        Scratch scratch;
        const QString source = scratch.input(QStringLiteral("three.ps"), ShapesDocument(3));
        const QStringList low = {QStringLiteral("--resolution"), QStringLiteral("40")};
        QCOMPARE(scratch.run(low + QStringList{QStringLiteral("-o"), scratch.out, source}).status, 0);
        // Both hashes are SHA-256 in hex: one of the path string as given, the other of the file's
        // bytes.
        const QByteArray path = QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex();
        const QByteArray content =
            QCryptographicHash::hash(ReadTestFile(source), QCryptographicHash::Sha256).toHex();
        // The description names the run's choices in a fixed order. Here they are the defaults,
        // tiff24nc and lzw, with 40 dpi from the options.
        const QString description =
            QStringLiteral("Pelvorin source: path-sha256=%1 content-sha256=%2 choices=device:tiff24nc,"
                           "compression:lzw,resolution:40,page-files:no,strict-pages:no")
                .arg(path, content);
        const QList<TiffTexts> pages = ReadTiffTexts(scratch.tif(QStringLiteral("three.tif")));
        QCOMPARE(pages.size(), 3);
        for (int page = 0; page < 3; ++page) {
            QCOMPARE(pages[page].documentName, QStringLiteral("three.ps"));
            QCOMPARE(pages[page].description, description);
            QVERIFY(pages[page].software.startsWith(QStringLiteral("Pelvorin ")));
            QVERIFY(pages[page].software.contains(QStringLiteral("Ghostscript")));
            // pageNumber is 0-based, and pageTotal is the page count of the whole document.
            QCOMPARE(pages[page].pageNumber, page);
            QCOMPARE(pages[page].pageTotal, 3);
        }
        // The pixels of a plain Ghostscript run with the converter's drawing options.
        const QString plain = scratch.dir.filePath(QStringLiteral("plain.tif"));
        // The same drawing options as the reference in partialResultsKeepTheCompletePages, run
        // without the program's environment changes.
        QCOMPARE(RunToEnd(QStringLiteral("gs"),
                          {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                           QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=tiff24nc"),
                           QStringLiteral("-r40"), QStringLiteral("-sCompression=lzw"),
                           QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-dGraphicsAlphaBits=4"),
                           QStringLiteral("-dEPSCrop"), QStringLiteral("-dMaxStripSize=65536"),
                           QStringLiteral("-sOutputFile=") + plain, source},
                          QProcessEnvironment::systemEnvironment(), 60000)
                     .status,
                 0);
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("three.tif"))).pixels, ReadTags(plain).pixels);

        // Page files: page n of N in each.
        QCOMPARE(scratch
                     .run(low + QStringList{QStringLiteral("--page-files"), QStringLiteral("-o"), scratch.out,
                                            source})
                     .status,
                 0);
        // Page files three-0001 to three-0003. Each records page-files:yes, its own 0-based page
        // number and the total 3.
        for (int page = 1; page <= 3; ++page) {
            const QList<TiffTexts> file =
                ReadTiffTexts(scratch.tif(QStringLiteral("three-000%1.tif").arg(page)));
            QCOMPARE(file.size(), 1);
            QCOMPARE(file[0].description,
                     QString(description)
                         .replace(QStringLiteral("page-files:no"), QStringLiteral("page-files:yes")));
            QCOMPARE(file[0].pageNumber, page - 1);
            QCOMPARE(file[0].pageTotal, 3);
        }
    }

    // Across runs as within one: a TIFF from another input of the same name
    // is replaced with a note and status 1, or kept with --no-clobber; it is
    // never "up to date" for the other input. One no conversion made is
    // replaced and counted.
    void aTiffOfAnotherInputIsNeverReplacedInSilence()
    {
        Scratch scratch;
        const QString first = scratch.input(QStringLiteral("a/dup.ps"), ShapesDocument(1));
        const QString second = scratch.input(QStringLiteral("b/dup.ps"), ShapesDocument(2));
        const QString tif = scratch.tif(QStringLiteral("dup.tif"));
        const QStringList options = {QStringLiteral("--resolution"), QStringLiteral("40"),
                                     QStringLiteral("-o"), scratch.out};
        // The TIFF counts as made from source when its first page's description holds the hash of
        // source's path. value(0) gives an empty entry when the file has no page, so that case is
        // false.
        const auto madeFrom = [&](const QString &source) {
            return ReadTiffTexts(tif).value(0).description.contains(QString::fromLatin1(
                QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex()));
        };
        // In one run the pair is a result written twice, and said so once.
        Result result = scratch.run(options + QStringList{first, second});
        // In one run the two inputs write the same dup.tif, with status 1 and one note naming both
        // in order, and without the earlier-run wording.
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("was written by %1, then %2").arg(first, second)),
                 qPrintable(result.err));
        QVERIFY2(!result.err.contains(QStringLiteral("from an earlier run")), qPrintable(result.err));
        // Removed so the runs below start from no TIFF.
        QVERIFY(QFile::remove(tif));
        // first converts alone with status 0. second then replaces that TIFF with status 1 and a
        // note about the earlier run.
        QCOMPARE(scratch.run(options + QStringList{first}).status, 0);
        result = scratch.run(options + QStringList{second});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(
                     QStringLiteral("note: %1 held the TIFF of dup.ps from an earlier run").arg(tif)),
                 qPrintable(result.err));
        QVERIFY(madeFrom(second));

        // --no-clobber keeps second's TIFF for first's conversion and still gives status 1.
        result = scratch.run(options + QStringList{QStringLiteral("--no-clobber"), first});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("is kept (--no-clobber)")), qPrintable(result.err));
        QVERIFY(madeFrom(second));

        // Resuming the first input: the TIFF there is the second's, not its result.
        result = scratch.run(options + QStringList{QStringLiteral("--skip-existing"), first});
        // With --skip-existing the TIFF holds second's path hash, so first is converted again, and
        // the status is 1 because another input's TIFF was replaced.
        QCOMPARE(result.status, 1);
        QVERIFY(!result.err.contains(QStringLiteral("up to date")));
        QVERIFY(madeFrom(first));
        // Now the TIFF is first's own, so the resume finds it up to date with status 0.
        result = scratch.run(options + QStringList{QStringLiteral("--skip-existing"), first});
        QCOMPARE(result.status, 0);
        QVERIFY2(result.err.contains(QStringLiteral("1 up to date")), qPrintable(result.err));
        // New content is not up to date, whatever the clocks say.
        QVERIFY(WriteTestFile(first, ShapesDocument(2)));
        // The content changes to two pages and the modification time is set 30 days back. The file
        // is still converted, and the TIFF now has 2 pages.
        QFile backdated(first);
        QVERIFY(backdated.open(QIODevice::ReadWrite));
        QVERIFY(backdated.setFileTime(QDateTime::currentDateTime().addDays(-30),
                                      QFileDevice::FileModificationTime));
        backdated.close();
        result = scratch.run(options + QStringList{QStringLiteral("--skip-existing"), first});
        QCOMPARE(result.status, 0);
        QVERIFY(result.err.contains(QStringLiteral("1 converted")));
        QCOMPARE(ReadTiffTexts(tif).size(), 2);

        // Another tool's TIFF: replaced as before, and counted.
        const QString third = scratch.input(QStringLiteral("other.ps"), ShapesDocument(1));
        // Three bytes with none of the texts this program records, so the run treats the file as a
        // TIFF without provenance and counts it.
        QVERIFY(WriteTestFile(scratch.tif(QStringLiteral("other.tif")), "II*"));
        result = scratch.run(options + QStringList{third});
        QCOMPARE(result.status, 0);
        QVERIFY2(result.err.contains(QStringLiteral("1 replaced a TIFF without provenance")),
                 qPrintable(result.err));
    }

    // A page set that lost a page (a run stopped while it delivered them) is
    // not up to date: resuming makes it whole again.
    void anIncompletePageSetIsNotUpToDate()
    {
        Scratch scratch;
        const QString source = scratch.input(QStringLiteral("fax.ps"), ShapesDocument(3));
        const QStringList options = {QStringLiteral("--resolution"),
                                     QStringLiteral("40"),
                                     QStringLiteral("--page-files"),
                                     QStringLiteral("--skip-existing"),
                                     QStringLiteral("-o"),
                                     scratch.out,
                                     source};
        // A second run finds all three page files up to date.
        QCOMPARE(scratch.run(options).status, 0);
        QVERIFY(scratch.run(options).err.contains(QStringLiteral("1 up to date")));
        // Removing fax-0002.tif leaves the set incomplete, so the resume converts again and the
        // restored file records the 0-based page 1.
        QVERIFY(QFile::remove(scratch.tif(QStringLiteral("fax-0002.tif"))));
        const Result resumed = scratch.run(options);
        QCOMPARE(resumed.status, 0);
        QVERIFY2(resumed.err.contains(QStringLiteral("1 converted")), qPrintable(resumed.err));
        QCOMPARE(ReadTiffTexts(scratch.tif(QStringLiteral("fax-0002.tif"))).value(0).pageNumber, 1);
    }

    // A result in fewer page files than the last leaves none of its own older
    // pages behind, and no page of another input's is touched.
    void aShorterPageSetLeavesNoStalePage()
    {
        Scratch scratch;
        const QString fax = scratch.input(QStringLiteral("fax.ps"), ShapesDocument(2));
        const QString other = scratch.input(QStringLiteral("other/fax.ps"), ShapesDocument(3));
        const QStringList options = {QStringLiteral("--resolution"), QStringLiteral("40"),
                                     QStringLiteral("--page-files"), QStringLiteral("-o")};
        const QString elsewhere = scratch.dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // other/fax.ps is converted into a separate folder, and its third page file is copied into
        // out, so out holds a fax-0003.tif that records another input.
        QCOMPARE(scratch.run(options + QStringList{elsewhere, other}).status, 0);
        QVERIFY(QFile::copy(elsewhere + QStringLiteral("/fax-0003.tif"),
                            scratch.tif(QStringLiteral("fax-0003.tif"))));
        // fax.ps with 2 pages, then with 1: its own fax-0002.tif must go, while the other input's
        // fax-0003.tif stays.
        QCOMPARE(scratch.run(options + QStringList{scratch.out, fax}).status, 0);
        QVERIFY(WriteTestFile(fax, ShapesDocument(1)));
        QCOMPARE(scratch.run(options + QStringList{scratch.out, fax}).status, 0);
        QCOMPARE(QDir(scratch.out).entryList({QStringLiteral("fax-*")}),
                 QStringList({QStringLiteral("fax-0001.tif"), QStringLiteral("fax-0003.tif")}));
        // The remaining page records a total of 1.
        QCOMPARE(ReadTiffTexts(scratch.tif(QStringLiteral("fax-0001.tif"))).value(0).pageTotal, 1);
    }

    // A number the settings accept reaches the converter in a form it accepts too.
    void numbersReachTheConverterAsItReadsThem()
    {
        Scratch scratch;
        const QString source = scratch.input(QStringLiteral("a.ps"), ShapesDocument(2));
        // Leading zeros: 072 must reach the converter as 72 and 02 as 2.
        QVERIFY(WriteTestFile(UserConverterSettingsFile(), "resolution=072\npage_workers=02\n"));
        const Result result = scratch.run({QStringLiteral("-o"), scratch.out, source});
        QCOMPARE(result.status, 0);
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("a.tif"))).resolution, 72.f);
    }

    // What a benchmark measures is what users run: the same settings layers
    // reach the converter through the window's run as through the command line.
    void theBenchmarkConvertsAsTheProgramDoes()
    {
        Scratch scratch;
        const QString source = scratch.input(QStringLiteral("a.ps"), ShapesDocument(1));
        // The same layers as in settingsLayersOverrideKeyByKey: resolution from the system file,
        // device from the user's.
        QVERIFY(
            WriteTestFile(scratch.sysconf + QStringLiteral("/pelvorin/garrowyn.conf"), "resolution=150\n"));
        QVERIFY(WriteTestFile(UserConverterSettingsFile(), "device=tiffgray\n"));
        const QString benchOut = scratch.dir.filePath(QStringLiteral("bench"));
        QVERIFY(QDir().mkpath(benchOut));
        // The benchmark writes into its own folder, so the two results sit side by side.
        QCOMPARE(scratch.runBenchmark(benchOut, {source}).status, 0);
        QCOMPARE(scratch.run({QStringLiteral("-o"), scratch.out, source}).status, 0);
        const Tags program = ReadTags(scratch.tif(QStringLiteral("a.tif")));
        const Tags benchmark = ReadTags(benchOut + QStringLiteral("/a.tif"));
        QCOMPARE(program.resolution, 150.f);
        QCOMPARE(program.samplesPerPixel, uint16_t(1));
        // Both paths must give the same tags and the same pixels.
        QCOMPARE(benchmark.resolution, program.resolution);
        QCOMPARE(benchmark.samplesPerPixel, program.samplesPerPixel);
        QCOMPARE(benchmark.pixels, program.pixels);
    }

    void refusedSettingsStopTheRunBeforeAnyFile_data()
    {
        QTest::addColumn<QByteArray>("userFile");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        // USER stands for the user file's path and is replaced before the comparison.
        QTest::newRow("user file") << QByteArray("compression=deflate\n") << QStringList()
                                   << "compression=deflate in USER is not accepted; compression takes lzw, "
                                      "pack, none, g4, g3, crle";
        QTest::newRow("unknown key") << QByteArray("dpi=300\n") << QStringList()
                                     << "dpi in USER is no setting; the settings are resolution, device, "
                                        "compression, page_workers, page_files";
        QTest::newRow("option") << QByteArray() << QStringList{"--resolution", "0"}
                                << "resolution=0 in --resolution is not accepted; resolution takes a whole "
                                   "number of dots per inch from 1 to 9600";
        // g4 with the default colour device tiff24nc.
        QTest::newRow("g4 in colour")
            << QByteArray() << QStringList{"--compression", "g4"}
            << "compression=g4 in --compression needs black and white "
               "(device=tiffg4, --colour mono); device=tiff24nc takes lzw, pack, none";
        QTest::newRow("colour mode") << QByteArray() << QStringList{"--colour", "sepia"}
                                     << "--colour takes colour, grey, mono or cmyk, not sepia";
    }

    void refusedSettingsStopTheRunBeforeAnyFile()
    {
        QFETCH(QByteArray, userFile);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        Scratch scratch;
        // An empty userFile means no user file is written.
        if (!userFile.isEmpty())
            QVERIFY(WriteTestFile(UserConverterSettingsFile(), userFile));
        const QString source = scratch.input(QStringLiteral("a.ps"), ShapesDocument(1));
        const Result result = scratch.run(QStringList{QStringLiteral("-o"), scratch.out, source} + options);
        // Status 2, and the first line of standard error is the message with a pelvorin: prefix.
        QCOMPARE(result.status, 2);
        QCOMPARE(result.err.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("pelvorin: ") +
                     QString(message).replace(QStringLiteral("USER"), UserConverterSettingsFile()));
        // The run stops before any file, so the output folder stays empty.
        QVERIFY(QDir(scratch.out).isEmpty());
    }

    void optionsGiveTheTagsTheySay_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("photometric");
        QTest::addColumn<int>("compression");
        QTest::addColumn<float>("resolution");
        // The defaults: 8-bit RGB, LZW, 300 dpi.
        QTest::newRow("default") << QStringList() << 8 << 3 << PHOTOMETRIC_RGB << COMPRESSION_LZW << 300.f;
        QTest::newRow("colour, 200 dpi") << QStringList{"--colour", "colour", "--resolution", "200"} << 8 << 3
                                         << PHOTOMETRIC_RGB << COMPRESSION_LZW << 200.f;
        QTest::newRow("grey") << QStringList{"--colour", "grey"} << 8 << 1 << PHOTOMETRIC_MINISBLACK
                              << COMPRESSION_LZW << 300.f;
        // --color gray is the other spelling of --colour grey.
        QTest::newRow("gray, packed") << QStringList{"--color", "gray", "--compression", "pack"} << 8 << 1
                                      << PHOTOMETRIC_MINISBLACK << COMPRESSION_PACKBITS << 300.f;
        // mono gives 1-bit min-is-white, with G4 unless another compression is asked for.
        QTest::newRow("mono: fax G4") << QStringList{"--colour", "mono", "--resolution", "200"} << 1 << 1
                                      << PHOTOMETRIC_MINISWHITE << COMPRESSION_CCITTFAX4 << 200.f;
        QTest::newRow("mono, g3") << QStringList{"--colour", "mono", "--compression", "g3"} << 1 << 1
                                  << PHOTOMETRIC_MINISWHITE << COMPRESSION_CCITTFAX3 << 300.f;
        // cmyk gives four separated samples.
        QTest::newRow("cmyk, none") << QStringList{"--colour", "cmyk", "--compression", "none"} << 8 << 4
                                    << PHOTOMETRIC_SEPARATED << COMPRESSION_NONE << 300.f;
    }

    void optionsGiveTheTagsTheySay()
    {
        QFETCH(QStringList, options);
        QFETCH(int, bits);
        QFETCH(int, samples);
        QFETCH(int, photometric);
        QFETCH(int, compression);
        QFETCH(float, resolution);
        Scratch scratch;
        const QString source = scratch.input(QStringLiteral("a.ps"), ShapesDocument(1));
        QCOMPARE(scratch.run(QStringList{QStringLiteral("-o"), scratch.out, source} + options).status, 0);
        const Tags tags = ReadTags(scratch.tif(QStringLiteral("a.tif")));
        QCOMPARE(tags.pages, 1);
        QCOMPARE(int(tags.bitsPerSample), bits);
        QCOMPARE(int(tags.samplesPerPixel), samples);
        QCOMPARE(int(tags.photometric), photometric);
        QCOMPARE(int(tags.compression), compression);
        QCOMPARE(tags.resolution, resolution);
    }

    // One TIFF per page, named and counted as results; equal names collide
    // and are reported like any other result written twice.
    void pageFiles()
    {
        Scratch scratch;
        const QString three = scratch.input(QStringLiteral("three.ps"), ShapesDocument(3));
        // Three pages with --page-files give three files, numbered from 0001.
        const Result result = scratch.run({QStringLiteral("-o"), scratch.out, QStringLiteral("--page-files"),
                                           QStringLiteral("--resolution"), QStringLiteral("50"), three});
        QCOMPARE(result.status, 0);
        QCOMPARE(QDir(scratch.out).entryList(QDir::Files, QDir::Name),
                 (QStringList{"three-0001.tif", "three-0002.tif", "three-0003.tif"}));
        // A separate Scratch converts the same document into one TIFF for reference. Page n of the
        // page files must equal page n − 1 of it.
        const Tags whole = [&] {
            Scratch single;
            single.input(QStringLiteral("three.ps"), ShapesDocument(3));
            single.run({QStringLiteral("-o"), single.out, QStringLiteral("--resolution"),
                        QStringLiteral("50"), single.in + QStringLiteral("/three.ps")});
            return ReadTags(single.tif(QStringLiteral("three.tif")));
        }();
        QCOMPARE(whole.pages, 3);
        for (int page = 1; page <= 3; ++page) {
            const Tags pageTags = ReadTags(scratch.tif(QStringLiteral("three-000%1.tif").arg(page)));
            QCOMPARE(pageTags.pages, 1);
            QCOMPARE(pageTags.pixels.value(0), whole.pixels.value(page - 1));
        }
        // The conversion line names the first page file, then the page count.
        QVERIFY2(result.err.contains(QStringLiteral("converted %1 -> %2 ... (3 pages)")
                                         .arg(three, scratch.tif(QStringLiteral("three-0001.tif")))),
                 qPrintable(result.err));

        // a/x.ps and b/x.ps both give x-0001.tif and x-0002.tif, so they collide, with status 1
        // and a note naming the set x-*.tif.
        const QString first = scratch.input(QStringLiteral("a/x.ps"), ShapesDocument(2));
        const QString second = scratch.input(QStringLiteral("b/x.ps"), ShapesDocument(2));
        const Result collision =
            scratch.run({QStringLiteral("-o"), scratch.out, QStringLiteral("--page-files"),
                         QStringLiteral("--resolution"), QStringLiteral("50"), first, second});
        QCOMPARE(collision.status, 1);
        QVERIFY(collision.err.contains(QStringLiteral("note: %1 was written by %2, then %3")
                                           .arg(scratch.tif(QStringLiteral("x-*.tif")), first, second)));
    }

    // A document that draws a page and then fails is a failure in every mode:
    // one TIFF or page files, with the fork server and without, with and
    // without keeping partial results; no page of it counts as converted.
    void aFailedDocumentFailsInEveryMode_data()
    {
        QTest::addColumn<QStringList>("options");
        // 2 × 2 × 2 = 8 rows.
        for (const char *pageFiles : {"", "--page-files"})
            for (const char *server : {"", "--no-fork-server"})
                for (const char *partial : {"", "--keep-partial"}) {
                    QStringList options;
                    // Empty strings are dropped, so the first row has no option and is named
                    // defaults.
                    for (const char *option : {pageFiles, server, partial})
                        if (*option)
                            options.append(QLatin1String(option));
                    QTest::addRow("%s", options.isEmpty() ? "defaults" : qPrintable(options.join(u' ')))
                        << options;
                }
    }

    void aFailedDocumentFailsInEveryMode()
    {
        QFETCH(QStringList, options);
        Scratch scratch;
        // Draws one page with showpage, then fails on a stray closing brace.
        const QString source =
            scratch.input(QStringLiteral("bad.ps"), "%!PS\n0 0 100 100 rectfill showpage\n} bad syntax {\n");
        const Result result =
            scratch.run(options + QStringList{QStringLiteral("--resolution"), QStringLiteral("40"),
                                              QStringLiteral("-o"), scratch.out, source});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("failed %1: Error: /syntaxerror").arg(source)),
                 qPrintable(result.err));
        // No converted line, even for the page drawn before the error.
        QVERIFY2(!result.err.contains(QStringLiteral("converted ")), qPrintable(result.err));
        const QStringList left = QDir(scratch.out).entryList(QDir::Files);
        // Only with --keep-partial is anything left: the one drawn page as bad.partial.tif, or as
        // bad.partial-0001.tif with page files.
        QCOMPARE(left, options.contains(QStringLiteral("--keep-partial"))
                           ? QStringList{options.contains(QStringLiteral("--page-files"))
                                             ? QStringLiteral("bad.partial-0001.tif")
                                             : QStringLiteral("bad.partial.tif")}
                           : QStringList());
    }

    // A folder scan counts the files of other kinds it did not take, and never
    // takes a TIFF this program made, even when told to take every file.
    void scansCountWhatTheyLeaveOut()
    {
        Scratch scratch;
        for (const char *name : {"a.ps", "b.ps"})
            scratch.input(QLatin1String(name), ShapesDocument(1));
        for (const char *name : {"1.eps", "2.eps", "3.EPS", "4.eps", "old.ps.gz", "notes"})
            scratch.input(QLatin1String(name), "%!PS\n");
        // --beside-source writes each TIFF next to its input.
        Result result = scratch.run({QStringLiteral("--beside-source"), QStringLiteral("--resolution"),
                                     QStringLiteral("40"), scratch.in});
        QCOMPARE(result.status, 0);
        // 3.EPS counts under .eps with the others, making 4, and notes counts as having no
        // extension.
        QVERIFY2(
            result.err.contains(QStringLiteral(
                "6 files of other kinds not taken: (no extension) 1, .eps 4, .ps.gz 1; add them with -e\n")),
            qPrintable(result.err));
        // Every file, twice: the TIFFs beside the sources are results, not inputs.
        QVERIFY(QFile::remove(scratch.in + QStringLiteral("/notes")));
        // Only a.ps and b.ps are left.
        for (const char *name : {"1.eps", "2.eps", "3.EPS", "4.eps", "old.ps.gz"})
            QVERIFY(QFile::remove(scratch.in + QLatin1Char('/') + QLatin1String(name)));
        // With -e * the first run converts both, putting a.tif and b.tif into the same folder.
        QCOMPARE(scratch
                     .run({QStringLiteral("--beside-source"), QStringLiteral("-e"), QStringLiteral("*"),
                           QStringLiteral("--resolution"), QStringLiteral("40"), scratch.in})
                     .status,
                 0);
        // The second scan meets those two TIFFs and leaves them out instead of converting them.
        result = scratch.run({QStringLiteral("--beside-source"), QStringLiteral("-e"), QStringLiteral("*"),
                              QStringLiteral("--resolution"), QStringLiteral("40"), scratch.in});
        QCOMPARE(result.status, 0);
        QVERIFY2(
            result.err.contains(QStringLiteral("2 converted, 0 failed, 0 not done, 2 left out (TIFFs of this "
                                               "program)")),
            qPrintable(result.err));
    }

    // Equal names in different folders keep apart below the output folder.
    void keepTree()
    {
        Scratch scratch;
        // Two README.ps files in different folders would collide in a flat output folder.
        scratch.input(QStringLiteral("box 1/README.ps"), ShapesDocument(1));
        scratch.input(QStringLiteral("box 2/README.ps"), ShapesDocument(2));
        scratch.input(QStringLiteral("top.ps"), ShapesDocument(1));
        const Result result = scratch.run({QStringLiteral("-o"), scratch.out, QStringLiteral("--keep-tree"),
                                           QStringLiteral("--resolution"), QStringLiteral("50"), scratch.in});
        QCOMPARE(result.status, 0);
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("box 1/README.tif"))).pages, 1);
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("box 2/README.tif"))).pages, 2);
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("top.tif"))).pages, 1);
        // No flat README.tif is made at the top.
        QVERIFY(!QFile::exists(scratch.tif(QStringLiteral("README.tif"))));
    }

    // Paths from standard input keep their folders below --relative-to, so
    // common names do not meet; one outside it is skipped and named.
    void keepTreeForPathsFromStandardInput()
    {
        Scratch scratch;
        const QString first = scratch.input(QStringLiteral("box 1/index.ps"), ShapesDocument(1));
        const QString second = scratch.input(QStringLiteral("box 2/deeper/index.ps"), ShapesDocument(2));
        const QString outside = scratch.dir.filePath(QStringLiteral("index.ps"));
        QVERIFY(WriteTestFile(outside, ShapesDocument(1)));
        // The - argument takes paths from standard input, one per line; the third path lies
        // outside --relative-to.
        const Result result =
            scratch.run({QStringLiteral("-o"), scratch.out, QStringLiteral("--keep-tree"),
                         QStringLiteral("--relative-to"), scratch.in, QStringLiteral("--resolution"),
                         QStringLiteral("40"), QStringLiteral("-")},
                        (first + '\n' + second + '\n' + outside + '\n').toUtf8());
        // Status 1 because one path was skipped.
        QCOMPARE(result.status, 1);
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("box 1/index.tif"))).pages, 1);
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("box 2/deeper/index.tif"))).pages, 2);
        QVERIFY(!QFile::exists(scratch.tif(QStringLiteral("index.tif"))));
        QVERIFY2(result.err.contains(
                     QStringLiteral("skipped %1: outside %2 (--relative-to)").arg(outside, scratch.in)),
                 qPrintable(result.err));
        // --relative-to without --keep-tree ends with status 2.
        QCOMPARE(
            scratch
                .run({QStringLiteral("-o"), scratch.out, QStringLiteral("--relative-to"), scratch.in, first})
                .status,
            2);
    }

    // --report writes one JSON object a line for every input as it ends, and
    // a summary; a name with a line break in it comes back whole.
    void theReportAccountsForEveryInput()
    {
        Scratch scratch;
        // A line break inside the file name.
        const QString odd = scratch.input(QStringLiteral("two\nlines.ps"), ShapesDocument(2));
        const QString bad = scratch.input(QStringLiteral("bad.ps"), "%!PS\nnonsense-operator\n");
        scratch.input(QStringLiteral("figure.eps"), ShapesDocument(1));
        scratch.input(QStringLiteral("~lock.ps"), ShapesDocument(1));
        const QString ledger = scratch.dir.filePath(QStringLiteral("ledger.jsonl"));
        const QStringList arguments = {QStringLiteral("-o"),
                                       scratch.out,
                                       QStringLiteral("--resolution"),
                                       QStringLiteral("40"),
                                       QStringLiteral("--skip-existing"),
                                       QStringLiteral("--report"),
                                       ledger,
                                       scratch.in};
        // Parses the ledger line by line and skips empty lines. Any other line that is not a JSON
        // object makes the whole read return empty, which then fails the size check.
        const auto read = [&] {
            QList<QJsonObject> lines;
            for (const QByteArray &line : ReadTestFile(ledger).split('\n')) {
                QJsonParseError error;
                const QJsonDocument json = QJsonDocument::fromJson(line, &error);
                if (!line.isEmpty() && (error.error != QJsonParseError::NoError || !json.isObject()))
                    return QList<QJsonObject>();
                if (!line.isEmpty())
                    lines.append(json.object());
            }
            return lines;
        };
        // An input's last line is its last state: runs append to the ledger.
        const auto statusOf = [](const QList<QJsonObject> &lines, const QString &input) {
            // The last line for an input wins, because later runs append to the same ledger.
            QString status;
            for (const QJsonObject &line : lines)
                if (line.value(QStringLiteral("input")).toString() == input)
                    status = line.value(QStringLiteral("status")).toString();
            return status;
        };
        QCOMPARE(scratch.run(arguments).status, 1);
        QList<QJsonObject> lines = read();
        // Five lines: one for each of the four inputs, then the summary.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(statusOf(lines, odd), QStringLiteral("converted"));
        QCOMPARE(statusOf(lines, bad), QStringLiteral("failed"));
        QCOMPARE(statusOf(lines, scratch.in + QStringLiteral("/figure.eps")), QStringLiteral("left out"));
        QCOMPARE(statusOf(lines, scratch.in + QStringLiteral("/~lock.ps")), QStringLiteral("left out"));
        // mid(0, 4) takes the input lines, without the summary at the end.
        for (const QJsonObject &line : lines.mid(0, 4)) {
            if (line.value(QStringLiteral("input")).toString() == odd) {
                QCOMPARE(line.value(QStringLiteral("pages")).toInt(), 2);
                // The name with the line break comes back whole, because JSON escapes it.
                QCOMPARE(line.value(QStringLiteral("results")).toArray().first().toString(),
                         scratch.tif(QStringLiteral("two\nlines.tif")));
            }
            if (line.value(QStringLiteral("input")).toString() == bad)
                QVERIFY(
                    line.value(QStringLiteral("reason")).toString().startsWith(QStringLiteral("Error: ")));
        }
        const QJsonObject summary = lines.last().value(QStringLiteral("summary")).toObject();
        QCOMPARE(summary.value(QStringLiteral("converted")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("failed")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("left out")).toInt(), 2);
        QCOMPARE(summary.value(QStringLiteral("exit status")).toInt(), 1);

        // A second run appends five more lines, making 10. odd is now up to date and bad fails
        // again.
        QCOMPARE(scratch.run(arguments).status, 1);
        lines = read();
        QCOMPARE(lines.size(), 10);
        QCOMPARE(statusOf(lines, odd), QStringLiteral("up to date"));
        QCOMPARE(statusOf(lines, bad), QStringLiteral("failed"));
    }

    // Files that give no TIFF say why in words a user can act on, the same
    // with any number of page workers: an empty file, an image, a document
    // without a page, a document cut short (Ghostscript's own error line).
    void reasonsUsersCanActOn()
    {
        Scratch scratch;
        // scan.ps starts empty and is then replaced by a copy of a TIFF, so it is an image under a
        // .ps name.
        const QString image = scratch.input(QStringLiteral("scan.ps"), {});
        const QString tiffSource = scratch.input(QStringLiteral("t.ps"), ShapesDocument(1));
        QCOMPARE(scratch
                     .run({QStringLiteral("-o"), scratch.out, QStringLiteral("--resolution"),
                           QStringLiteral("20"), tiffSource})
                     .status,
                 0);
        QVERIFY(QFile::remove(tiffSource) && QFile::remove(image));
        QVERIFY(QFile::copy(scratch.tif(QStringLiteral("t.tif")), image));
        // Each input is mapped to the reason that must follow "failed <path>: ". The PNG input
        // holds only the PNG signature.
        const QMap<QString, QString> expected = {
            {scratch.input(QStringLiteral("empty.ps"), {}), QStringLiteral("the file is empty")},
            {image, QStringLiteral("not a PostScript or PDF document: it is a TIFF image")},
            {scratch.input(QStringLiteral("png.ps"), "\x89PNG\r\n\x1a\n"),
             QStringLiteral("not a PostScript or PDF document: it is a PNG image")},
            {scratch.input(QStringLiteral("blank.ps"), CountedDocument("6", 0)),
             QStringLiteral("the document drew no page")},
            {scratch.input(QStringLiteral("cut2.ps"), FivePagesCutInside(2)),
             QStringLiteral("Error: /syntaxerror in /----nostringval----")},
            {scratch.input(QStringLiteral("cut4.ps"), FivePagesCutInside(4)),
             QStringLiteral("Error: /syntaxerror in /----nostringval----")}};
        // The same reasons must come out for 1 to 4 page workers.
        for (const char *workers : {"1", "2", "3", "4"}) {
            // The environment list is replaced rather than extended, so each pass carries one
            // worker count.
            scratch.environment = {QStringLiteral("PELVORIN_PAGE_WORKERS=") + QLatin1String(workers)};
            const Result result =
                scratch.run(QStringList{QStringLiteral("-o"), scratch.out, QStringLiteral("--resolution"),
                                        QStringLiteral("20")} +
                            expected.keys());
            QCOMPARE(result.status, 1);
            for (auto reason = expected.cbegin(); reason != expected.cend(); ++reason)
                QVERIFY2(
                    result.err.contains(QStringLiteral("failed %1: %2\n").arg(reason.key(), reason.value())),
                    qPrintable(workers + QStringLiteral(" workers: ") + result.err));
        }
    }

    // After a stopped run, the next one converts only what has no TIFF yet
    // or has changed since.
    void skipExistingResumes()
    {
        Scratch scratch;
        for (const char *name : {"a.ps", "b.ps", "c.ps"})
            scratch.input(QLatin1String(name), ShapesDocument(1));
        const QStringList arguments = {
            QStringLiteral("-o"),           scratch.out,          QStringLiteral("--skip-existing"),
            QStringLiteral("--resolution"), QStringLiteral("50"), scratch.in};
        // The first run converts all three files.
        QCOMPARE(scratch.run(arguments).status, 0);
        // As if stopped before c.ps, and a.ps edited since.
        QVERIFY(QFile::remove(scratch.tif(QStringLiteral("c.tif"))));
        QVERIFY(WriteTestFile(scratch.in + QStringLiteral("/a.ps"), ShapesDocument(2)));
        const Result resumed = scratch.run(arguments);
        QCOMPARE(resumed.status, 0);
        // Exactly two converted lines: a.ps changed and c.ps lost its TIFF, while b.ps is up to
        // date.
        QCOMPARE(resumed.err.count(QStringLiteral("converted ")), 2);
        QVERIFY(resumed.err.contains(QStringLiteral("converted %1/a.ps").arg(scratch.in)));
        QVERIFY(resumed.err.contains(QStringLiteral("converted %1/c.ps").arg(scratch.in)));
        QVERIFY2(resumed.err.contains(QStringLiteral("2 converted, 0 failed, 0 not done, 1 up to date")),
                 qPrintable(resumed.err));
    }

    // Up to date means this input, this content and this run's choices, in a
    // TIFF that holds every page it records: other choices, or a copy cut
    // down to its first page, are converted again.
    void upToDateMeansTheseChoicesAndEveryPage()
    {
        Scratch scratch;
        const QString source = scratch.input(QStringLiteral("doc.ps"), ShapesDocument(5));
        const QStringList chosen = {QStringLiteral("--colour"), QStringLiteral("grey"),
                                    QStringLiteral("--resolution"), QStringLiteral("40")};
        // Runs with --skip-existing over the same source, with the given choices ahead.
        const auto resume = [&](const QStringList &options) {
            return scratch.run(options + QStringList{QStringLiteral("--skip-existing"), QStringLiteral("-o"),
                                                     scratch.out, source});
        };
        // Converted and up to date each require status 0 and the matching count of 1.
        const auto converted = [](const Result &result) {
            return result.status == 0 && result.err.contains(QStringLiteral("1 converted"));
        };
        const auto upToDate = [](const Result &result) {
            return result.status == 0 && result.err.contains(QStringLiteral("1 up to date"));
        };
        QVERIFY(converted(resume(chosen)));
        QVERIFY(upToDate(resume(chosen)));
        // Each entry differs from chosen in one choice: colour, resolution, compression, page
        // files or strict pages.
        const QList<QStringList> others = {
            {QStringLiteral("--colour"), QStringLiteral("mono"), QStringLiteral("--resolution"),
             QStringLiteral("40")},
            {QStringLiteral("--colour"), QStringLiteral("grey"), QStringLiteral("--resolution"),
             QStringLiteral("60")},
            chosen + QStringList{QStringLiteral("--compression"), QStringLiteral("pack")},
            chosen + QStringList{QStringLiteral("--page-files")},
            chosen + QStringList{QStringLiteral("--strict-pages")},
        };
        for (const QStringList &options : others) {
            // Each other choice converts, is then up to date with itself, and switching back to
            // chosen converts again, because the TIFF now records the other choice.
            const Result first = resume(options);
            QVERIFY2(converted(first), qPrintable(options.join(u' ') + QLatin1Char('\n') + first.err));
            QVERIFY2(upToDate(resume(options)), qPrintable(options.join(u' ')));
            QVERIFY2(converted(resume(chosen)), qPrintable(options.join(u' ')));
        }
        // After the last switch back, doc.tif holds all 5 pages.
        QCOMPARE(ReadTags(scratch.tif(QStringLiteral("doc.tif"))).pages, 5);

        // The first page alone, its tags and all, as a partial copy leaves it.
        const QString tif = scratch.tif(QStringLiteral("doc.tif"));
        // tiffcp with ",0" copies only the first directory, and its texts still record a total of
        // 5.
        const QString cut = scratch.dir.filePath(QStringLiteral("cut.tif"));
        QCOMPARE(QProcess::execute(QStringLiteral("tiffcp"), {tif + QStringLiteral(",0"), cut}), 0);
        QCOMPARE(ReadTiffTexts(cut).value(0).pageTotal, 5);
        QVERIFY(QFile::remove(tif) && QFile::rename(cut, tif));
        // A TIFF with fewer pages than the total it records is converted again, back to 5 pages.
        QVERIFY(converted(resume(chosen)));
        QCOMPARE(ReadTags(tif).pages, 5);
    }

    // Two inputs of one TIFF: the later in list order wins in one run, and
    // across resumes too; a resume leaves its up-to-date TIFF alone, converts
    // nothing, and still tells the clash.
    void aClashSettlesAcrossResumes()
    {
        Scratch scratch;
        const QString first = scratch.input(QStringLiteral("a/plot.ps"), ShapesDocument(1));
        const QString second = scratch.input(QStringLiteral("b/plot.ps"), ShapesDocument(2));
        const QStringList arguments = {QStringLiteral("--resolution"),
                                       QStringLiteral("40"),
                                       QStringLiteral("--skip-existing"),
                                       QStringLiteral("-o"),
                                       scratch.out,
                                       first,
                                       second};
        const QString tif = scratch.tif(QStringLiteral("plot.tif"));
        // The clash note names the TIFF, then both inputs in list order.
        const QString clash = QStringLiteral("note: %1 was written by %2, then %3").arg(tif, first, second);
        Result result = scratch.run(arguments);
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(clash), qPrintable(result.err));
        // b's two pages win, and its bytes are kept for comparison.
        const QByteArray held = ReadTestFile(tif);
        QCOMPARE(ReadTags(tif).pages, 2);
        // Three resumes each give status 1 and the clash note again, count both inputs up to date,
        // and leave the TIFF's bytes unchanged.
        for (int resume = 0; resume < 3; ++resume) {
            result = scratch.run(arguments);
            QCOMPARE(result.status, 1);
            QVERIFY2(result.err.contains(clash), qPrintable(result.err));
            QVERIFY2(result.err.contains(QStringLiteral("0 converted, 0 failed, 0 not done, 2 up to date")),
                     qPrintable(result.err));
            QCOMPARE(ReadTestFile(tif), held);
        }
    }

    // A PDF and a gzip-compressed copy of one document give the pages and
    // pixels of the PostScript, with one page worker and with three; an
    // extension list takes all of them from a folder.
    void pdfAndGzipInputGiveThePagesOfThePostScript_data()
    {
        QTest::addColumn<QString>("workers");
        QTest::newRow("one worker") << QStringLiteral("1");
        QTest::newRow("three workers") << QStringLiteral("3");
    }

    void pdfAndGzipInputGiveThePagesOfThePostScript()
    {
        QFETCH(QString, workers);
        Scratch scratch;
        const QString ps = scratch.input(QStringLiteral("doc.ps"), ShapesDocument(5));
        QProcess tool;
        // pdfwrite turns the PostScript into a PDF under in/pdf.
        tool.start(QStringLiteral("gs"), {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                          "-sOutputFile=" + scratch.in + "/pdf/doc.pdf", ps});
        QDir().mkpath(scratch.in + QStringLiteral("/pdf"));
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
        // gzip -c writes to standard output, which setStandardOutputFile sends to in/gz/doc.ps.gz.
        tool.setStandardOutputFile(scratch.in + QStringLiteral("/gz/doc.ps.gz"));
        QDir().mkpath(scratch.in + QStringLiteral("/gz"));
        tool.start(QStringLiteral("gzip"), {QStringLiteral("-c"), ps});
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);

        scratch.environment << QStringLiteral("PELVORIN_PAGE_WORKERS=") + workers;
        // --keep-tree keeps the pdf and gz results apart from doc.tif, and -e ps,pdf,gz takes all
        // three inputs from the folder.
        const QStringList common = {QStringLiteral("--jobs"),
                                    QStringLiteral("1"),
                                    QStringLiteral("--resolution"),
                                    QStringLiteral("50"),
                                    QStringLiteral("--keep-tree"),
                                    QStringLiteral("-o"),
                                    scratch.out,
                                    QStringLiteral("-e"),
                                    QStringLiteral("ps,pdf,gz"),
                                    scratch.in};
        const Result result = scratch.run(common);
        QCOMPARE(result.status, 0);
        const Tags expected = ReadTags(scratch.tif(QStringLiteral("doc.tif")));
        QCOMPARE(expected.pages, 5);
        // The gzip input's TIFF is doc.ps.tif: only the last extension, .gz, is replaced.
        for (const QString &other : {QStringLiteral("pdf/doc.tif"), QStringLiteral("gz/doc.ps.tif")}) {
            const Tags tags = ReadTags(scratch.tif(other));
            QCOMPARE(tags.pages, expected.pages);
            for (int page = 0; page < expected.pages; ++page)
                QVERIFY2(tags.pixels.value(page) == expected.pixels.value(page),
                         qPrintable(QStringLiteral("%1 page %2").arg(other).arg(page + 1)));
        }
    }

    // Damaged gzip data fails that file with a reason; the others convert.
    void damagedGzipInputFailsWithAReason()
    {
        Scratch scratch;
        // The explicit length keeps the embedded zero byte, which a plain C string would end at.
        // The bytes after the gzip header's start are not valid compressed data.
        const QString bad =
            scratch.input(QStringLiteral("bad.ps.gz"), QByteArray("\x1f\x8b\x08\x00garbage", 12));
        const QString good = scratch.input(QStringLiteral("good.ps"), ShapesDocument(1));
        const Result result = scratch.run({QStringLiteral("-o"), scratch.out, bad, good});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(
                     QStringLiteral("failed %1: Path/file access error: %1 is not valid gzip data").arg(bad)),
                 qPrintable(result.err));
        // The good file still converts although the run as a whole ends with status 1.
        QVERIFY(QFile::exists(scratch.tif(QStringLiteral("good.tif"))));
    }
};

PELVORIN_CORE_TEST_MAIN(TestOutputChoices)
#include "test_output_choices.moc"
