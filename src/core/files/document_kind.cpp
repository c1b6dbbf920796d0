/*
 * Sorts an input by its first bytes into empty, one of four image kinds, or a document, and gives
 * the refusal text for each kind. A document gets an empty refusal. A file that cannot be opened
 * is treated as a document, so the converter reports the error.
 */
#include "core/files/document_kind.h"

#include <QFile>

namespace pelvorin {

DocumentKind KindOfDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DocumentKind::Document; // the converter says why it cannot be read
    // Only the first eight bytes are read, and a shorter file is still matched on the bytes it
    // has.
    const QByteArray start = file.read(8);
    if (start.isEmpty())
        return DocumentKind::Empty;
    if (start.startsWith(QByteArray("II*\0", 4)) || start.startsWith(QByteArray("MM\0*", 4)))
        return DocumentKind::TiffImage;
    if (start.startsWith("\x89PNG"))
        return DocumentKind::PngImage;
    if (start.startsWith("\xFF\xD8\xFF"))
        return DocumentKind::JpegImage;
    if (start.startsWith("GIF8"))
        return DocumentKind::GifImage;
    return DocumentKind::Document;
}

QString KindRefusal(DocumentKind kind)
{
    const auto image = [](const char *format) {
        return QStringLiteral("not a PostScript or PDF document: it is a %1 image")
            .arg(QLatin1String(format));
    };
    switch (kind) {
    case DocumentKind::Empty:
        return QStringLiteral("the file is empty");
    case DocumentKind::TiffImage:
        return image("TIFF");
    case DocumentKind::PngImage:
        return image("PNG");
    case DocumentKind::JpegImage:
        return image("JPEG");
    case DocumentKind::GifImage:
        return image("GIF");
    case DocumentKind::Document:
        break;
    }
    // Document breaks out of the switch and gets an empty string.
    return {};
}

} // namespace pelvorin
