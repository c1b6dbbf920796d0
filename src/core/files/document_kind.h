#pragma once

#include <QString>

namespace pelvorin {

// What a file to convert holds, as its first bytes tell.
enum class DocumentKind { Empty, Document, TiffImage, PngImage, JpegImage, GifImage };

DocumentKind KindOfDocument(const QString &path);

// Why a file of that kind gives no TIFF, in words a user can act on; empty
// for a document, whose reason is the converter's.
QString KindRefusal(DocumentKind kind);

} // namespace pelvorin
