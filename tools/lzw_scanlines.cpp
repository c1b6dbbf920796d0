// LZW pages written by the fast encoder, in the fork server's children.
//
// Ghostscript's TIFF devices hand libtiff one row at a time, and libtiff's
// LZW encoder then costs more than drawing the page. The fork server defines
// the libtiff functions a page's rows go through, so that libgs calls these:
// a page that libtiff would encode with plain LZW has its rows gathered into
// strips, each strip encoded by fastlzw::StripEncoder (libtiff's very codes)
// and handed to libtiff as it stands (TIFFWriteRawStrip). libtiff still
// writes the file, the directories and the strip tables, so the TIFF is the
// one libtiff would have written. Any other page, and every page when
// PELVORIN_FAST_LZW=0, goes to libtiff's own functions untouched.

#include "lzw_scanlines.h"

#include "fast_lzw.h"

#include <tiffio.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

template <typename Function> Function LibtiffsOwn(const char *name)
{
    void *found = ::dlsym(RTLD_NEXT, name);
    if (!found)
        std::abort(); // libgs came without libtiff: nothing could be written at all
    return reinterpret_cast<Function>(found);
}

bool &FastEncoderWanted()
{
    static bool wanted = [] {
        const char *setting = std::getenv("PELVORIN_FAST_LZW");
        return !setting || std::strcmp(setting, "0") != 0;
    }();
    return wanted;
}

std::size_t g_fastStrips = 0;

// The rows of a page's current strip, until the strip is whole.
struct Page {
    bool fast = false;
    std::uint32_t rowsPerStrip = 0;
    std::uint32_t imageLength = 0;
    std::size_t rowBytes = 0;
    std::uint32_t firstRow = 0; // of the strip being gathered
    std::uint32_t nextRow = 0;
    std::vector<std::uint8_t> rows;
};

std::map<TIFF *, Page> &Pages()
{
    static std::map<TIFF *, Page> pages;
    return pages;
}

fastlzw::StripEncoder &Encoder()
{
    static fastlzw::StripEncoder encoder;
    return encoder;
}

// Plain LZW in one strip after another, as libtiff would encode it row by
// row without changing a byte: no predictor, no bit reversal, no swapping.
Page StartPage(TIFF *tif)
{
    Page page;
    std::uint16_t compression = 0, predictor = 0, planar = 0, fillOrder = 0;
    // Only an LZW page has a predictor to ask for; asking another is an error libtiff reports.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_LZW)
        return page;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.imageLength);
    page.rowBytes = static_cast<std::size_t>(TIFFScanlineSize64(tif));
    page.fast = FastEncoderWanted() && predictor == PREDICTOR_NONE && planar == PLANARCONFIG_CONTIG &&
                fillOrder == FILLORDER_MSB2LSB && !TIFFIsTiled(tif) && !TIFFIsByteSwapped(tif) &&
                page.rowsPerStrip > 0 && page.imageLength > 0 && page.rowBytes > 0;
    return page;
}

bool WriteStrip(TIFF *tif, Page &page)
{
    if (page.rows.empty())
        return true;
    static std::vector<std::uint8_t>
        encoded; // Ghostscript writes its pages from one thread, as the encoder assumes
    Encoder().encode(page.rows.data(), page.rows.size(), encoded);
    const std::uint32_t strip = TIFFComputeStrip(tif, page.firstRow, 0);
    const tmsize_t written =
        TIFFWriteRawStrip(tif, strip, encoded.data(), static_cast<tmsize_t>(encoded.size()));
    ++g_fastStrips;
    page.rows.clear();
    page.firstRow = page.nextRow;
    return written == static_cast<tmsize_t>(encoded.size());
}

// A page that ends before its last strip is whole writes what it has, as
// libtiff does with a strip it was encoding.
bool FinishPage(TIFF *tif)
{
    const auto found = Pages().find(tif);
    if (found == Pages().end())
        return true;
    const bool written = !found->second.fast || WriteStrip(tif, found->second);
    Pages().erase(found);
    return written;
}

} // namespace

void fastlzw::UseFastEncoder(bool use)
{
    FastEncoderWanted() = use;
}

std::size_t fastlzw::FastStripsWritten()
{
    return g_fastStrips;
}

extern "C" int TIFFWriteScanline(TIFF *tif, void *buf, uint32_t row, uint16_t sample)
{
    static const auto libtiffs =
        LibtiffsOwn<int (*)(TIFF *, void *, uint32_t, uint16_t)>("TIFFWriteScanline");
    if (row == 0 && sample == 0) {
        FinishPage(tif);
        Pages()[tif] = StartPage(tif);
    }
    const auto found = Pages().find(tif);
    if (found == Pages().end() || !found->second.fast)
        return libtiffs(tif, buf, row, sample);
    Page &page = found->second;
    if (row != page.nextRow || sample != 0) {
        TIFFErrorExt(TIFFClientdata(tif), TIFFFileName(tif), "rows must come in order: row %u after %u", row,
                     page.nextRow - 1);
        return -1;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(buf);
    page.rows.insert(page.rows.end(), bytes, bytes + page.rowBytes);
    ++page.nextRow;
    if (page.nextRow - page.firstRow < page.rowsPerStrip && page.nextRow < page.imageLength)
        return 1;
    return WriteStrip(tif, page) ? 1 : -1;
}

extern "C" int TIFFWriteDirectory(TIFF *tif)
{
    static const auto libtiffs = LibtiffsOwn<int (*)(TIFF *)>("TIFFWriteDirectory");
    const bool finished = FinishPage(tif);
    return libtiffs(tif) && finished;
}

extern "C" void TIFFCleanup(TIFF *tif)
{
    static const auto libtiffs = LibtiffsOwn<void (*)(TIFF *)>("TIFFCleanup");
    FinishPage(tif);
    libtiffs(tif);
}

extern "C" void TIFFClose(TIFF *tif)
{
    static const auto libtiffs = LibtiffsOwn<void (*)(TIFF *)>("TIFFClose");
    FinishPage(tif);
    libtiffs(tif);
}
