/*
 * Runs real PostScript and EPS conversions through the main window and checks the TIFF files that
 * result, reading their page count, pixel sizes, compression and resolution back with libtiff.
 * Every test stages copies of the test data into an input folder, queues them as jobs, presses the
 * start button and then compares the window's final message with the expected report. The
 * fixture's saved settings decide where results go and whether partial pages are kept. Tests that
 * change a setting or an option restore it afterwards.
 */
#include "core/joblist/job_list_model.h"
#include "support/form_fixture.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include <tiffio.h>

namespace {

// Facts gathered across every page (directory) of one TIFF. The two flags start true and stay true
// only if each page matches.
struct TiffFacts {
    int pages = 0;
    QList<QSize> sizes;
    bool allLzw = true;
    bool all300Dpi = true;
};

// If the file cannot be opened, this returns zero pages and empty sizes, with both flags still
// true.
TiffFacts ReadTiff(const QString &path)
{
    TiffFacts facts;
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return facts;
    // Visits every directory in turn. TIFFReadDirectory returns false after the last page, which
    // ends the loop.
    do {
        uint32_t width = 0;
        uint32_t height = 0;
        uint16_t compression = 0;
        float xResolution = 0;
        float yResolution = 0;
        uint16_t unit = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution);
        // The Defaulted variant yields the TIFF standard default (inch) when a page has no unit
        // tag, so such pages can still count as 300 dpi.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        ++facts.pages;
        facts.sizes.append(QSize(int(width), int(height)));
        facts.allLzw = facts.allLzw && compression == COMPRESSION_LZW;
        // Resolutions are rounded before comparing, so stored values such as 299.99 still count as
        // 300.
        facts.all300Dpi = facts.all300Dpi && qRound(xResolution) == 300 && qRound(yResolution) == 300 &&
                          unit == RESUNIT_INCH;
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return facts;
}

QString Data(const char *name)
{
    return QStringLiteral(PELVORIN_TEST_DATA "/") + QLatin1String(name);
}

} // namespace

// Real conversions through the shipped converter and Ghostscript.
class TestEndToEnd : public QObject {
    Q_OBJECT

    FormFixture f;
    // These initialisers use f.dir, which works only because f is declared above them and members
    // are initialised in declaration order.
    QString in = f.dir.filePath(QStringLiteral("in"));
    QString out = f.dir.filePath(QStringLiteral("out"));
    std::unique_ptr<Form1> form;

    // Copies a data file into the input folder under a new name and queues it as a job. The new
    // name is what decides the output name.
    QString stage(const char *dataName, const QString &asName)
    {
        const QString path = in + QLatin1Char('/') + asName;
        QFile::copy(Data(dataName), path);
        form->jobs().AddJob(path);
        return path;
    }
    // Each test reads the report right after this click, so the whole run has finished by the time
    // the click returns.
    void start() { QTest::mouseClick(Control(*form, "PushButton2"), Qt::LeftButton); }

private slots:
    void initTestCase()
    {
        QDir().mkpath(in);
        QDir().mkpath(out);
        // Saved before the form is built, with a trailing slash, so the form starts with this
        // output folder.
        f.save("Output Folder", out + QLatin1Char('/'));
        form = f.makeForm();
    }

    void init()
    {
        // Runs before each test so that neither jobs nor report text carry over from the previous
        // test.
        form->jobs().clear();
        f.dialogs.messages.clear();
    }

    void convertsPagesSizesAndFormat()
    {
        stage("one-page-a4.ps", QStringLiteral("report.final.ps"));
        stage("three-pages-letter.ps", QStringLiteral("letter.ps"));
        stage("figure.eps", QStringLiteral("figure.eps"));
        // A stale result with the same name is already present. The bare "Done." below shows it is
        // replaced without any clash being reported.
        QFile old(out + QStringLiteral("/report.final.tif"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older result");
        old.close();
        start();
        QCOMPARE(f.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});

        const TiffFacts a4 = ReadTiff(out + QStringLiteral("/report.final.tif"));
        QCOMPARE(a4.pages, 1);
        // 595 x 842 points at 300/72 dpi gives 2479.17 x 3508.33, which is truncated to 2479 x
        // 3508.
        QCOMPARE(a4.sizes.front(), QSize(2479, 3508)); // 595 x 842 points at 300 dpi
        QVERIFY(a4.allLzw);
        QVERIFY(a4.all300Dpi);
        const TiffFacts letter = ReadTiff(out + QStringLiteral("/letter.tif"));
        QCOMPARE(letter.pages, 3);
        // Letter is 612 x 792 points, and 612 x 300/72 = 2550, 792 x 300/72 = 3300.
        QCOMPARE(letter.sizes, QList<QSize>(3, QSize(2550, 3300)));
        QVERIFY(letter.allLzw && letter.all300Dpi);
        // The EPS is cropped to its bounding box: 144 x 72 points.
        const TiffFacts figure = ReadTiff(out + QStringLiteral("/figure.tif"));
        QCOMPARE(figure.pages, 1);
        QCOMPARE(figure.sizes.front(), QSize(600, 300));
        // The temporary work folder must be gone once the run ends.
        QVERIFY(!QFileInfo::exists(form->workFolder()));
    }

    void resultsBesideTheSourceAreNamedAfterIt()
    {
        auto *option2 = Control<QRadioButton>(*form, "Option2");
        // This option puts results beside their sources in the input folder. Option1 is clicked at
        // the end so later tests write to the output folder again.
        ClickOption(option2);
        stage("one-page-a4.ps", QStringLiteral("noext"));
        stage("one-page-a4.ps", QStringLiteral(".ps"));
        start();
        QCOMPARE(f.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
        QCOMPARE(ReadTiff(in + QStringLiteral("/noext.tif")).pages, 1);
        // A name that is only a leading dot plus "ps" is not treated as an extension, so ".tif" is
        // appended to the whole name.
        QCOMPARE(ReadTiff(in + QStringLiteral("/.ps.tif")).pages, 1);
        auto *option1 = Control<QRadioButton>(*form, "Option1");
        ClickOption(option1);
    }

    void postScriptCannotReachFilesOutsideItsOwn()
    {
        const QString written = QStringLiteral("/tmp/pelvorin-e2e-written.txt");
        const QString victim = QStringLiteral("/tmp/pelvorin-e2e-victim.txt");
        QFile::remove(written);
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::WriteOnly));
        victimFile.close();

        const QString reads = stage("reads-outside.ps", QStringLiteral("reads.ps"));
        const QString writes = stage("writes-outside.ps", QStringLiteral("writes.ps"));
        const QString deletes = stage("deletes-outside.ps", QStringLiteral("deletes.ps"));
        // Staged last, so its single page shows that the three refused files do not stop later
        // jobs.
        stage("one-page-a4.ps", QStringLiteral("after.ps"));
        start();

        QVERIFY(!QFile::exists(written));
        QVERIFY(QFile::exists(victim));
        QFile::remove(victim);
        // Each refusal is named with Ghostscript's own first error line.
        const QStringList report = f.dialogs.messageTexts().value(0).split(QLatin1Char('\n'));
        QCOMPARE(report.mid(0, 3), QStringList({"Done.", "", "3 of 4 files gave no result:"}));
        QCOMPARE(report.size(), 9);
        QCOMPARE((QStringList{report[3], report[5], report[7]}), (QStringList{reads, writes, deletes}));
        for (const int reason : {4, 6, 8})
            QVERIFY2(report[reason].startsWith(QLatin1String("    Error: /")), qPrintable(report[reason]));
        QVERIFY(!QFile::exists(out + QStringLiteral("/reads.tif")));
        QCOMPARE(ReadTiff(out + QStringLiteral("/after.tif")).pages, 1);
    }

    void theShippedSamplesConvert()
    {
        // An earlier test's figure.tif, from another figure.eps, would be a clash to report.
        QVERIFY(QDir(out).removeRecursively() && QDir().mkpath(out));
        // This button queues the five shipped samples. The message list is cleared after the click
        // so that only the run's report is compared.
        QTest::mouseClick(Control(*form, "PushButton10"), Qt::LeftButton);
        QCOMPARE(form->jobs().count(), 5);
        f.dialogs.messages.clear();
        start();
        QCOMPARE(f.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
        const QList<QPair<const char *, int>> pages = {
            {"letter", 1}, {"brochure", 3}, {"figure", 1}, {"gradients", 1}, {"landscape", 1}};
        for (const auto &[name, count] : pages) {
            const TiffFacts facts = ReadTiff(out + QStringLiteral("/%1.tif").arg(QLatin1String(name)));
            QCOMPARE(facts.pages, count);
            QVERIFY(facts.allLzw && facts.all300Dpi);
        }
        const TiffFacts landscape = ReadTiff(out + QStringLiteral("/landscape.tif"));
        // A4 turned sideways: the 2479 x 3508 portrait size with width and height swapped.
        QCOMPARE(landscape.sizes.front(), QSize(3508, 2479));
        // 1200 x 600 pixels at 300 dpi is a bounding box of 288 x 144 points.
        QCOMPARE(ReadTiff(out + QStringLiteral("/figure.tif")).sizes.front(), QSize(1200, 600));
    }

    void aFailedFileIsReportedWithItsFirstErrorLine()
    {
        const QString syntax = stage("syntax-error.ps", QStringLiteral("syntax.ps"));
        const QString undefined = stage("undefined-name.ps", QStringLiteral("undefined.ps"));
        start();
        QCOMPARE(f.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Done.\n\n2 of 2 files gave no result:\n"
                                            "%1\n    Error: /syntaxerror in /----nostringval----\n"
                                            "%2\n    Error: /undefined in nosuchprocedure")
                                 .arg(syntax, undefined)});
        // Neither failed file leaves any output, not even a partial one.
        QVERIFY(QDir(out).entryList({QStringLiteral("syntax*"), QStringLiteral("undefined*")}).isEmpty());
    }

    // The window keeps a failed document's complete pages when its setting
    // says so, and names them in the final report.
    void theWindowKeepsPartialResultsOnRequest()
    {
        f.save("Keep Partial Results", QStringLiteral("True"));
        const QString failing = stage("fails-on-page-three.ps", QStringLiteral("fails.ps"));
        start();
        // Reset straight after the run so later tests go back to discarding partial pages.
        f.save("Keep Partial Results", QStringLiteral("False"));
        QCOMPARE(
            f.dialogs.messageTexts(),
            QStringList{QStringLiteral("Done.\n\n1 of 1 files gave no result:\n%1\n    Error: /undefined in "
                                       "nosuchoperator (2 pages kept in fails.partial.tif)")
                            .arg(failing)});
        QCOMPARE(ReadTiff(out + QStringLiteral("/fails.partial.tif")).pages, 2);
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/fails.tif")));
    }

    void aLongButValidNameConverts()
    {
        // The source name is 248 characters long and the result name is 249.
        const QString base(245, QLatin1Char('n'));
        stage("one-page-a4.ps", base + QStringLiteral(".ps"));
        start();
        QCOMPARE(f.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
        QCOMPARE(ReadTiff(out + QLatin1Char('/') + base + QStringLiteral(".tif")).pages, 1);
    }
};

PELVORIN_TEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
