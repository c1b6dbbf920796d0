#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelvorin {

// Which input a result was made from, as every page of it records it in
// standard TIFF tags that readers keep: DocumentName (the input's file name),
// ImageDescription (digests of the input's path and content, so the full path
// is not exposed, and the output choices), Software (Pelvorin, then what drew the pages) and
// PageNumber (page n of N).
struct Provenance {
    QString documentName;
    QByteArray pathDigest;    // SHA-256 of the input's absolute path, in hex
    QByteArray contentDigest; // SHA-256 of the input's bytes as read, in hex
    // The output choices the pages were made with ("device:tiffgray,...",
    // no spaces); empty in a TIFF from before they were recorded.
    QByteArray choices;
    int pageTotal = 0; // read back: the pages its document gave (PageNumber's N), 0 when unknown
};

// The digest of an input's absolute path, as a result's provenance holds it.
QByteArray PathDigest(const QString &source);
// The digest of a file's bytes; nothing when it cannot be read.
std::optional<QByteArray> ContentDigest(const QString &path);

// The provenance the first page of a TIFF records; nothing for a file that is
// no TIFF or that this program did not make.
std::optional<Provenance> ReadProvenance(const QString &tiff);

// Records the provenance in every page of a classic TIFF without touching its
// pages' data: each page's tags are written anew at the end of the file, and
// its pages are numbered from `firstPage` (from 0) of `totalPages`. Software
// becomes "Pelvorin VERSION" followed by what the page said before. False when
// the file is not a classic TIFF this can extend (the file is then unchanged
// or, where a page was done, still a whole TIFF).
bool StampProvenance(const QString &tiff, const Provenance &provenance, int firstPage, int totalPages);

// How an existing result stands to an input.
enum class ResultOwner {
    None,     // there is no such file
    Same,     // made from this input
    Other,    // made from another input
    Unknown,  // a file without provenance (another tool's, or unreadable)
    NotAFile, // no regular file (a FIFO, a folder, a device): never read, never replaced
};
// With `otherInput`, a TIFF of another input also gives the file name it records.
ResultOwner OwnerOf(const QString &result, const QByteArray &pathDigest, QString *otherInput = nullptr);

} // namespace pelvorin
