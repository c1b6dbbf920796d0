/*
 * Reads page counts from two kinds of file without trusting them: the DSC comments of a PostScript
 * document and the chain of image directories in a TIFF. DeclaredPageCount scans in two phases. It
 * reads the header, and only when the header deferred its count with "(atend)" does it read the
 * rest of the file, tracking the nesting of embedded documents. TiffPageCount follows
 * next-directory offsets from the header. It bounds each step by the file size, a set of offsets
 * already visited and MaxPages, so a damaged or looping file yields -1 instead of hanging.
 */
#include "core/files/page_counts.h"

#include <QFile>
#include <QSet>

namespace pelvorin {

namespace {

// DSC lines are at most 255 characters; longer lines are read in pieces.
constexpr qint64 MaxLine = 4096;
// No document comes near this many pages; a larger count is not one.
constexpr int MaxPages = 1'000'000;

// The line begins with "%%Pages:", eight characters, so the value starts at index 8 and only its
// first space-separated word is parsed. For example, "%%Pages: 12 1" gives "12 1", then "12", then
// 12. "(atend)" fails toInt and gives nothing.
std::optional<int> CountIn(const QByteArray &line)
{
    const QByteArray value = line.mid(8).trimmed();
    const QByteArray number = value.left(value.indexOf(' ') < 0 ? value.size() : value.indexOf(' '));
    bool ok = false;
    const int count = number.toInt(&ok, 10);
    if (!ok || count < 0 || count > MaxPages)
        return std::nullopt;
    return count;
}

} // namespace

std::optional<int> DeclaredPageCount(const QString &postscript)
{
    QFile file(postscript);
    // A file whose first line does not start with "%!" is not read as PostScript at all.
    if (!file.open(QIODevice::ReadOnly) || !file.readLine(MaxLine).startsWith("%!"))
        return std::nullopt;
    std::optional<int> count;
    bool atEnd = false;
    bool inHeader = true;
    int embedded = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(MaxLine);
        if (inHeader) {
            // The header ends at %%EndComments or at the first line not starting with "%". Without
            // "(atend)" the header's count is final, possibly none; with it, scanning goes on in
            // trailer mode.
            if (line.startsWith("%%EndComments") || !line.startsWith('%')) {
                if (!atEnd)
                    return count;
                inHeader = false;
            } else if (line.startsWith("%%Pages:") && !count && !atEnd) {
                atEnd = line.mid(8).trimmed() == "(atend)";
                count = CountIn(line);
            }
            continue;
        }
        // After the header only the trailer's count is wanted: the last one
        // outside embedded documents.
        if (line.startsWith("%%BeginDocument"))
            ++embedded;
        else if (line.startsWith("%%EndDocument"))
            embedded = std::max(0, embedded - 1);
        else if (embedded == 0 && line.startsWith("%%Pages:"))
            count = CountIn(line);
    }
    // After the header every top-level match overwrites the count, so the last one wins, and a
    // malformed last one leaves nothing. A file that ends inside its header returns whatever the
    // header gave.
    return count;
}

int TiffPageCount(const QString &tiff)
{
    QFile file(tiff);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray order = file.read(2);
    if (order != "II" && order != "MM")
        return -1;
    const bool bigEndian = order == "MM";
    const quint64 size = quint64(file.size());
    const auto number = [&](quint64 offset, int bytes, quint64 &value) {
        if (!file.seek(qint64(offset)))
            return false;
        const QByteArray data = file.read(bytes);
        if (data.size() != bytes)
            return false;
        value = 0;
        // Bytes are put together least significant first, reading them in reverse for "MM"; for
        // example, big-endian bytes 00 2A give 42.
        for (int i = 0; i < bytes; ++i)
            value |= quint64(uchar(data[bigEndian ? bytes - 1 - i : i])) << (8 * i);
        return true;
    };
    quint64 magic = 0;
    if (!number(2, 2, magic) || (magic != 42 && magic != 43))
        return -1;
    // 42 marks a classic TIFF: 4-byte offsets, a 2-byte entry count and 12-byte entries, with the
    // first offset at byte 4. 43 marks a BigTIFF: 8, 8 and 20 bytes, with the first offset at byte
    // 8.
    const bool big = magic == 43;
    const int offsetSize = big ? 8 : 4;
    const int countSize = big ? 8 : 2;
    const quint64 entrySize = big ? 20 : 12;
    quint64 directory = 0;
    if (!number(big ? 8 : 4, offsetSize, directory))
        return -1;
    QSet<quint64> seen;
    int pages = 0;
    while (directory != 0) {
        quint64 entries = 0;
        // Each directory must start inside the file, must not repeat (which would be a loop) and
        // must not push past MaxPages. Its entry count may not exceed what the file could hold,
        // which keeps entries * entrySize within the file size.
        if (directory >= size || seen.contains(directory) || pages >= MaxPages ||
            !number(directory, countSize, entries) || entries > size / entrySize)
            return -1;
        seen.insert(directory);
        ++pages;
        // The next offset lies after the count field and all the entries; for example, a classic
        // directory at 8 with 10 entries has its pointer at 8 + 2 + 120 = 130.
        if (!number(directory + quint64(countSize) + entries * entrySize, offsetSize, directory))
            return -1;
    }
    return pages;
}

} // namespace pelvorin
