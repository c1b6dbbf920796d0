// pelvorin-tiffjoin [--round-robin N] [--page-files] OUT PART...: joins the multi-page TIFFs
// that page workers wrote (part i holds pages i, i+n, i+2n, ... of the
// document, n parts) into one TIFF in page order. With --round-robin N the
// parts share only the first N pages that way, and the first part also holds
// every page after N. With --page-files each page goes to a file of its own,
// OUT0001.tif, OUT0002.tif, ... Each page's compressed strips are copied as they are,
// with its own tags, so no pixel is decoded or encoded again. A missing or
// empty part holds no pages. Leaves no OUT on any fault; exits 3 when the
// parts' page counts cannot come from one document, 1 on other faults.
// pelvorin-tiffjoin --check FILE: exits 0 when FILE is a TIFF whose pages it reads.
#include "confine.h"
#include "tiff_header.h"

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

constexpr int PagesDoNotFit = 3;
// No Ghostscript page comes near this many pixels a side (A0 at 2400 dpi is
// about 80,000); a part claiming more is damaged, not large.
constexpr std::uint32_t MaxPageSide = 1u << 20;

struct Part {
    TiffFile tiff;
    std::int64_t fileSize = 0;
    int pages = 0;
};

bool Fail(const std::string &message)
{
    std::fprintf(stderr, "pelvorin-tiffjoin: %s\n", message.c_str());
    return false;
}

// The same, as the exit status of a failed join.
int Refuse(const std::string &message)
{
    Fail(message);
    return 1;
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
bool CopyPage(const Part &part, TIFF *out, std::uint16_t page)
{
    TIFF *in = part.tiff.get();
    if (TIFFIsTiled(in))
        return Fail("tiled pages are not joined");
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height) ||
        width == 0 || height == 0 || width > MaxPageSide || height > MaxPageSide)
        return Fail("a page has implausible dimensions");
    if (TIFFNumberOfStrips(in) > height)
        return Fail("a page has more strips than rows");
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
        // A strip cannot be larger than the file that holds it.
        if (size > part.fileSize)
            return Fail("a strip claims more bytes than its file holds");
        buffer.resize(static_cast<std::size_t>(size));
        const tmsize_t read = TIFFReadRawStrip(in, strip, buffer.data(), size);
        if (read < 0 || TIFFWriteRawStrip(out, strip, buffer.data(), read) != read)
            return Fail("a strip cannot be copied");
    }
    return TIFFWriteDirectory(out) == 1 || Fail("a page cannot be written");
}

// The number of pages part `index` of `count` holds when `total` pages are
// shared round robin over the first `roundRobin` pages, the rest in part 0.
int ExpectedPages(int index, int count, int total, int roundRobin)
{
    const int shared = total < roundRobin ? total : roundRobin;
    const int own = (shared - index + count - 1) / count;
    return index == 0 ? own + (total - shared) : own;
}

// The part that holds page `page` (from 0), and the page's index in it.
std::pair<int, int> PageSource(int page, int count, int roundRobin)
{
    if (page < roundRobin)
        return {page % count, page / count};
    return {0, (roundRobin + count - 1) / count + (page - roundRobin)};
}

// The name of page `page` (from 0) with --page-files.
std::string PageFileName(const std::string &prefix, int page)
{
    char number[16];
    std::snprintf(number, sizeof number, "%04d", page + 1);
    return prefix + number + ".tif";
}

int Join(const std::string &output, const std::vector<std::string> &paths, int roundRobin, bool pageFiles,
         int &pagesWritten)
{
    std::vector<Part> parts;
    int total = 0;
    for (const std::string &path : paths) {
        Part part;
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && status.st_size > 0) {
            part.fileSize = status.st_size;
            // libtiff reads only what starts as a TIFF: a document may have written its part itself.
            const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (file < 0)
                return Refuse(path + " cannot be read");
            const bool image = tiffheader::LooksLikeTiff(file);
            ::close(file);
            if (!image)
                return Refuse(path + " is no TIFF");
            part.tiff.reset(TIFFOpen(path.c_str(), "r"));
            if (!part.tiff)
                return Refuse(path + " is no TIFF");
            part.pages = TIFFNumberOfDirectories(part.tiff.get());
        }
        total += part.pages;
        parts.push_back(std::move(part));
    }
    if (total == 0)
        return Refuse("no page to join");
    if (total > std::numeric_limits<std::uint16_t>::max())
        return Refuse("too many pages to number");
    const int count = static_cast<int>(parts.size());
    for (int i = 0; i < count; ++i) {
        if (parts[i].pages != ExpectedPages(i, count, total, roundRobin)) {
            Fail("the parts' page counts do not fit together");
            return PagesDoNotFit;
        }
    }
    TiffFile out;
    for (int page = 0; page < total; ++page) {
        if (pageFiles || page == 0) {
            const std::string name = pageFiles ? PageFileName(output, page) : output;
            out.reset(TIFFOpen(name.c_str(), "w"));
            if (!out)
                return Refuse("cannot write " + name);
            ++pagesWritten;
        }
        const auto [index, directory] = PageSource(page, count, roundRobin);
        const Part &part = parts[static_cast<std::size_t>(index)];
        if (!TIFFSetDirectory(part.tiff.get(), static_cast<tdir_t>(directory)) ||
            !CopyPage(part, out.get(), static_cast<std::uint16_t>(pageFiles ? 0 : page)))
            return 1;
    }
    return 0;
}

} // namespace

// --check FILE: whether FILE is a TIFF whose every page libtiff reads; a
// document can write its output file itself instead of drawing pages.
int Check(const char *path)
{
    bool image = tiffheader::FileLooksLikeTiff(path);
    if (image) {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        const TiffFile tiff(TIFFOpen(path, "r"));
        image = tiff != nullptr;
        while (image && TIFFReadDirectory(tiff.get())) {
        }
        image = image && TIFFLastDirectory(tiff.get());
    }
    if (!image)
        std::fprintf(stderr, "Error: the result is not a TIFF image\n");
    return image ? 0 : 1;
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--check") {
        const std::string path = argv[2];
        const std::size_t slash = path.rfind('/');
        if (!confine::ToFolder(
                slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1)).c_str()))
            return Refuse("cannot confine itself");
        return Check(argv[2]);
    }
    int roundRobin = std::numeric_limits<int>::max();
    bool pageFiles = false;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string option = argv[first];
        if (option == "--page-files") {
            pageFiles = true;
        } else if (option == "--round-robin" && first + 1 < argc) {
            char *end = nullptr;
            const char *count = argv[++first];
            const long value = std::strtol(count, &end, 10);
            if (*count == '\0' || *end != '\0' || value < 0 || value > std::numeric_limits<int>::max()) {
                Fail("--round-robin needs a page count");
                return 2;
            }
            roundRobin = static_cast<int>(value);
        } else {
            break;
        }
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [--round-robin N] [--page-files] OUT PART...\n", argv[0]);
        return 2;
    }
    const std::string output = argv[first];
    const std::vector<std::string> parts(argv + first + 1, argv + argc);
    // Parts and pages lie in the output's folder (the converter's work folder): nothing else is reached.
    const std::size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    if (!confine::ToFolder(folder.c_str()))
        return Refuse("cannot confine itself to " + folder);
    int status = 1;
    int pagesWritten = 0;
    try {
        status = Join(output, parts, roundRobin, pageFiles, pagesWritten);
    } catch (const std::exception &error) {
        Fail(error.what());
        status = 1;
    }
    if (status != 0) {
        if (!pageFiles)
            std::remove(output.c_str());
        for (int page = 0; pageFiles && page < pagesWritten; ++page)
            std::remove(PageFileName(output, page).c_str());
    }
    return status;
}
