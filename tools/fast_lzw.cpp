#include "fast_lzw.h"

#include <algorithm>
#include <cstring>

namespace fastlzw {

namespace {

constexpr unsigned ClearCode = 256;
constexpr unsigned EndCode = 257;
constexpr unsigned FirstCode = 258;
constexpr unsigned MinBits = 9;
// libtiff resets the table when the next code would be 4094, one short of
// what 12 bits hold; readers expect the clear code there.
constexpr unsigned FullTable = 4094;
constexpr unsigned TableSize = 4096;
// Every 10000 bytes after the table filled up to 12 bits' worth of checks,
// a falling compression ratio resets the table.
constexpr std::int64_t CheckGap = 10000;
// Twice the codes a table holds: probes stay short.
constexpr unsigned SlotBits = 13;
constexpr std::uint32_t SlotMask = (1u << SlotBits) - 1;

constexpr std::uint32_t SlotOf(std::uint32_t key)
{
    return (key * 0x9E3779B1u) >> (32 - SlotBits);
}

constexpr unsigned MaxCode(unsigned bits)
{
    return (1u << bits) - 1;
}

// Codes of 9 to 12 bits, most significant bit first, into room made for the
// most a strip can take: one code a byte, and a clear code now and then.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t> &out, std::size_t inputSize) : m_out(out)
    {
        // At most 12 bits a byte (codes average under 11.3 bits over a
        // table's life), clear codes included, with room to spare.
        m_out.resize(inputSize + inputSize / 2 + inputSize / 256 + 64);
        m_next = m_out.data();
    }
    void put(unsigned code, unsigned bits)
    {
        m_pending = (m_pending << bits) | code;
        m_pendingBits += bits;
        while (m_pendingBits >= 8) {
            m_pendingBits -= 8;
            *m_next++ = static_cast<std::uint8_t>(m_pending >> m_pendingBits);
        }
    }
    void finish()
    {
        if (m_pendingBits > 0)
            *m_next++ = static_cast<std::uint8_t>(m_pending << (8 - m_pendingBits));
        m_out.resize(static_cast<std::size_t>(m_next - m_out.data()));
    }

private:
    std::vector<std::uint8_t> &m_out;
    std::uint8_t *m_next = nullptr;
    std::uint64_t m_pending = 0;
    unsigned m_pendingBits = 0;
};

// Bytes from `from` on that equal `value`, up to `end`.
std::size_t RunLength(const std::uint8_t *from, const std::uint8_t *end, std::uint8_t value)
{
    const std::uint8_t *p = from;
    std::uint64_t pattern;
    std::memset(&pattern, value, sizeof pattern);
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (word != pattern)
            break;
        p += 8;
    }
    while (p < end && *p == value)
        ++p;
    return static_cast<std::size_t>(p - from);
}

} // namespace

// The strip's codes as libtiff writes them, with its counters: bytes in and
// bits out since the last reset, the next ratio check, the last ratio, the
// code width.
struct StripEncoder::Codes {
    explicit Codes(BitWriter &writer) : out(writer) {}
    BitWriter &out;
    std::int64_t incount = 0;
    std::int64_t outcount = 0;
    std::int64_t checkpoint = CheckGap;
    std::int64_t ratio = 0;
    unsigned bits = MinBits;
    unsigned maxCode = MaxCode(MinBits);

    void emit(unsigned code)
    {
        out.put(code, bits);
        outcount += bits;
    }
    // The clear code, at the width the codes had; then the narrowest again.
    void clear()
    {
        ratio = 0;
        incount = 0;
        outcount = 0;
        emit(ClearCode);
        bits = MinBits;
        maxCode = MaxCode(MinBits);
    }
    // Every 10000 bytes or so: true when the compression ratio has fallen
    // since the last check, which calls for a fresh table.
    bool ratioFell()
    {
        if (incount < checkpoint)
            return false;
        checkpoint = incount + CheckGap;
        std::int64_t now;
        if (incount > 0x007fffff) { // the shift below would overflow
            const std::int64_t shifted = outcount >> 8;
            now = shifted == 0 ? 0x7fffffff : incount / shifted;
        } else {
            now = (incount << 8) / outcount;
        }
        if (now <= ratio)
            return true;
        ratio = now;
        return false;
    }
};

StripEncoder::StripEncoder()
    : m_slots(std::size_t(1) << SlotBits, 0), m_runByte(TableSize, 0), m_runLength(TableSize, 0),
      m_runCode(256 * TableSize, 0)
{
    m_used.reserve(TableSize);
    for (unsigned byte = 0; byte < 256; ++byte) {
        m_runByte[byte] = static_cast<std::uint8_t>(byte);
        m_runLength[byte] = 1;
        m_runCode[byte * TableSize + 1] = static_cast<std::uint16_t>(byte);
    }
    resetTable();
}

void StripEncoder::resetTable()
{
    for (const std::uint32_t slot : m_used)
        m_slots[slot] = 0;
    m_used.clear();
    std::fill(std::begin(m_longestRun), std::end(m_longestRun), std::uint16_t{1});
    m_nextCode = FirstCode;
}

unsigned StripEncoder::find(unsigned prefix, std::uint8_t byte) const
{
    const std::uint32_t key = prefix << 8 | byte;
    for (std::uint32_t slot = SlotOf(key);; slot = (slot + 1) & SlotMask) {
        const std::uint32_t entry = m_slots[slot];
        if (entry == 0)
            return 0;
        if (entry >> 12 == key)
            return entry & 0xfff;
    }
}

void StripEncoder::addCode(unsigned prefix, std::uint8_t byte)
{
    const std::uint32_t key = prefix << 8 | byte;
    std::uint32_t slot = SlotOf(key);
    while (m_slots[slot] != 0)
        slot = (slot + 1) & SlotMask;
    const unsigned code = m_nextCode++;
    m_slots[slot] = key << 12 | code;
    m_used.push_back(slot);
    const bool extendsRun = m_runLength[prefix] != 0 && m_runByte[prefix] == byte;
    m_runLength[code] = extendsRun ? static_cast<std::uint16_t>(m_runLength[prefix] + 1) : 0;
    if (extendsRun) {
        m_runByte[code] = byte;
        m_runCode[byte * TableSize + m_runLength[code]] = static_cast<std::uint16_t>(code);
        m_longestRun[byte] = m_runLength[code];
    }
}

// The string so far is one byte value repeated, and so is the input: follow
// the table's runs of that value as far as both go. (Only as far as the
// table's longest run reaches: the rest of the run is looked at again after
// the next code.)
const std::uint8_t *StripEncoder::followRun(unsigned &current, const std::uint8_t *p, const std::uint8_t *end,
                                            Codes &codes) const
{
    const std::uint8_t byte = m_runByte[current];
    const std::size_t length = m_runLength[current];
    const std::size_t room = std::min<std::size_t>(m_longestRun[byte] - length, std::size_t(end - p));
    const std::size_t taken = RunLength(p, p + room, byte);
    if (taken > 0) {
        current = m_runCode[byte * TableSize + length + taken];
        codes.incount += static_cast<std::int64_t>(taken);
    }
    return p + taken;
}

// After a new code: a full table starts afresh, a code beyond the width
// widens it, and now and then a falling ratio starts afresh too.
void StripEncoder::afterNewCode(Codes &codes)
{
    if (m_nextCode == FullTable) {
        resetTable();
        codes.clear();
    } else if (m_nextCode > codes.maxCode) {
        ++codes.bits;
        codes.maxCode = MaxCode(codes.bits);
    } else if (codes.ratioFell()) {
        resetTable();
        codes.clear();
    }
}

void StripEncoder::encode(const std::uint8_t *data, std::size_t size, std::vector<std::uint8_t> &out)
{
    BitWriter writer(out, size);
    resetTable();
    if (size == 0) {
        writer.put(EndCode, MinBits);
        writer.finish();
        return;
    }
    Codes codes(writer);
    const std::uint8_t *p = data;
    const std::uint8_t *const end = data + size;
    codes.emit(ClearCode);
    unsigned current = *p++;
    codes.incount = 1;
    while (p < end) {
        // Tested here, where most bytes end up: a call for each would cost more than the test.
        if (m_runLength[current] != 0 && *p == m_runByte[current]) {
            p = followRun(current, p, end, codes);
            if (p == end)
                break;
        }
        const std::uint8_t byte = *p++;
        ++codes.incount;
        if (const unsigned found = find(current, byte)) {
            current = found;
            continue;
        }
        codes.emit(current);
        addCode(current, byte);
        current = byte;
        afterNewCode(codes);
    }
    // The last string, then the end; the code that string would have added
    // may widen the codes or fill the table first, as for any other.
    codes.emit(current);
    const unsigned wouldBeNext = m_nextCode + 1;
    if (wouldBeNext == FullTable) {
        codes.emit(ClearCode);
        codes.bits = MinBits;
    } else if (wouldBeNext > codes.maxCode) {
        ++codes.bits;
    }
    codes.emit(EndCode);
    writer.finish();
}

} // namespace fastlzw
