/*
 * Checks that the fast LZW strip encoder behind fastlzw writes TIFF files byte for byte equal to
 * those libtiff's own encoder writes. WritePages renders the same seeded pages twice, once with
 * the fast encoder switched off and once on, and the test compares the two files. It also uses the
 * change in fastlzw::FastStripsWritten to see whether the fast path took any strip, and it
 * collects every libtiff error report through a process-wide handler. A second test feeds rows out
 * of order and expects TIFFWriteScanline to refuse the first row that skips ahead.
 */
#include "lzw_scanlines.h"
#include "support/test_main.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <tiffio.h>

#include <random>

namespace {

// One page to write: its size in pixels, the strip height in rows, 1 or 3 samples of 8 bits each,
// a libtiff compression code, and how many rows are actually written.
struct PageLayout {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rowsPerStrip;
    std::uint16_t samples;
    std::uint16_t compression;
    std::uint32_t rowsWritten; // fewer than the height: a page that stopped
};

} // namespace

// Registered so that QList<PageLayout> can serve as a QTest data column in
// theFileIsLibtiffsOwn_data.
Q_DECLARE_METATYPE(PageLayout)

namespace {

// Writes pages row by row as Ghostscript's TIFF devices do: a checkpoint
// first, each row, then the directory.
QByteArray WritePages(const QString &path, const QList<PageLayout> &pages)
{
    // Each call starts its own generator from seed 7, so the libtiff run and the fast run of one
    // test row draw the same noise, and any byte difference comes from the encoders alone.
    std::mt19937 random(7);
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    for (const PageLayout &page : pages) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.samples);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression);
        TIFFCheckpointDirectory(tiff);
        // One row holds width × samples bytes: for the A4 colour page that is 2480 × 3 = 7440
        // bytes.
        std::vector<std::uint8_t> row(std::size_t(page.width) * page.samples);
        for (std::uint32_t y = 0; y < page.rowsWritten; ++y) {
            // (x + y) % 53 < 4 marks 4 of every 53 bytes, shifted by one byte per row so the marks
            // form diagonals; marked bytes take random values below 200 and the rest stay 0xff.
            for (std::size_t x = 0; x < row.size(); ++x) // white, with text-like strokes and noise
                row[x] = (x + y) % 53 < 4 ? std::uint8_t(random() % 200) : 0xff;
            // Rows go in order from 0. A refused row returns an empty array, which fails the
            // comparison of the two files.
            if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0)
                return {};
        }
        // When rowsWritten is below height, the directory is written with the remaining rows never
        // supplied, as in the row that stops at 37 of 60.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    QFile file(path);
    // The bytes are read only after TIFFClose, so the comparison covers the header, every strip
    // and every directory.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Ghostscript's way of writing rows, through the fast encoder and through
// libtiff's own: the same file, byte for byte.
class TestLzwScanlines : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // fastStrips says whether the fast encoder should have written at least one strip. It is true
    // when any page is LZW and false for the row with PackBits only.
    void theFileIsLibtiffsOwn_data()
    {
        QTest::addColumn<QList<PageLayout>>("pages");
        QTest::addColumn<bool>("fastStrips");
        // 7440 bytes a row × 8 rows gives strips of 59520 bytes. 100 rows in strips of 8 make 12
        // full strips and a last strip of 4 rows.
        QTest::newRow("an A4 page of colour in 64 KiB strips, the last one short")
            << QList<PageLayout>{{2480, 100, 8, 3, COMPRESSION_LZW, 100}} << true;
        QTest::newRow("three pages: colour, grey, and PackBits left to libtiff")
            << QList<PageLayout>{{700, 50, 7, 3, COMPRESSION_LZW, 50},
                                 {900, 40, 40, 1, COMPRESSION_LZW, 40},
                                 {300, 20, 5, 1, COMPRESSION_PACKBITS, 20}}
            << true;
        // 37 rows in strips of 16 stop 5 rows into the third strip, so the last strip the encoder
        // writes is incomplete.
        QTest::newRow("a page that stopped in the middle of a strip")
            << QList<PageLayout>{{800, 60, 16, 3, COMPRESSION_LZW, 37}} << true;
        QTest::newRow("no LZW page") << QList<PageLayout>{{300, 20, 5, 1, COMPRESSION_PACKBITS, 20}} << false;
    }

    void theFileIsLibtiffsOwn()
    {
        // Ghostscript prints what libtiff reports: a page must give no report of its own.
        static QStringList reports;
        // The list is static because the handler below is a capture-less lambda turned into a
        // plain function pointer, so it can reach only non-local state. It is cleared at the start
        // of each data row.
        reports.clear();
        // Every error libtiff reports during either run lands in reports, and the last check wants
        // the list empty.
        TIFFSetErrorHandler([](const char *, const char *format, va_list arguments) {
            reports << QString::vasprintf(format, arguments);
        });
        QFETCH(QList<PageLayout>, pages);
        QFETCH(bool, fastStrips);
        // FastStripsWritten is a running count across rows, so only its change during this row is
        // checked.
        const std::size_t before = fastlzw::FastStripsWritten();
        fastlzw::UseFastEncoder(false);
        const QByteArray libtiffs = WritePages(dir.filePath(QStringLiteral("libtiff.tif")), pages);
        // With the fast encoder off, the count must not move at all.
        QCOMPARE(fastlzw::FastStripsWritten(), before);
        fastlzw::UseFastEncoder(true);
        const QByteArray fast = WritePages(dir.filePath(QStringLiteral("fast.tif")), pages);
        // This checks only whether some fast strip was written, not how many.
        QCOMPARE(fastlzw::FastStripsWritten() > before, fastStrips);
        QVERIFY(!fast.isEmpty());
        // Sizes are compared first, so a length mismatch gives a readable failure before the plain
        // byte comparison.
        QCOMPARE(fast.size(), libtiffs.size());
        QVERIFY(fast == libtiffs);
        QCOMPARE(reports, QStringList());
    }

    // The strips hold whole rows in order; a row out of order is an error,
    // not a strip with rows missing.
    void rowsOutOfOrderAreRefused()
    {
        fastlzw::UseFastEncoder(true);
        TIFF *tiff = TIFFOpen(QFile::encodeName(dir.filePath(QStringLiteral("order.tif"))).constData(), "w");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 10);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 10);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 5);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        std::vector<std::uint8_t> row(10, 0x7f);
        // Row 0 is accepted and returns 1.
        QCOMPARE(TIFFWriteScanline(tiff, row.data(), 0, 0), 1);
        // Row 2 skips row 1, so it must return -1 rather than leave a gap in the strip.
        QCOMPARE(TIFFWriteScanline(tiff, row.data(), 2, 0), -1);
        TIFFClose(tiff);
    }
};

PELVORIN_CORE_TEST_MAIN(TestLzwScanlines)
#include "test_lzw_scanlines.moc"
