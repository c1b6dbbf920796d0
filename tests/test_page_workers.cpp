// Page workers: a document rendered by several Ghostscript processes and
// joined gives the pages of a single run, pixel for pixel; a failing or
// hanging worker fails the file like a single run would.
#include "convert/conversion_run.h"
#include "convert/headless_host.h"
#include "support/fake_dialogs.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <tiffio.h>

namespace {

struct Page {
    QSize size;
    float xResolution = 0;
    float yResolution = 0;
    uint16_t compression = 0;
    QByteArray pixels;
    bool operator==(const Page &other) const
    {
        return size == other.size && xResolution == other.xResolution && yResolution == other.yResolution &&
               compression == other.compression && pixels == other.pixels;
    }
};

// Every page of a TIFF with its decoded pixels.
QList<Page> ReadPages(const QString &path)
{
    QList<Page> pages;
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return pages;
    do {
        Page page;
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        page.size = QSize(int(width), int(height));
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &page.compression);
        for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
            QByteArray buffer(TIFFStripSize(tiff), Qt::Uninitialized);
            const tmsize_t read = TIFFReadEncodedStrip(tiff, strip, buffer.data(), buffer.size());
            page.pixels.append(buffer.left(read < 0 ? 0 : read));
        }
        pages.append(page);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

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

    Conversion()
    {
        QDir().mkpath(out);
        QDir().mkpath(dir.filePath(QStringLiteral("temp")));
        const QString conf = app.path() + QStringLiteral("/ps/garrowyn.conf");
        WriteTestFile(conf, ReadTestFile(conf) + "\nresolution=100\n");
    }
    QString run(const QString &source, int workers,
                std::chrono::milliseconds limit = DefaultConverterTimeLimit)
    {
        qputenv("PELVORIN_PAGE_WORKERS", QByteArray::number(workers));
        HeadlessHost host({source}, OutputChoice{true, false, out});
        ConversionRun run(dialogs, host);
        run.start(
            RunSetup{dir.filePath(QStringLiteral("temp/ps")), app.path() + QStringLiteral("/ps"), limit});
        qunsetenv("PELVORIN_PAGE_WORKERS");
        return out + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral(".tif");
    }
};

} // namespace

class TestPageWorkers : public QObject {
    Q_OBJECT

private slots:
    void joinedPagesMatchASingleRun_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("pages");
        const QList<QPair<const char *, int>> documents = {
            {"three-pages-letter.ps", 3}, {"brochure.ps", 3},        {"letter.ps", 1},     {"figure.eps", 1},
            {"mixed-sizes.ps", 4},        {"resources-later.ps", 5}, {"image-pages.ps", 3}};
        for (const auto &[name, pages] : documents)
            for (const int workers : {2, 3})
                QTest::addRow("%s, %d workers", name, workers) << Data(name) << workers << pages;
    }

    void joinedPagesMatchASingleRun()
    {
        QFETCH(QString, document);
        QFETCH(int, workers);
        QFETCH(int, pages);
        Conversion single;
        const QList<Page> expected = ReadPages(single.run(document, 1));
        QCOMPARE(expected.size(), pages);
        Conversion joined;
        const QString joinedFile = joined.run(document, workers);
        const QList<Page> actual = ReadPages(joinedFile);
        // Ghostscript puts the first directory right after the header; the
        // joiner writes it after the strips: the pages were joined. (A
        // document without a page count that says showpage only once, as a
        // loop over pages does, is taken for a single page and rendered alone.)
        if (pages > 1 && ReadTestFile(document).contains("%%Pages:"))
            QVERIFY(ReadTestFile(joinedFile).mid(4, 4) != QByteArray("\x08\0\0\0", 4));
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(actual[i] == expected[i], qPrintable(QStringLiteral("page %1 differs").arg(i + 1)));
        QCOMPARE(joined.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
    }

    void aFailingWorkerLeavesNoResult()
    {
        Conversion conversion;
        const QString result = conversion.run(Data("fails-on-page-three.ps"), 2);
        QVERIFY(!QFile::exists(result));
        QVERIFY(conversion.dialogs.messageTexts().value(0).contains(
            QStringLiteral("Error: /undefined in nosuchoperator")));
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

PELVORIN_CORE_TEST_MAIN(TestPageWorkers)
#include "test_page_workers.moc"
