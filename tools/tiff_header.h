// Whether a file starts as a TIFF (classic or BigTIFF) whose first directory
// lies whole inside it: a cheap check, decoding nothing and linking nothing
// but the C library, that a result is an image at all (a document can write
// its own output file instead of drawing pages).
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tiffheader {

// An unsigned number of `size` bytes at `offset`, in the file's byte order.
inline bool ReadNumber(int file, std::uint64_t offset, int size, bool bigEndian, std::uint64_t &value)
{
    unsigned char bytes[8] = {};
    if (::pread(file, bytes, std::size_t(size), off_t(offset)) != ssize_t(size))
        return false;
    value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint64_t(bytes[bigEndian ? size - 1 - i : i]) << (8 * i);
    return true;
}

inline bool LooksLikeTiff(int file)
{
    struct stat status {};
    unsigned char order[2] = {};
    if (::fstat(file, &status) != 0 || ::pread(file, order, 2, 0) != 2 || order[0] != order[1] ||
        (order[0] != 'I' && order[0] != 'M'))
        return false;
    const bool bigEndian = order[0] == 'M';
    const std::uint64_t size = std::uint64_t(status.st_size);
    std::uint64_t magic = 0;
    if (!ReadNumber(file, 2, 2, bigEndian, magic) || (magic != 42 && magic != 43))
        return false;
    // Classic: 4-byte offsets, 2-byte entry counts, 12-byte entries; BigTIFF: 8, 8, 20.
    const bool big = magic == 43;
    const int offsetSize = big ? 8 : 4;
    const int countSize = big ? 8 : 2;
    const std::uint64_t entrySize = big ? 20 : 12;
    std::uint64_t directory = 0;
    std::uint64_t entries = 0;
    if (!ReadNumber(file, big ? 8 : 4, offsetSize, bigEndian, directory) || directory < (big ? 16u : 8u) ||
        directory >= size || !ReadNumber(file, directory, countSize, bigEndian, entries))
        return false;
    return entries > 0 && entries <= (size - directory) / entrySize &&
           directory + std::uint64_t(countSize) + entries * entrySize + std::uint64_t(offsetSize) <= size;
}

// The same for a file by name; false when it cannot be read.
inline bool FileLooksLikeTiff(const char *path)
{
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool image = LooksLikeTiff(file);
    ::close(file);
    return image;
}

} // namespace tiffheader
