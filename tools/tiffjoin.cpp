// pelvorin-tiffjoin OUT PART...: joins the multi-page TIFFs that page workers
// wrote (part i holds pages i, i+n, i+2n, ... of the document, n parts) into
// one TIFF in page order. Each page's compressed strips are copied as they are,
// with its own tags, so no pixel is decoded or encoded again. A missing or
// empty part holds no pages. Exits non-zero, leaving no OUT, on any fault.
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

bool Fail(const std::string &message)
{
    std::fprintf(stderr, "pelvorin-tiffjoin: %s\n", message.c_str());
    return false;
}

template <typename T> void CopyField(TIFF *in, TIFF *out, ttag_t tag)
{
    T value{};
    if (TIFFGetField(in, tag, &value))
        TIFFSetField(out, tag, value);
}

void CopyString(TIFF *in, TIFF *out, ttag_t tag)
{
    const char *value = nullptr;
    if (TIFFGetField(in, tag, &value) && value)
        TIFFSetField(out, tag, value);
}

// Copies the current page of `in` as page `page` of `out`.
bool CopyPage(TIFF *in, TIFF *out, std::uint16_t page)
{
    if (TIFFIsTiled(in))
        return Fail("tiled pages are not joined");
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    for (const ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP,
                             TIFFTAG_SUBFILETYPE, TIFFTAG_GROUP3OPTIONS, TIFFTAG_GROUP4OPTIONS})
        CopyField<std::uint32_t>(in, out, tag);
    for (const ttag_t tag :
         {TIFFTAG_BITSPERSAMPLE, TIFFTAG_PHOTOMETRIC, TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION,
          TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PLANARCONFIG, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PREDICTOR,
          TIFFTAG_INKSET, TIFFTAG_SAMPLEFORMAT, TIFFTAG_CLEANFAXDATA})
        CopyField<std::uint16_t>(in, out, tag);
    for (const ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_XPOSITION, TIFFTAG_YPOSITION})
        CopyField<float>(in, out, tag);
    for (const ttag_t tag :
         {TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION,
          TIFFTAG_PAGENAME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_MAKE, TIFFTAG_MODEL})
        CopyString(in, out, tag);
    std::uint16_t extraCount = 0;
    std::uint16_t *extra = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extra);
    std::uint32_t profileSize = 0;
    void *profile = nullptr;
    if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &profileSize, &profile))
        TIFFSetField(out, TIFFTAG_ICCPROFILE, profileSize, profile);
    // The page's number in the joined document, as a single run writes it.
    TIFFSetField(out, TIFFTAG_PAGENUMBER, page, std::uint16_t(0));

    std::vector<unsigned char> buffer;
    const tstrip_t strips = TIFFNumberOfStrips(in);
    for (tstrip_t strip = 0; strip < strips; ++strip) {
        const tmsize_t size = TIFFRawStripSize(in, strip);
        if (size < 0)
            return Fail("a strip cannot be read");
        buffer.resize(static_cast<std::size_t>(size));
        const tmsize_t read = TIFFReadRawStrip(in, strip, buffer.data(), size);
        if (read < 0 || TIFFWriteRawStrip(out, strip, buffer.data(), read) != read)
            return Fail("a strip cannot be copied");
    }
    return TIFFWriteDirectory(out) == 1 || Fail("a page cannot be written");
}

bool Join(const char *output, const std::vector<std::string> &parts)
{
    std::vector<TiffFile> inputs;
    std::vector<int> pages;
    int total = 0;
    for (const std::string &part : parts) {
        std::FILE *probe = std::fopen(part.c_str(), "rb");
        const bool present = probe && std::fgetc(probe) != EOF;
        if (probe)
            std::fclose(probe);
        inputs.emplace_back(present ? TIFFOpen(part.c_str(), "r") : nullptr);
        if (present && !inputs.back())
            return Fail(part + " is no TIFF");
        pages.push_back(inputs.back() ? TIFFNumberOfDirectories(inputs.back().get()) : 0);
        total += pages.back();
    }
    if (total == 0)
        return Fail("no page to join");
    // Part i must hold exactly the pages i, i + n, ... of `total`.
    const int n = static_cast<int>(parts.size());
    for (int i = 0; i < n; ++i) {
        if (pages[i] != (total - i + n - 1) / n)
            return Fail("the parts' page counts do not fit together");
    }
    const TiffFile out(TIFFOpen(output, "w"));
    if (!out)
        return Fail(std::string("cannot write ") + output);
    for (int page = 0; page < total; ++page) {
        TIFF *in = inputs[page % n].get();
        if (!TIFFSetDirectory(in, static_cast<tdir_t>(page / n)) ||
            !CopyPage(in, out.get(), static_cast<std::uint16_t>(page)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT PART...\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> parts(argv + 2, argv + argc);
    if (Join(argv[1], parts))
        return 0;
    std::remove(argv[1]);
    return 1;
}
