// A TIFF LZW encoder that gives the very codes libtiff's own encoder gives
// (the same table resets, the same code widths, the same ratio checks), and
// so the same bytes, several times faster: the string table is indexed
// directly instead of hashed, and a run of one byte value, most of a
// rendered page, is matched in one step instead of byte by byte.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fastlzw {

class StripEncoder {
public:
    StripEncoder();

    // Encodes one strip (or tile), from the clear code that starts it to the
    // end-of-information code that ends it, into `out` (replacing it).
    void encode(const std::uint8_t *data, std::size_t size, std::vector<std::uint8_t> &out);
    // The next free code when the last strip ended (258 to 4093).
    unsigned tableSize() const { return m_nextCode; }

private:
    struct Codes;
    void resetTable();
    void addCode(unsigned prefix, std::uint8_t byte);
    const std::uint8_t *followRun(unsigned &current, const std::uint8_t *p, const std::uint8_t *end,
                                  Codes &codes) const;
    void afterNewCode(Codes &codes);

    // The string table: (prefix, byte) to code, in a table small enough to
    // stay in the processor's first cache (libtiff's spills out of it).
    unsigned find(unsigned prefix, std::uint8_t byte) const;

    std::vector<std::uint32_t> m_slots; // 0, or key << 12 | code with key = prefix << 8 | byte
    std::vector<std::uint32_t> m_used;  // the slots set since the last reset
    // For the codes that stand for one byte value repeated: that value and
    // how often (0: the code is no such run).
    std::vector<std::uint8_t> m_runByte;
    std::vector<std::uint16_t> m_runLength;
    // For each byte value, the codes of its runs by length (1 to longest).
    std::vector<std::uint16_t> m_runCode;
    std::uint16_t m_longestRun[256];
    unsigned m_nextCode = 0;
};

} // namespace fastlzw
