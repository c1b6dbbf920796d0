// The shipped converter with real Ghostscript. Page workers: whatever a
// document does, the result holds the pages of a single run, pixel for pixel
// (a PDF shared between several Ghostscript processes and joined, PostScript
// rendered alone); a failing or hanging converter fails the file like a single
// run would, and one ended from outside is rendered again. Settings: every documented value works, others
// fail with a reason naming the setting. Reasons: Ghostscript's error line,
// wherever it stands in the log.
#include "core/convert/conversion_run.h"
#include "core/settings/settings_store.h"
#include "headless_host.h"
#include "support/fake_dialogs.h"
#include "support/test_main.h"
#include "support/tiff_pages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <linux/landlock.h>
#include <sys/syscall.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

QString Data(const char *name)
{
    const QString inData = QStringLiteral(PELVORIN_TEST_DATA "/") + QLatin1String(name);
    return QFile::exists(inData) ? inData
                                 : QStringLiteral(PELVORIN_APPDIR_SOURCE "/Samples/") + QLatin1String(name);
}

// Converts one document with the shipped converter and the given number of
// page workers, at a resolution low enough for quick tests.
struct Conversion {
    QTemporaryDir dir;
    AppFolderCopy app;
    FakeDialogs dialogs;
    QString out = dir.filePath(QStringLiteral("out"));
    std::optional<qint64> memoryLimitMiB;

    explicit Conversion(const QByteArray &settings = {})
    {
        QDir().mkpath(out);
        QDir().mkpath(dir.filePath(QStringLiteral("temp")));
        const QString conf = app.path() + QStringLiteral("/ps/garrowyn.conf");
        WriteTestFile(conf, ReadTestFile(conf) + "\nresolution=100\n" + settings);
    }
    QString run(const QString &source, int workers,
                std::chrono::milliseconds limit = DefaultConverterTimeLimit, bool forkServer = true)
    {
        qputenv("PELVORIN_PAGE_WORKERS", QByteArray::number(workers));
        HeadlessHost host({source}, OutputChoice{true, false, out});
        ConversionRun run(dialogs, host);
        RunConfiguration setup{dir.filePath(QStringLiteral("temp/ps")), app.path() + QStringLiteral("/ps"),
                               limit, memoryLimitMiB};
        setup.forkServer = forkServer;
        run.start(setup);
        qunsetenv("PELVORIN_PAGE_WORKERS");
        return out + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral(".tif");
    }
};

// PostScript pages `from` to `to`, each showing its number large enough that a
// page out of place changes the pixels.
QByteArray NumberedPages(int from, int to)
{
    QByteArray pages = "/Helvetica findfont 60 scalefont setfont\n";
    for (int page = from; page <= to; ++page)
        pages += "72 600 moveto (page " + QByteArray::number(page) + ") show showpage\n";
    return pages;
}

// Ghostscript writes a TIFF's first directory right after the header and the
// strips after it; the joiner writes the first strip right after the header.
// (The directories themselves move when the result records its input.)
bool WasJoined(const QString &tiff)
{
    TIFF *file = TIFFOpen(QFile::encodeName(tiff).constData(), "r");
    if (!file)
        return false;
    const toff_t first = TIFFGetStrileOffset(file, 0);
    TIFFClose(file);
    return first == 8;
}

QByteArray Document(const QByteArray &pageCount, const QByteArray &body)
{
    QByteArray header = "%!PS-Adobe-3.0\n";
    if (!pageCount.isNull())
        header += "%%Pages: " + pageCount + "\n";
    return header + "%%EndComments\n" + body + "%%EOF\n";
}

// A classic little-endian TIFF of one grey page in one strip, with the size,
// the strip's byte count and the compression the caller claims (the bytes
// themselves are never decoded by the joiner).
QByteArray HandMadeTiff(quint32 width, quint32 height, quint32 stripBytes, quint16 compression = 1)
{
    QByteArray tiff("II*\0", 4);
    const auto put16 = [&tiff](quint16 value) { tiff.append(char(value & 0xff)).append(char(value >> 8)); };
    const auto put32 = [&](quint32 value) {
        put16(quint16(value & 0xffff));
        put16(quint16(value >> 16));
    };
    put32(8);
    const QList<QList<quint32>> entries = {
        {256, 4, width},       {257, 4, height}, {258, 3, 8},
        {259, 3, compression}, {262, 3, 1},      {273, 4, 8 + 2 + 9 * 12 + 4},
        {277, 3, 1},           {278, 4, height}, {279, 4, stripBytes}};
    put16(quint16(entries.size()));
    for (const QList<quint32> &entry : entries) {
        put16(quint16(entry[0]));
        put16(quint16(entry[1]));
        put32(1);
        entry[1] == 3 ? (put16(quint16(entry[2])), put16(0)) : put32(entry[2]);
    }
    put32(0);
    tiff.append(QByteArray(64, '\x80'));
    return tiff;
}

// The pages of one plain Ghostscript run with the converter's settings (one
// worker, no fork server), kept for the documents a table renders many times.
QList<TiffPage> PagesOfOneRun(const QString &source)
{
    static QHash<QByteArray, QList<TiffPage>> known;
    const QByteArray content = ReadTestFile(source);
    if (!known.contains(content)) {
        Conversion single;
        known.insert(content, ReadTiffPages(single.run(source, 1, DefaultConverterTimeLimit, false)));
    }
    return known.value(content);
}

// Four-page documents (each with "%%Pages: 4", as sharing once needed) that
// read the device's page count, ask for copies, keep or add pages with an
// EndPage procedure, or use copypage, each through one of the ways the
// sandbox offers: the name itself, systemdict, load, where, a name built at
// run time, a string executed as code, a procedure bound with systemdict on
// top, getdeviceprops and putdeviceprops, and the .-operators left defined.
QList<std::pair<QByteArray, QByteArray>> DocumentsReachingTheDevice()
{
    const QByteArray font = "/Helvetica findfont 60 scalefont setfont\n";
    const QByteArray fromDeviceProps = "{ counttomark 0 eq { exit } if exch dup /PageCount eq "
                                       "{ pop /count exch def } { pop pop } ifelse } loop pop count";
    const QList<std::pair<const char *, QByteArray>> countReads = {
        {"the name", "currentpagedevice /PageCount get"},
        {"systemdict", "systemdict /currentpagedevice get exec /PageCount get"},
        {"load", "/currentpagedevice load exec /PageCount get"},
        {"where", "/currentpagedevice where pop /currentpagedevice get exec /PageCount get"},
        {"known", "currentpagedevice /PageCount known"},
        {"a name built at run time", "(currentpagedevice) cvn load exec (PageCount) cvn get"},
        {"a string executed", "(currentpagedevice /PageCount get) cvx exec"},
        {"a procedure bound with systemdict on top",
         "systemdict begin { currentpagedevice /PageCount get } bind end exec"},
        {"begin and a name", "currentpagedevice begin PageCount end"},
        {"getdeviceprops", "currentdevice getdeviceprops " + fromDeviceProps},
        {"getdeviceprops through systemdict",
         "currentdevice systemdict /getdeviceprops get exec " + fromDeviceProps},
        {".knownget", "currentpagedevice /PageCount .knownget pop"},
    };
    QList<std::pair<QByteArray, QByteArray>> documents;
    for (const auto &[reach, read] : countReads)
        documents.append(
            {"page count: " + QByteArray(reach), Document("4", font + "4 { 72 600 moveto " + read +
                                                                   " 9 string cvs show showpage } "
                                                                   "repeat\n")});
    const QByteArray keepEveryOther = "<< /EndPage { 0 eq { 2 mod 1 eq } { pop false } ifelse } >>";
    const QList<std::pair<const char *, QByteArray>> pageChanges = {
        {"NumCopies", "<< /NumCopies 2 >> setpagedevice"},
        {"NumCopies through systemdict", "<< /NumCopies 2 >> systemdict /setpagedevice get exec"},
        {"NumCopies bound with systemdict on top",
         "systemdict begin { << /NumCopies 2 >> setpagedevice } bind end exec"},
        {"NumCopies by putdeviceprops", "mark /NumCopies 2 currentdevice putdeviceprops pop"},
        {"NumCopies by .putdeviceparamsonly",
         "currentdevice null true mark /NumCopies 2 .putdeviceparamsonly pop pop"},
        {"#copies", "/#copies 2 def"},
        {"#copies under a built name", "userdict (#copies) cvn 2 put"},
        {"EndPage", keepEveryOther + " setpagedevice"},
        {"EndPage through systemdict", keepEveryOther + " systemdict /setpagedevice get exec"},
        {"EndPage under a built name", keepEveryOther + " (setpagedevice) cvn load exec"},
        {"EndPage that draws on the next page", "<< /EndPage { 0 eq { 2 mod 0 eq dup not { 72 300 moveto "
                                                "(kept) show } if } { pop false } ifelse } >> "
                                                "(setpagedevice) cvx exec"},
        {"EndPage that adds a page when the device goes",
         "<< /EndPage { pop pop true } >> systemdict /setpagedevice get exec"},
        {"copypage", "/showpage { copypage } def"},
        {"copypage through systemdict", "/showpage { systemdict /copypage get exec } def"},
    };
    for (const auto &[reach, change] : pageChanges)
        documents.append({"pages: " + QByteArray(reach), Document("4", change + "\n" + NumberedPages(1, 4))});
    return documents;
}

} // namespace

class TestConverter : public QObject {
    Q_OBJECT

private slots:
    // The window's final report names a TIFF that held another input's
    // result from an earlier run, as it names results written twice in one.
    void theWindowNamesATiffOfAnotherInputFromAnEarlierRun()
    {
        Conversion conversion;
        const QString first = conversion.dir.filePath(QStringLiteral("a/dup.ps"));
        const QString second = conversion.dir.filePath(QStringLiteral("b/dup.ps"));
        QVERIFY(WriteTestFile(first, "%!PS\n" + NumberedPages(1, 1)));
        QVERIFY(WriteTestFile(second, "%!PS\n" + NumberedPages(2, 2)));
        const QString tif = conversion.run(first, 1);
        conversion.run(first, 1); // its own result again: nothing to say
        conversion.run(second, 1);
        QCOMPARE(
            conversion.dialogs.messageTexts(),
            QStringList({QStringLiteral("Done."), QStringLiteral("Done."),
                         QStringLiteral("Done.\n\n1 result file(s) held the TIFF of another file, from an "
                                        "earlier run; each now holds this run's:\n%1\n    was from dup.ps\n"
                                        "    now from %2")
                             .arg(tif, second)}));
    }

    // The samples and the test documents, and the PDF Ghostscript makes of
    // each: a PDF of more than one page is shared between the page workers,
    // a PostScript document is rendered alone; either gives the pages of one run.
    void joinedPagesMatchASingleRun_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("asPdf");
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("pages");
        const QList<QPair<const char *, int>> documents = {
            {"three-pages-letter.ps", 3}, {"brochure.ps", 3},        {"letter.ps", 1},     {"figure.eps", 1},
            {"mixed-sizes.ps", 4},        {"resources-later.ps", 5}, {"image-pages.ps", 3}};
        for (const auto &[name, pages] : documents)
            for (const bool asPdf : {false, true})
                for (const int workers : {2, 3})
                    QTest::addRow("%s%s, %d workers", name, asPdf ? " as PDF" : "", workers)
                        << Data(name) << asPdf << workers << pages;
    }

    void joinedPagesMatchASingleRun()
    {
        QFETCH(QString, document);
        QFETCH(bool, asPdf);
        QFETCH(int, workers);
        QFETCH(int, pages);
        QTemporaryDir pdfFolder;
        if (asPdf) {
            const QString pdf =
                pdfFolder.filePath(QFileInfo(document).completeBaseName() + QStringLiteral(".pdf"));
            QCOMPARE(QProcess::execute(QStringLiteral("ps2pdf"), {document, pdf}), 0);
            document = pdf;
        }
        Conversion single;
        const QList<TiffPage> expected = ReadTiffPages(single.run(document, 1));
        QCOMPARE(expected.size(), pages);
        Conversion joined;
        const QString joinedFile = joined.run(document, workers);
        QCOMPARE(WasJoined(joinedFile), asPdf && pages > 1);
        const QList<TiffPage> actual = ReadTiffPages(joinedFile);
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(actual[i] == expected[i], qPrintable(QStringLiteral("page %1 differs").arg(i + 1)));
        QCOMPARE(joined.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
    }

    // Whatever a document's comments claim and whatever it does with its
    // pages, the result holds exactly the pages of one Ghostscript run, with
    // 2, 3 and 4 page workers, with the fork server and without. The table is
    // made of every way a document can reach what a worker drawing only some
    // pages cannot reproduce (the device's page count, copies, an EndPage
    // procedure, copypage) crossed with every way Ghostscript's sandbox lets
    // it reach them; a PostScript document is never shared.
    void pagesOfOneRunWhateverTheDocumentSays_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("workers");
        QList<std::pair<QByteArray, QByteArray>> documents = {
            {"no page count", Document({}, NumberedPages(1, 5))},
            {"count at the end", Document("(atend)", NumberedPages(1, 5) + "%%Trailer\n%%Pages: 5\n")},
            {"count too low", Document("2", NumberedPages(1, 7))},
            {"count too high", Document("9", NumberedPages(1, 5))},
            {"count with a leading zero", Document("08", NumberedPages(1, 8))},
            {"an embedded figure's count first",
             Document({}, "%%BeginDocument: figure.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Pages: 0\n"
                          "%%BoundingBox: 0 0 100 100\n0 0 100 100 rectfill\n%%EndDocument\n" +
                              NumberedPages(1, 6))},
            {"two documents one after another",
             Document("4", NumberedPages(1, 4)) + Document("4", NumberedPages(5, 8))},
        };
        documents += DocumentsReachingTheDevice();
        for (const auto &[name, document] : documents)
            for (const int workers : {2, 3, 4})
                QTest::addRow("%s, %d workers", name.constData(), workers) << document << workers;
    }

    void pagesOfOneRunWhateverTheDocumentSays()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, workers);
        QTemporaryDir sources;
        const QString source = sources.filePath(QStringLiteral("document.ps"));
        QVERIFY(WriteTestFile(source, document));
        const QList<TiffPage> expected = PagesOfOneRun(source);
        QVERIFY(!expected.isEmpty());
        for (const bool forkServer : {false, true}) {
            Conversion split;
            const QString result = split.run(source, workers, std::chrono::minutes(1), forkServer);
            const QList<TiffPage> actual = ReadTiffPages(result);
            QCOMPARE(actual.size(), expected.size());
            for (qsizetype i = 0; i < expected.size(); ++i)
                QVERIFY2(actual[i] == expected[i], qPrintable(QStringLiteral("page %1 differs").arg(i + 1)));
            QVERIFY(!WasJoined(result));
        }
    }

    // Documents as real producers write them give the pages of one run with
    // two page workers, with the fork server and without: a PDF shared
    // between them, PostScript rendered alone.
    void realDocumentsGiveThePagesOfOneRun_data()
    {
        QTest::addColumn<QString>("producer"); // a shell command that writes doc.ps or doc.pdf
        const QString groff =
            QStringLiteral("printf '.TL\\nA report\\n.PP\\n' >g.ms && for i in $(seq 1 120); do "
                           "printf 'Paragraph %s, with words enough to fill a line of the page.\\n.PP\\n' "
                           "$i; done >>g.ms && "
                           "groff -ms -Tps g.ms >g.ps");
        const QString listing =
            QStringLiteral("seq 1 300 | sed 's/^/line of a program listing /' >t.txt && ");
        QTest::newRow("enscript") << listing + QStringLiteral("enscript -q -p doc.ps t.txt");
        QTest::newRow("a2ps") << listing + QStringLiteral("a2ps -q -o doc.ps t.txt");
        QTest::newRow("groff") << groff + QStringLiteral(" && mv g.ps doc.ps");
        QTest::newRow("gnuplot") << QStringLiteral(
            "gnuplot -e \"set terminal postscript; set output 'doc.ps'; "
            "plot sin(x); plot cos(x); plot x*x\"");
        QTest::newRow("graphviz") << QStringLiteral(
            "printf 'digraph { page=\"4,4\"; size=\"8,8\"; ratio=fill; a -> b -> c -> d; a -> d }' | dot "
            "-Tps >doc.ps");
        QTest::newRow("poppler") << groff + QStringLiteral(" && ps2pdf g.ps g.pdf && pdftops g.pdf doc.ps");
        QTest::newRow("ps2write")
            << groff + QStringLiteral(
                           " && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -sOutputFile=doc.ps g.ps");
        QTest::newRow("psutils") << groff + QStringLiteral(" && psselect -q -p1-3 g.ps doc.ps");
        QTest::newRow("PDF") << groff + QStringLiteral(" && ps2pdf g.ps doc.pdf");
        QTest::newRow("PDF of a listing")
            << listing + QStringLiteral("enscript -q -p t.ps t.txt && ps2pdf t.ps doc.pdf");
        QTest::newRow("PDF of plots") << QStringLiteral(
            "gnuplot -e \"set terminal postscript; set output 'p.ps'; plot sin(x); plot cos(x)\" && "
            "ps2pdf p.ps doc.pdf");
        QTest::newRow("bundled brochure") << QStringLiteral("cp '%1' doc.ps").arg(Data("brochure.ps"));
    }

    void realDocumentsGiveThePagesOfOneRun()
    {
        QFETCH(QString, producer);
        QTemporaryDir sources;
        QProcess shell;
        shell.setWorkingDirectory(sources.path());
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), producer});
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        QString source = sources.filePath(QStringLiteral("doc.ps"));
        if (!QFile::exists(source))
            source = sources.filePath(QStringLiteral("doc.pdf"));
        const QList<TiffPage> expected = PagesOfOneRun(source);
        QVERIFY(expected.size() > 1);
        for (const bool forkServer : {false, true}) {
            Conversion split;
            const QString result = split.run(source, 2, DefaultConverterTimeLimit, forkServer);
            QCOMPARE(WasJoined(result), source.endsWith(QLatin1String(".pdf")));
            QCOMPARE(ReadTiffPages(result), expected);
        }
    }

    // A damaged part is refused with a reason and leaves no output, however
    // large the sizes it claims.
    void theJoinerRefusesImplausibleParts_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<QString>("reason");
        QTest::addRow("strip of 4 GiB")
            << HandMadeTiff(8, 8, 0xffffffffu, COMPRESSION_LZW) << QStringLiteral("claims more bytes");
        QTest::addRow("page 2^24 wide")
            << HandMadeTiff(1u << 24, 8, 64) << QStringLiteral("implausible dimensions");
        QTest::addRow("page 2^24 high")
            << HandMadeTiff(8, 1u << 24, 64) << QStringLiteral("implausible dimensions");
        QTest::addRow("not a TIFF") << QByteArray("%!PS\n") << QStringLiteral("is no TIFF");
    }

    void theJoinerRefusesImplausibleParts()
    {
        QFETCH(QByteArray, part);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.tif"));
        const QString bad = dir.filePath(QStringLiteral("bad.tif"));
        const QString out = dir.filePath(QStringLiteral("out.tif"));
        QVERIFY(WriteTestFile(good, HandMadeTiff(8, 8, 64)));
        QVERIFY(WriteTestFile(bad, part));
        QProcess joiner;
        joiner.start(QStringLiteral(PELVORIN_TIFFJOIN), {out, good, bad});
        QVERIFY(joiner.waitForFinished(20000));
        QCOMPARE(joiner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(joiner.exitCode(), 1);
        QVERIFY2(QString::fromLocal8Bit(joiner.readAllStandardError()).contains(reason), qPrintable(reason));
        QVERIFY(!QFile::exists(out));

        // The same good part twice joins: the hand-made page is sound.
        joiner.start(QStringLiteral(PELVORIN_TIFFJOIN), {out, good, good});
        QVERIFY(joiner.waitForFinished(20000));
        QCOMPARE(joiner.exitCode(), 0);
        QCOMPARE(ReadTiffPages(out).size(), 2);
    }

    // The joiner reads what documents may have written, outside Ghostscript's
    // safe mode: it reaches only files in its output's folder.
    void theJoinerReachesOnlyItsFolder()
    {
        if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
            QSKIP("the kernel has no Landlock to confine the joiner with");
        QTemporaryDir dir;
        const QString part = dir.filePath(QStringLiteral("part1.tif"));
        QVERIFY(WriteTestFile(part, HandMadeTiff(8, 8, 64)));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("work")));
        QProcess joiner;
        joiner.setWorkingDirectory(dir.filePath(QStringLiteral("work")));
        joiner.start(QStringLiteral(PELVORIN_TIFFJOIN),
                     {QStringLiteral("out.tif"), QStringLiteral("../part1.tif")});
        QVERIFY(joiner.waitForFinished(20000));
        QCOMPARE(joiner.exitCode(), 1);
        QVERIFY(joiner.readAllStandardError().contains("cannot be read"));
        // The same part in its folder joins.
        QVERIFY(QFile::copy(part, dir.filePath(QStringLiteral("work/part1.tif"))));
        joiner.start(QStringLiteral(PELVORIN_TIFFJOIN),
                     {QStringLiteral("out.tif"), QStringLiteral("part1.tif")});
        QVERIFY(joiner.waitForFinished(20000));
        QCOMPARE(joiner.exitCode(), 0);
    }

    // Every value the settings file lists converts, with the compression
    // the TIFF says it has.
    void documentedSettingsWork_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("compression");
        QTest::newRow("lzw") << QByteArray("compression=lzw\n") << int(COMPRESSION_LZW);
        QTest::newRow("pack") << QByteArray("compression=pack\n") << int(COMPRESSION_PACKBITS);
        QTest::newRow("packbits, as once documented")
            << QByteArray("compression=packbits\n") << int(COMPRESSION_PACKBITS);
        QTest::newRow("none") << QByteArray("compression=none\n") << int(COMPRESSION_NONE);
        QTest::newRow("grey") << QByteArray("device=tiffgray\n") << int(COMPRESSION_LZW);
        QTest::newRow("CMYK") << QByteArray("device=tiff32nc\n") << int(COMPRESSION_LZW);
        QTest::newRow("48-bit") << QByteArray("device=tiff48nc\ncompression=none\n") << int(COMPRESSION_NONE);
        QTest::newRow("g4") << QByteArray("device=tiffg4\ncompression=g4\n") << int(COMPRESSION_CCITTFAX4);
        QTest::newRow("g3") << QByteArray("device=tiffg4\ncompression=g3\n") << int(COMPRESSION_CCITTFAX3);
        QTest::newRow("crle") << QByteArray("device=tiffg4\ncompression=crle\n") << int(COMPRESSION_CCITTRLE);
    }

    void documentedSettingsWork()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, compression);
        Conversion conversion(settings);
        const QList<TiffPage> pages = ReadTiffPages(conversion.run(Data("letter.ps"), 1));
        QCOMPARE(pages.size(), 1);
        QCOMPARE(int(pages[0].compression), compression);
        QCOMPARE(conversion.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
    }

    void otherSettingsFailWithAReasonNamingThem_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("reason");
        QTest::newRow("deflate")
            << QByteArray("compression=deflate\n")
            << "Error: garrowyn.conf: compression=deflate is not one of none, lzw, pack, g4, g3, crle";
        QTest::newRow("g4 in colour")
            << QByteArray("compression=g4\n")
            << "Error: garrowyn.conf: compression=g4 needs device=tiffg4; device=tiff24nc "
               "takes none, lzw or pack";
        QTest::newRow("unknown device")
            << QByteArray("device=png16m\n")
            << "Error: garrowyn.conf: device=png16m is not one of tiff24nc, tiff48nc, "
               "tiffgray, tiff32nc, tiffg4";
        QTest::newRow("resolution")
            << QByteArray("resolution=high\n")
            << "Error: garrowyn.conf: resolution=high is not a whole number of dots per inch";
        QTest::newRow("misspelt key")
            << QByteArray("resolutoin=600\n")
            << "Error: garrowyn.conf: unknown setting resolutoin (resolution, device, "
               "compression, page_workers, page_files)";
    }

    void otherSettingsFailWithAReasonNamingThem()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, reason);
        Conversion conversion(settings);
        QVERIFY(!QFile::exists(conversion.run(Data("letter.ps"), 1)));
        const QString report = conversion.dialogs.messageTexts().value(0);
        QVERIFY2(report.contains(reason), qPrintable(report));
    }

    // A document that writes much before it fails still gives Ghostscript's
    // error line as its reason, not its first words.
    void theErrorLineAfterMuchOutput()
    {
        QTemporaryDir sources;
        const QString source = sources.filePath(QStringLiteral("chatter.ps"));
        QVERIFY(WriteTestFile(
            source, "%!PS\n1 1 5000 { (chatter line number ) print 20 string cvs print (\\n) print } for\n"
                    "nosuchoperator\n"));
        Conversion conversion;
        QVERIFY(!QFile::exists(conversion.run(source, 1)));
        const QString report = conversion.dialogs.messageTexts().value(0);
        QVERIFY2(report.contains(QStringLiteral("Error: /undefined in nosuchoperator")), qPrintable(report));
    }

    // A document that allocates without end fails at the memory limit with a
    // reason that says so, and the next file converts.
    void aMemoryHungryDocumentFailsAtTheLimit()
    {
        QTemporaryDir sources;
        const QString hungry = sources.filePath(QStringLiteral("hungry.ps"));
        QVERIFY(WriteTestFile(hungry,
                              "%!PS\n/a 40 array def 0 1 39 { a exch 10000000 array put } for showpage\n"));
        Conversion conversion;
        conversion.memoryLimitMiB = 300;
        QVERIFY(!QFile::exists(conversion.run(hungry, 1)));
        const QString report = conversion.dialogs.messageTexts().value(0);
        QVERIFY2(report.contains(QStringLiteral("The converter needed more memory than its limit of 300 MiB "
                                                "(Converter Memory Limit) for hungry.ps. Error: /VMerror")),
                 qPrintable(report));
        QVERIFY(QFile::exists(conversion.run(Data("letter.ps"), 1)));
    }

    // Real large work stays far below the smallest default limit: an A0
    // poster in colour at 300 dpi, and 200 pages (bilevel, to keep it quick).
    void largeWorkConvertsUnderTheSmallestDefaultLimit()
    {
        QTemporaryDir sources;
        const QString poster = sources.filePath(QStringLiteral("poster.ps"));
        QVERIFY(WriteTestFile(
            poster, "%!PS\n<< /PageSize [2384 3370] >> setpagedevice\n"
                    "0 1 100 { dup 100 div 0.5 0.8 setrgbcolor 20 mul dup 2000 1200 rectfill } for\n"
                    "/Helvetica findfont 200 scalefont setfont 100 3000 moveto (A0) show showpage\n"));
        const QString manual = sources.filePath(QStringLiteral("manual.ps"));
        QVERIFY(WriteTestFile(manual, "%!PS\n%%Pages: 200\n/Helvetica findfont 24 scalefont setfont\n"
                                      "1 1 200 { 72 700 moveto 20 string cvs show 72 200 400 300 rectfill "
                                      "showpage } for\n"));
        const qint64 smallest = DefaultConverterMemoryLimitMiB(64, 4096);
        QCOMPARE(smallest, 1024);

        Conversion colour("resolution=300\n");
        colour.memoryLimitMiB = smallest;
        const QList<TiffPage> posterPages = ReadTiffPages(colour.run(poster, 1));
        QCOMPARE(posterPages.size(), 1);
        QCOMPARE(posterPages[0].size, QSize(9933, 14042));

        Conversion bilevel("resolution=300\ndevice=tiffg4\ncompression=g4\n");
        bilevel.memoryLimitMiB = smallest;
        QCOMPARE(ReadTiffPages(bilevel.run(manual, 2)).size(), 200);
        QCOMPARE(bilevel.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
    }

    void theMemoryLimitSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<qint64>("expected"); // -1: no limit
        const qint64 machine = PhysicalMemoryMiB();
        // Inside a control group with a memory limit (a container), its share counts instead.
        const std::optional<qint64> share = MemoryShareMiB();
        const auto byDefault = [&](int jobs) {
            return share ? std::max<qint64>(64, *share * 3 / 4 / jobs)
                         : std::max<qint64>(1024, machine * 3 / 4 / jobs);
        };
        QTest::newRow("a number") << "300" << 4 << qint64(300);
        QTest::newRow("zero: no limit") << "0" << 1 << qint64(-1);
        QTest::newRow("absent, one job") << "" << 1 << byDefault(1);
        QTest::newRow("absent, two jobs") << "" << 2 << byDefault(2);
        QTest::newRow("not a number") << "lots" << 2 << byDefault(2);
        QTest::newRow("negative") << "-5" << 1 << byDefault(1);
    }

    void theMemoryLimitSetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, jobs);
        QFETCH(qint64, expected);
        QTemporaryDir dir;
        const SettingsStore settings(dir.filePath(QStringLiteral("s.ini")));
        if (!stored.isEmpty())
            settings.SaveSetting(QStringLiteral("Converter Memory Limit"), stored);
        QCOMPARE(ConverterMemoryLimitSetting(settings, jobs).value_or(-1), expected);
        QCOMPARE(DefaultConverterMemoryLimitMiB(2, 16384), qint64(6144));
    }

    // Inside a Slurm task the converters take the task's processors and
    // memory, not the machine's.
    void theShareOfASlurmTask()
    {
        const auto restore = qScopeGuard([] {
            qunsetenv("SLURM_CPUS_PER_TASK");
            qunsetenv("SLURM_MEM_PER_NODE");
        });
        qputenv("SLURM_CPUS_PER_TASK", "1");
        qputenv("SLURM_MEM_PER_NODE", "500");
        QCOMPARE(ProcessorShare(), 1);
        QTemporaryDir dir;
        const SettingsStore settings(dir.filePath(QStringLiteral("s.ini")));
        QCOMPARE(ConverterJobsSetting(settings), 1);
        const qint64 share = MemoryShareMiB().value_or(-1);
        QVERIFY(share > 0 && share <= 500);
        QCOMPARE(ConverterMemoryLimitSetting(settings, 1).value_or(-1), share * 3 / 4);
        QCOMPARE(DefaultConverterMemoryLimitMiB(2, 16384, 500), qint64(187));
    }

    void aFailingWorkerLeavesNoResult()
    {
        Conversion conversion;
        const QString result = conversion.run(Data("fails-on-page-three.ps"), 2);
        QVERIFY(!QFile::exists(result));
        QVERIFY(conversion.dialogs.messageTexts().value(0).contains(
            QStringLiteral("Error: /undefined in nosuchoperator")));
    }

    // The page workers' watch changes no error a document meets: a bad
    // setpagedevice fails as it does in a single run.
    void aWorkersErrorIsTheDocumentsOwn()
    {
        QTemporaryDir sources;
        const QString source = sources.filePath(QStringLiteral("bad.ps"));
        QVERIFY(WriteTestFile(source, Document("3", NumberedPages(1, 2) + "42 setpagedevice\n")));
        Conversion conversion;
        QVERIFY(!QFile::exists(conversion.run(source, 2)));
        const QString report = conversion.dialogs.messageTexts().value(0);
        QVERIFY2(report.contains(QStringLiteral("Error: /typecheck in --setpagedevice--")),
                 qPrintable(report));
    }

    // A Ghostscript (or a page worker's shell) ended by a signal from outside
    // is not the document's fault: the document is rendered alone once more,
    // and when that is ended too the reason says what ended it.
    void aConverterEndedFromOutsideIsNoFaultOfTheDocument_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<QString>("victim"); // what the stand-in for gs ends: "shell" or "gs"
        QTest::addColumn<int>("times");
        QTest::newRow("a page worker's shell") << true << QStringLiteral("shell") << 1;
        QTest::newRow("a page worker's Ghostscript") << true << QStringLiteral("gs") << 1;
        QTest::newRow("Ghostscript alone, once") << false << QStringLiteral("gs") << 1;
        QTest::newRow("Ghostscript alone, every time") << false << QStringLiteral("gs") << 99;
    }

    void aConverterEndedFromOutsideIsNoFaultOfTheDocument()
    {
        QFETCH(bool, pdf);
        QFETCH(QString, victim);
        QFETCH(int, times);
        QTemporaryDir sources;
        QString source = sources.filePath(QStringLiteral("document.ps"));
        QVERIFY(WriteTestFile(source, Document("4", NumberedPages(1, 4))));
        if (pdf) {
            const QString ps = source;
            source = sources.filePath(QStringLiteral("document.pdf"));
            QCOMPARE(QProcess::execute(QStringLiteral("ps2pdf"), {ps, source}), 0);
        }
        const QList<TiffPage> expected = PagesOfOneRun(source);
        // A stand-in for gs that ends the first renders (page workers' first
        // of all) from outside, then leaves the work to the real one.
        const QString bin = sources.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString realGs = QStandardPaths::findExecutable(QStringLiteral("gs"));
        QVERIFY(WriteTestFile(bin + QStringLiteral("/gs"),
                              QStringLiteral("#!/bin/sh\n"
                                             "case \"$*\" in *-dNODISPLAY*) exec '%1' \"$@\" ;; esac\n"
                                             "ended=$(cat '%2/ended' 2>/dev/null || echo 0)\n"
                                             "if [ \"$ended\" -lt %3 ]; then\n"
                                             "    echo $((ended + 1)) >'%2/ended'\n"
                                             "    [ %4 = shell ] && kill -KILL $PPID || kill -KILL $$\n"
                                             "fi\n"
                                             "exec '%1' \"$@\"\n")
                                  .arg(realGs, sources.path())
                                  .arg(times)
                                  .arg(victim)
                                  .toUtf8()));
        QVERIFY(QFile::setPermissions(bin + QStringLiteral("/gs"), QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        Conversion conversion;
        const QString result = conversion.run(source, 2, DefaultConverterTimeLimit, false);
        QVERIFY(ReadTestFile(sources.filePath(QStringLiteral("ended"))).toInt() >= 1);
        if (times == 1) {
            QCOMPARE(ReadTiffPages(result), expected);
            QCOMPARE(conversion.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
        } else {
            QVERIFY(!QFile::exists(result));
            const QString report = conversion.dialogs.messageTexts().value(0);
            QVERIFY2(
                report.contains(QStringLiteral("Ghostscript was ended from outside by signal KILL, not by "
                                               "an error in the document")),
                qPrintable(report));
        }
    }

    void aHangingWorkerIsEndedWithTheOthers()
    {
        Conversion conversion;
        QElapsedTimer timer;
        timer.start();
        const QString result = conversion.run(Data("hangs-on-page-two.ps"), 3, std::chrono::seconds(2));
        QVERIFY(timer.elapsed() < 15000);
        QVERIFY(!QFile::exists(result));
        QTRY_VERIFY_WITH_TIMEOUT(
            ProcessesWorkingIn(conversion.dir.filePath(QStringLiteral("temp"))).isEmpty(), 5000);
        QVERIFY(conversion.dialogs.messageTexts().value(0).contains(QStringLiteral("was stopped")));
    }
};

PELVORIN_CORE_TEST_MAIN(TestConverter)
#include "test_converter.moc"
