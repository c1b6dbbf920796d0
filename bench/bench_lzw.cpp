// The LZW encoder alone: libtiff's against the fork server's fast one, on the
// strips of uncompressed pages (rendered by the benchmark as Ghostscript
// draws them). Each strip is encoded by one and then the other, round after
// round, in one process, so both meet the same machine; the output is the
// time each took in all, and their ratio. libtiff's encoder writes into a
// TIFF whose output goes nowhere, so its time is the encoding's own.
//
//   pelvorin_bench_lzw ROUNDS PAGE.tif...

#include "fast_lzw.h"

#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Strip {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width, rows;
    std::uint16_t bits, samples;
};

std::vector<Strip> ReadStrips(const char *path)
{
    std::vector<Strip> strips;
    TIFF *tiff = TIFFOpen(path, "r");
    if (!tiff)
        return strips;
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::uint16_t bits = 8, samples = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
        Strip read{std::vector<std::uint8_t>(std::size_t(TIFFStripSize(tiff))), width, 0, bits, samples};
        const tmsize_t size =
            TIFFReadEncodedStrip(tiff, strip, read.bytes.data(), tmsize_t(read.bytes.size()));
        read.bytes.resize(size > 0 ? std::size_t(size) : 0);
        read.rows = std::min(rowsPerStrip, height - strip * rowsPerStrip);
        strips.push_back(std::move(read));
    }
    TIFFClose(tiff);
    return strips;
}

// A TIFF that libtiff encodes into and that keeps nothing.
tmsize_t Discard(thandle_t, void *, tmsize_t size)
{
    return size;
}
toff_t NoSeek(thandle_t, toff_t offset, int)
{
    return offset;
}
int NoClose(thandle_t)
{
    return 0;
}
toff_t NoSize(thandle_t)
{
    return 0;
}

double LibtiffSeconds(Strip &strip)
{
    TIFF *tiff = TIFFClientOpen("encoder", "w", nullptr, reinterpret_cast<TIFFReadWriteProc>(Discard),
                                Discard, NoSeek, NoClose, NoSize, nullptr, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, strip.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, strip.rows);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, strip.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, strip.samples);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, strip.rows);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, strip.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // libtiff changes the data it encodes only to swap bytes, which it does not do here.
    const auto start = Clock::now();
    TIFFWriteEncodedStrip(tiff, 0, strip.bytes.data(), tmsize_t(strip.bytes.size()));
    const auto end = Clock::now();
    TIFFCleanup(tiff);
    return std::chrono::duration<double>(end - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: pelvorin_bench_lzw ROUNDS PAGE.tif...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<Strip> strips;
    for (int i = 2; i < argc; ++i)
        for (Strip &strip : ReadStrips(argv[i]))
            strips.push_back(std::move(strip));
    fastlzw::StripEncoder encoder;
    std::vector<std::uint8_t> out;
    double libtiff = 0, fast = 0, bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Strip &strip : strips) {
            libtiff += LibtiffSeconds(strip);
            const auto start = Clock::now();
            encoder.encode(strip.bytes.data(), strip.bytes.size(), out);
            fast += std::chrono::duration<double>(Clock::now() - start).count();
            bytes += double(strip.bytes.size());
        }
    }
    std::printf("%zu strips, %.0f MB encoded by each\n", strips.size(), bytes / 1e6);
    std::printf("libtiff's encoder: %.3f s (%.2f ns a byte)\n", libtiff, libtiff / bytes * 1e9);
    std::printf("fast encoder:      %.3f s (%.2f ns a byte)\n", fast, fast / bytes * 1e9);
    std::printf("fast/libtiff: %.3f (%.1fx as fast)\n", fast / libtiff, libtiff / fast);
    return 0;
}
