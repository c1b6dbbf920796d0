/*
 * Records in a TIFF result which input it came from, and reads that record back, by rewriting the
 * file's image directories in place. StampProvenance walks the directory chain through
 * ClassicTiff. For each page, StampDirectory drops any DocumentName, ImageDescription, PageNumber
 * and Software entries, appends fresh ones and a new sorted directory at the end of the file, and
 * repoints the previous pointer at it. The old directories stay in the file but are no longer
 * linked. ReadProvenance parses the first directory's description back into a Provenance, and
 * OwnerOf uses it to tell whether an existing result was made from the same input path.
 */
#include "core/files/provenance.h"

#include "build_config.h"
#include "core/base/failure.h"
#include "core/platform/paths_platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <vector>

namespace pelvorin {

namespace {

// TIFF tag numbers and field types written by the stamp.
constexpr quint16 DocumentNameTag = 269;
constexpr quint16 ImageDescriptionTag = 270;
constexpr quint16 PageNumberTag = 297;
constexpr quint16 SoftwareTag = 305;
constexpr quint16 AsciiType = 2;
constexpr quint16 ShortType = 3;
// The largest offset the 32-bit offset fields of a classic TIFF can hold.
constexpr quint64 ClassicLimit = 0xFFFFFFFFu;
// Opens every description the stamp writes; ReadProvenance ignores a description without it.
const QByteArray DescriptionStart = "Pelvorin source: ";

// One 12-byte directory entry, with tag, type and count decoded and the value field kept raw.
struct Entry {
    quint16 tag = 0;
    quint16 type = 0;
    quint32 count = 0;
    QByteArray value; // the 4 bytes as stored: the value itself, or where it lies
};

// A classic TIFF read and extended in its own byte order.
class ClassicTiff {
public:
    explicit ClassicTiff(const QString &path) : m_file(path) {}

    // Reading goes through OpenRegularSource, while writing opens the file directly. Either way
    // the file must start with "II" or "MM" followed by 42, so a BigTIFF (43) is refused for both
    // reading and stamping.
    bool open(QIODevice::OpenMode mode)
    {
        // A TIFF is only ever read from a regular file: a FIFO at its name would never answer.
        if (mode == QIODevice::ReadOnly) {
            try {
                OpenRegularSource(m_file, m_file.fileName());
            } catch (const Failure &) {
                return false;
            }
        } else if (!m_file.open(mode)) {
            return false;
        }
        const QByteArray header = m_file.read(4);
        if (header.size() != 4 || (!header.startsWith("II") && !header.startsWith("MM")))
            return false;
        m_bigEndian = header.startsWith("MM");
        return decode(header.mid(2, 2)) == 42;
    }
    // Reads 1 to 4 bytes as an unsigned number in the file's byte order; "MM" 00 2A and "II" 2A 00
    // both give 42.
    quint32 decode(const QByteArray &bytes) const
    {
        quint32 value = 0;
        for (int i = 0; i < bytes.size(); ++i)
            value |= quint32(uchar(bytes[m_bigEndian ? bytes.size() - 1 - i : i])) << (8 * i);
        return value;
    }
    // Does the reverse of decode: encode(300, 2) is 01 2C for big endian and 2C 01 for little
    // endian.
    QByteArray encode(quint32 value, int bytes) const
    {
        QByteArray out(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            out[m_bigEndian ? bytes - 1 - i : i] = char((value >> (8 * i)) & 0xFF);
        return out;
    }
    // Gives nothing when the seek fails or fewer bytes than asked for are there, such as near the
    // end of the file.
    std::optional<QByteArray> read(quint64 offset, qint64 size)
    {
        if (!m_file.seek(qint64(offset)))
            return std::nullopt;
        QByteArray data = m_file.read(size);
        if (data.size() != size)
            return std::nullopt;
        return data;
    }
    std::optional<quint32> number(quint64 offset, int bytes)
    {
        const auto data = read(offset, bytes);
        return data ? std::optional<quint32>(decode(*data)) : std::nullopt;
    }
    // The entries of the directory at `offset` and the offset of the next one.
    std::optional<std::pair<std::vector<Entry>, quint32>> directory(quint32 offset)
    {
        const auto count = number(offset, 2);
        // Checks that the whole directory (count, 12-byte entries and 4-byte next pointer) lies
        // inside the file before reading it, summing in 64 bits so that a large count cannot wrap.
        // For example, offset 8 with 3 entries needs 8 + 2 + 36 + 4 = 50 bytes.
        if (!count || quint64(offset) + 2 + quint64(*count) * 12 + 4 > quint64(m_file.size()))
            return std::nullopt;
        const auto raw = read(offset + 2, qint64(*count) * 12);
        const auto next = number(offset + 2 + quint64(*count) * 12, 4);
        if (!raw || !next)
            return std::nullopt;
        std::vector<Entry> entries;
        for (quint32 i = 0; i < *count; ++i) {
            // Each entry holds a 2-byte tag, a 2-byte type, a 4-byte count and 4 bytes of value or
            // offset.
            const QByteArray entry = raw->mid(int(i) * 12, 12);
            entries.push_back({quint16(decode(entry.left(2))), quint16(decode(entry.mid(2, 2))),
                               decode(entry.mid(4, 4)), entry.mid(8, 4)});
        }
        return std::make_pair(entries, *next);
    }
    // The text of an ASCII entry, without its closing NUL.
    QByteArray text(const Entry &entry)
    {
        // Only ASCII entries are read, and counts above 65536 are refused so that a damaged count
        // cannot request a huge read; an empty result stands for no text.
        if (entry.type != AsciiType || entry.count == 0 || entry.count > 65536)
            return {};
        // Up to 4 bytes sit in the entry itself; longer text lies at the offset those bytes hold,
        // and a failed read gives empty text.
        const QByteArray value = entry.count <= 4
                                     ? entry.value.left(int(entry.count))
                                     : read(decode(entry.value), entry.count).value_or(QByteArray());
        return value.left(value.indexOf('\0') < 0 ? value.size() : value.indexOf('\0'));
    }
    // Writes `data` at the end of the file, on a word boundary; where it went.
    std::optional<quint32> append(const QByteArray &data)
    {
        // TIFF data must start on an even offset, so an odd-sized file gets one padding byte
        // first. Data that would end past ClassicLimit cannot be addressed and is refused.
        quint64 end = quint64(m_file.size());
        if (end % 2 != 0 && m_file.seek(qint64(end)) && m_file.write("\0", 1) == 1)
            ++end;
        if (end + quint64(data.size()) > ClassicLimit || !m_file.seek(qint64(end)) ||
            m_file.write(data) != data.size())
            return std::nullopt;
        return quint32(end);
    }
    // Overwrites bytes in place; StampDirectory uses it to repoint the previous next-directory
    // pointer.
    bool put(quint64 offset, const QByteArray &data)
    {
        return m_file.seek(qint64(offset)) && m_file.write(data) == data.size();
    }
    bool flush() { return m_file.flush(); }

private:
    QFile m_file;
    bool m_bigEndian = false;
};

QByteArray Hex(const QByteArray &digest)
{
    return digest.toHex();
}

// Gives the first entry with the tag, or nothing when there is none.
std::optional<Entry> Find(const std::vector<Entry> &entries, quint16 tag)
{
    for (const Entry &entry : entries)
        if (entry.tag == tag)
            return entry;
    return std::nullopt;
}

// An ASCII entry holding `text`, its data appended to the file when it does not fit in the entry.
std::optional<Entry> AsciiEntry(ClassicTiff &tiff, quint16 tag, const QByteArray &text)
{
    // The count includes the closing NUL. Text of up to 3 characters fits in the 4 value bytes,
    // padded with NULs; for example, "ab" is stored as a, b, 0, 0 with count 3.
    QByteArray data = text;
    data.append('\0');
    Entry entry{tag, AsciiType, quint32(data.size()), {}};
    if (data.size() <= 4) {
        entry.value = data.leftJustified(4, '\0');
        return entry;
    }
    const auto offset = tiff.append(data);
    if (!offset)
        return std::nullopt;
    entry.value = tiff.encode(*offset, 4);
    return entry;
}

// What Software says after the stamp: Pelvorin first, then whatever drew the page.
QByteArray SoftwareText(const QByteArray &before)
{
    // A Software text already stamped keeps only what follows its first "; ", or nothing when it
    // has none, so stamping again does not stack version prefixes.
    QByteArray drawer = before;
    if (drawer.startsWith("Pelvorin"))
        drawer = drawer.mid(drawer.indexOf("; ") < 0 ? drawer.size() : drawer.indexOf("; ") + 2);
    const QByteArray pelvorin = "Pelvorin " + QByteArray(BuildConfig::Version);
    return drawer.isEmpty() ? pelvorin : pelvorin + "; " + drawer;
}

// Writes one page's directory anew with the provenance tags; gives where the
// pointer to the next directory now lies.
std::optional<quint32> StampDirectory(ClassicTiff &tiff, std::vector<Entry> entries, quint32 next,
                                      quint32 pointerAt, const Provenance &provenance, int page, int total)
{
    // Software is read before the entries are erased, so the program that drew the page survives
    // the rewrite.
    const QByteArray software = SoftwareText(tiff.text(Find(entries, SoftwareTag).value_or(Entry())));
    // All four tags are removed first, so stamping again replaces them rather than duplicating
    // them.
    std::erase_if(entries, [](const Entry &entry) {
        return entry.tag == DocumentNameTag || entry.tag == ImageDescriptionTag ||
               entry.tag == PageNumberTag || entry.tag == SoftwareTag;
    });
    // The fields are space-separated key=value pairs; ReadProvenance reads each one up to the next
    // space.
    QByteArray description = DescriptionStart + "path-sha256=" + provenance.pathDigest +
                             " content-sha256=" + provenance.contentDigest;
    if (!provenance.choices.isEmpty())
        description += " choices=" + provenance.choices;
    for (const auto &[tag, text] :
         {std::pair{DocumentNameTag, provenance.documentName.toUtf8()},
          std::pair{ImageDescriptionTag, description}, std::pair{SoftwareTag, software}}) {
        const auto entry = AsciiEntry(tiff, tag, text);
        if (!entry)
            return std::nullopt;
        entries.push_back(*entry);
    }
    // PageNumber is two SHORTs, this page and the total, packed into the 4 value bytes; the page
    // count starts from the caller's firstPage.
    entries.push_back(
        {PageNumberTag, ShortType, 2, tiff.encode(quint32(page), 2) + tiff.encode(quint32(total), 2)});
    // TIFF requires entries in ascending tag order, hence the sort after appending.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    QByteArray directory = tiff.encode(quint32(entries.size()), 2);
    for (const Entry &entry : entries)
        directory += tiff.encode(entry.tag, 2) + tiff.encode(entry.type, 2) + tiff.encode(entry.count, 4) +
                     entry.value;
    directory += tiff.encode(next, 4);
    // The new directory is whole before anything points to it.
    const auto written = tiff.append(directory);
    if (!written || !tiff.put(pointerAt, tiff.encode(*written, 4)))
        return std::nullopt;
    // Gives where the new directory's own next pointer lies: its start plus 2 plus 12 per entry,
    // the spot the next page's rewrite will update.
    return *written + 2 + quint32(entries.size()) * 12;
}

} // namespace

// Hashes the absolute path in UTF-8, so a relative and an absolute name for the same file give the
// same digest.
QByteArray PathDigest(const QString &source)
{
    return Hex(
        QCryptographicHash::hash(QFileInfo(source).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256));
}

// Gives nothing when the path is not a regular file that opens, or when reading it fails partway.
std::optional<QByteArray> ContentDigest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    try {
        OpenRegularSource(file, path);
    } catch (const Failure &) {
        return std::nullopt;
    }
    if (!hash.addData(&file))
        return std::nullopt;
    return Hex(hash.result());
}

std::optional<Provenance> ReadProvenance(const QString &path)
{
    ClassicTiff tiff(path);
    if (!tiff.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The first directory's offset lies at byte 4 of a classic TIFF, and only that first page's
    // tags are read.
    const auto first = tiff.number(4, 4);
    const auto directory = first ? tiff.directory(*first) : std::nullopt;
    if (!directory)
        return std::nullopt;
    const QByteArray description = tiff.text(Find(directory->first, ImageDescriptionTag).value_or(Entry()));
    if (!description.startsWith(DescriptionStart))
        return std::nullopt;
    Provenance provenance;
    provenance.documentName =
        QString::fromUtf8(tiff.text(Find(directory->first, DocumentNameTag).value_or(Entry())));
    // Unknown fields are skipped; 12 and 15 are the lengths of "path-sha256=" and
    // "content-sha256=".
    for (const QByteArray &field : description.mid(DescriptionStart.size()).split(' ')) {
        if (field.startsWith("path-sha256="))
            provenance.pathDigest = field.mid(12);
        else if (field.startsWith("content-sha256="))
            provenance.contentDigest = field.mid(15);
        else if (field.startsWith("choices="))
            provenance.choices = field.mid(8);
    }
    // The path digest is the one field required to accept a stamp.
    if (provenance.pathDigest.isEmpty())
        return std::nullopt;
    // The total is the second SHORT of PageNumber; without a well-formed entry, pageTotal keeps
    // its default.
    if (const auto pages = Find(directory->first, PageNumberTag);
        pages && pages->type == ShortType && pages->count == 2)
        provenance.pageTotal = int(tiff.decode(pages->value.mid(2, 2)));
    return provenance;
}

bool StampProvenance(const QString &path, const Provenance &provenance, int firstPage, int totalPages)
{
    ClassicTiff tiff(path);
    if (!tiff.open(QIODevice::ReadWrite))
        return false;
    quint32 pointerAt = 4;
    auto offset = tiff.number(pointerAt, 4);
    QSet<quint32> seen;
    // Pages are numbered from firstPage, and the walk ends at a next offset of 0.
    for (int page = firstPage; offset && *offset != 0; ++page) {
        // An offset already visited means a loop and fails the stamp. Pages rewritten before that
        // stay rewritten, since every change goes straight into the file.
        const auto directory = seen.contains(*offset) ? std::nullopt : tiff.directory(*offset);
        if (!directory)
            return false;
        seen.insert(*offset);
        const auto nextPointer = StampDirectory(tiff, directory->first, directory->second, pointerAt,
                                                provenance, page, totalPages);
        if (!nextPointer)
            return false;
        // The next rewrite links from the new directory, so the chain ends up running through new
        // directories only.
        pointerAt = *nextPointer;
        offset = directory->second;
    }
    // False when the first directory pointer at byte 4 could not be read or the final flush fails.
    return offset.has_value() && tiff.flush();
}

// Anything that exists but is not a regular file is NotAFile, checked before existence. An
// existing file without a readable stamp is Unknown. otherInput is filled only for Other.
ResultOwner OwnerOf(const QString &result, const QByteArray &pathDigest, QString *otherInput)
{
    if (!NonRegularFileKind(result).isEmpty())
        return ResultOwner::NotAFile;
    if (!QFileInfo::exists(result))
        return ResultOwner::None;
    const auto provenance = ReadProvenance(result);
    if (!provenance)
        return ResultOwner::Unknown;
    if (provenance->pathDigest == pathDigest)
        return ResultOwner::Same;
    if (otherInput)
        *otherInput = provenance->documentName;
    return ResultOwner::Other;
}

} // namespace pelvorin
