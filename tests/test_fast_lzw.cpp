/*
 * Checks the fast LZW strip encoder against libtiff. For each pixel layout and byte pattern, the
 * encoder's output must equal, byte for byte, the raw strip libtiff writes for the same data, and
 * libtiff's decoder must return the original bytes from that output. Helper functions write
 * one-strip TIFF files in a temporary folder, either compressing through libtiff or storing
 * already encoded bytes raw, and then read them back. The encoder is one member reused by every
 * case, so state carried from one encode call into the next would show up as a mismatch.
 */
#include "fast_lzw.h"
#include "support/test_main.h"

#include <QTemporaryDir>

#include <tiffio.h>

#include <random>

namespace {

// One strip's layout, as a TIFF records it.
struct Layout {
    std::uint32_t width = 1;
    std::uint32_t rows = 1;
    std::uint16_t bits = 8;
    std::uint16_t samples = 1;
    // Each row is padded to whole bytes: width 1 at 1 bit gives (1*1*1+7)/8 = 1 byte, and 2480 RGB
    // pixels at 8 bits give 7440 bytes.
    std::size_t rowBytes() const { return (std::size_t(width) * bits * samples + 7) / 8; }
    std::size_t bytes() const { return rowBytes() * rows; }
};

TIFF *OpenForWriting(const QString &path, const Layout &layout)
{
    // Every tag a strip reader needs is set before anything is written, and the strip is marked
    // LZW.
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.rows);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    // Three or more samples are marked RGB and fewer are marked grey with zero as black; four
    // samples are then marked again below as a CMYK separation.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // The comma joins both calls into the single statement the if guards, so both calls run only
    // for four samples.
    if (layout.samples == 4)
        TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK),
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds every row, so strip 0 is the whole image.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rows);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    return tiff;
}

// The strip as libtiff's own encoder writes it.
std::vector<std::uint8_t> LibtiffStrip(const QString &path, const Layout &layout,
                                       std::vector<std::uint8_t> data)
{
    TIFF *out = OpenForWriting(path, layout);
    // Lets libtiff compress the data and then reads the strip back raw, so the returned bytes are
    // libtiff's own LZW code stream.
    TIFFWriteEncodedStrip(out, 0, data.data(), tmsize_t(data.size()));
    TIFFClose(out);
    TIFF *in = TIFFOpen(QFile::encodeName(path).constData(), "r");
    // The raw strip size is the compressed length stored in the file.
    std::vector<std::uint8_t> strip(std::size_t(TIFFRawStripSize(in, 0)));
    TIFFReadRawStrip(in, 0, strip.data(), tmsize_t(strip.size()));
    TIFFClose(in);
    return strip;
}

// What libtiff's decoder makes of a strip written raw.
std::vector<std::uint8_t> Decoded(const QString &path, const Layout &layout, std::vector<std::uint8_t> strip)
{
    TIFF *out = OpenForWriting(path, layout);
    // The bytes are stored unchanged under the LZW tag, so reading them as encoded makes libtiff
    // decode our stream.
    TIFFWriteRawStrip(out, 0, strip.data(), tmsize_t(strip.size()));
    TIFFClose(out);
    TIFF *in = TIFFOpen(QFile::encodeName(path).constData(), "r");
    std::vector<std::uint8_t> pixels(layout.bytes());
    const tmsize_t read = TIFFReadEncodedStrip(in, 0, pixels.data(), tmsize_t(pixels.size()));
    TIFFClose(in);
    // A negative count means decoding failed; the result is then empty, and the comparison with
    // the input fails.
    pixels.resize(read < 0 ? 0 : std::size_t(read));
    return pixels;
}

enum class Pattern { OneValue, Counting, Random, Page, PageThenNoise };

// rowBytes is used only by the page patterns, where it restarts the stroke spacing on each row.
std::vector<std::uint8_t> Bytes(Pattern pattern, std::size_t size, std::uint32_t rowBytes)
{
    std::vector<std::uint8_t> data(size);
    // A fixed seed gives the same bytes on every run, so a failing case can be repeated.
    std::mt19937 random(20261214);
    for (std::size_t i = 0; i < size; ++i) {
        switch (pattern) {
        case Pattern::OneValue:
            data[i] = 0xff;
            break;
        case Pattern::Counting:
            data[i] = std::uint8_t(i);
            break;
        case Pattern::Random:
            data[i] = std::uint8_t(random());
            break;
        case Pattern::Page: // white with dark strokes and grey edges, as text renders
            // Within each row, the three bytes at offsets 0 to 2, 97 to 99 and so on are strokes
            // of value 0, 60 or 120, and every other byte is white 0xff.
            data[i] = (i % rowBytes) % 97 < 3 ? std::uint8_t(random() % 3 * 60) : 0xff;
            break;
        case Pattern::PageThenNoise: // a photograph below text: the ratio falls, the table resets
            // The first half follows the page pattern, and the second half is random values of 0
            // or 1.
            data[i] = i < size / 2 ? ((i % rowBytes) % 97 < 3 ? std::uint8_t(random() % 3 * 60) : 0xff)
                                   : std::uint8_t(random() % 2);
            break;
        }
    }
    return data;
}

} // namespace

// The fast encoder against libtiff: the same bytes, and libtiff's decoder
// gives the input back.
class TestFastLzw : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    fastlzw::StripEncoder encoder;

    void compare(const Layout &layout, const std::vector<std::uint8_t> &data)
    {
        std::vector<std::uint8_t> ours;
        encoder.encode(data.data(), data.size(), ours);
        const std::vector<std::uint8_t> theirs = LibtiffStrip(dir.filePath("libtiff.tif"), layout, data);
        // Sizes are compared first, so a length mismatch is reported before the byte comparison.
        QCOMPARE(ours.size(), theirs.size());
        QVERIFY(ours == theirs);
        // A separate file name keeps our strip apart from libtiff's.
        QVERIFY(Decoded(dir.filePath("ours.tif"), layout, ours) == data);
    }

private slots:
    void stripsAreLibtiffsOwn_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("samples");
        const auto row = [](const char *name, Pattern pattern, int width, int rows, int bits, int samples) {
            QTest::newRow(name) << int(pattern) << width << rows << bits << samples;
        };
        // 2480 RGB pixels by 9 rows make 66960 bytes, just over 64 KiB; 2048 CMYK pixels by 8 rows
        // make exactly 65536 bytes.
        row("one value, 64 KiB strip of RGB", Pattern::OneValue, 2480, 9, 8, 3);
        row("counting, one row of grey", Pattern::Counting, 2480, 1, 8, 1);
        row("random, 64 KiB of CMYK", Pattern::Random, 2048, 8, 8, 4);
        row("a text page, 64 KiB of RGB", Pattern::Page, 2480, 9, 8, 3);
        row("a text page, 16-bit RGB", Pattern::Page, 1240, 9, 16, 3);
        row("one pixel wide, one bit", Pattern::Random, 1, 1, 1, 1);
        row("one pixel wide, many rows", Pattern::Counting, 1, 4000, 8, 1);
        // A width of 65536 does not fit in 16 bits, and each such row is 65536 * 3 = 196608 bytes.
        row("65536 pixels wide, one value", Pattern::OneValue, 65536, 64, 8, 3);
        row("65536 pixels wide, random", Pattern::Random, 65536, 1, 8, 3);
        row("65536 pixels wide, a text page", Pattern::Page, 65536, 48, 8, 3);
        row("a text page turning into noise", Pattern::PageThenNoise, 2480, 20, 8, 3);
        // At 1 bit per sample, 2480 pixels pack into 310 bytes per row.
        row("bilevel", Pattern::Page, 2480, 200, 1, 1);
    }

    void stripsAreLibtiffsOwn()
    {
        QFETCH(int, pattern);
        QFETCH(int, width);
        QFETCH(int, rows);
        QFETCH(int, bits);
        QFETCH(int, samples);
        const Layout layout{std::uint32_t(width), std::uint32_t(rows), std::uint16_t(bits),
                            std::uint16_t(samples)};
        // The pattern travels through the data table as an int and is cast back here.
        compare(layout, Bytes(Pattern(pattern), layout.bytes(), std::uint32_t(layout.rowBytes())));
    }

    // A strip that ends just as the codes widen, or as the table fills and
    // resets, ends with the code widths libtiff gives it.
    void stripsEndingAtEveryTableEdge()
    {
        // Random bytes grow the table by roughly one entry per input byte, so every edge is
        // reached within 8000 bytes; this pattern ignores rowBytes.
        const std::vector<std::uint8_t> random = Bytes(Pattern::Random, 8000, 8000);
        // For each edge, the shortest prefix whose table size plus 2 reaches that edge is found by
        // encoding longer and longer prefixes.
        for (const unsigned edge : {511u, 1023u, 2047u, 4093u}) {
            std::size_t length = 1;
            std::vector<std::uint8_t> ignored;
            // Grows the prefix one byte at a time; tableSize() reports the table left by the last
            // encode call.
            while (length < random.size()) {
                encoder.encode(random.data(), length, ignored);
                if (encoder.tableSize() + 2 >= edge)
                    break;
                ++length;
            }
            // Fails, naming the edge, if 8000 random bytes never reach it.
            QVERIFY2(length < random.size(), qPrintable(QString::number(edge)));
            // Six lengths starting at the one found cover a strip ending at the edge and a few
            // bytes past it.
            for (std::size_t size = length; size < length + 6; ++size) {
                const std::vector<std::uint8_t> data(random.begin(), random.begin() + std::ptrdiff_t(size));
                // Each strip is a single grey row as wide as the data.
                compare(Layout{std::uint32_t(size), 1, 8, 1}, data);
            }
        }
    }

    void anEmptyStripIsTheEndCodeAlone()
    {
        std::vector<std::uint8_t> out;
        encoder.encode(nullptr, 0, out);
        QCOMPARE(out, (std::vector<std::uint8_t>{0x80, 0x80})); // 257 in 9 bits, padded
    }
};

// Provides this test's main function; the moc include follows for the Q_OBJECT class.
PELVORIN_CORE_TEST_MAIN(TestFastLzw)
#include "test_fast_lzw.moc"
