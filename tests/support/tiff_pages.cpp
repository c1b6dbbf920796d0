/*
 * Reads each image directory of a TIFF file through libtiff into one entry: either its size,
 * resolution, sample layout and decoded strips, or its text and page-number tags. Both readers
 * give an empty list when the file cannot be opened, and walk the directories in file order until
 * TIFFReadDirectory finds no more.
 */
#include "support/tiff_pages.h"

#include <QFile>

#include <tiffio.h>

QList<TiffPage> ReadTiffPages(const QString &path)
{
    QList<TiffPage> pages;
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return pages;
    do {
        TiffPage page;
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        page.size = QSize(int(width), int(height));
        // Absent resolution or photometric tags leave the fields as TiffPage set them, while the
        // defaulted calls below fill in libtiff's standard values.
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
        // Each strip is decoded into its own byte array, and a failed read adds an empty one, so
        // there is one pixel array for every strip.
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

QList<TiffTexts> ReadTiffTexts(const QString &path)
{
    QList<TiffTexts> pages;
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return pages;
    // Gives an empty string for an absent or null tag; values are read as UTF-8.
    const auto text = [tiff](ttag_t tag) {
        const char *value = nullptr;
        return TIFFGetField(tiff, tag, &value) == 1 && value ? QString::fromUtf8(value) : QString();
    };
    do {
        TiffTexts page;
        page.documentName = text(TIFFTAG_DOCUMENTNAME);
        page.description = text(TIFFTAG_IMAGEDESCRIPTION);
        page.software = text(TIFFTAG_SOFTWARE);
        uint16_t number = 0;
        uint16_t total = 0;
        // Without a page-number tag, pageNumber and pageTotal keep their defaults.
        if (TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &number, &total) == 1) {
            page.pageNumber = number;
            page.pageTotal = total;
        }
        pages.append(page);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}
