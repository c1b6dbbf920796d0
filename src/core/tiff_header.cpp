/*
 * Checks cheaply whether a file starts like a TIFF: a byte-order mark, the magic number, and a
 * first directory whose entry count and entries fit inside the file. ReadNumber assembles each
 * field in the order the mark names.
 */
#include "core/tiff_header.h"

#include <QFile>
#include <QtEndian>

namespace pelvorin {

namespace {

// Reads an unsigned number of `size` bytes at `offset` in the file's byte order.
bool ReadNumber(QFile &file, qint64 offset, int size, bool bigEndian, quint64 &value)
{
    uchar bytes[8] = {};
    if (!file.seek(offset) || file.read(reinterpret_cast<char *>(bytes), size) != size)
        return false;
    value = 0;
    // Byte i of the result comes from the front for little-endian and from the back for
    // big-endian, so the bytes 00 2A read under MM give 42.
    for (int i = 0; i < size; ++i)
        value |= quint64(bytes[bigEndian ? size - 1 - i : i]) << (8 * i);
    return true;
}

} // namespace

bool LooksLikeTiff(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray order = file.read(2);
    if (order != "II" && order != "MM")
        return false;
    const bool bigEndian = order == "MM";
    const quint64 size = quint64(file.size());
    quint64 magic = 0;
    if (!ReadNumber(file, 2, 2, bigEndian, magic) || (magic != 42 && magic != 43))
        return false;
    // Classic: 4-byte offsets, 2-byte entry counts, 12-byte entries; BigTIFF: 8, 8, 20.
    const bool big = magic == 43;
    const int offsetSize = big ? 8 : 4;
    const int countSize = big ? 8 : 2;
    const quint64 entrySize = big ? 20 : 12;
    quint64 directory = 0;
    quint64 entries = 0;
    // The directory may not start inside the header (8 bytes classic, 16 BigTIFF) nor past the
    // file's end.
    if (!ReadNumber(file, big ? 8 : 4, offsetSize, bigEndian, directory) || directory < (big ? 16u : 8u) ||
        directory > size || !ReadNumber(file, qint64(directory), countSize, bigEndian, entries))
        return false;
    // Dividing before multiplying keeps a huge count from overflowing: a 100-byte classic file
    // with its directory at 8 allows at most 7 entries, and 8 + 2 + 84 + 4 = 98 fits.
    return entries > 0 && entries <= (size - directory) / entrySize &&
           directory + countSize + entries * entrySize + offsetSize <= size;
}

} // namespace pelvorin
