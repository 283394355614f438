// A bounded reader of header fields over one byte range: bit fields, whole
// big- or little-endian fields, skips and copies, all through the field
// cursor functions, so their behaviour stays that of the cursor. Every read
// is checked against the range first: one that does not fit reads nothing,
// returns 0 and marks the reader overrun, so that a caller may check the
// fields of a record as a whole with has() before it reads them, or ask
// overrun() once after.
#pragma once

#include <cstddef>
#include <cstdint>

// The hex hint of a field (the cursor's dump hint): show it in hexadecimal.
constexpr int kHexField = 1;

// The four characters of a type code as a big-endian 32-bit value; a
// three-character code fills the low byte with 0.
template <size_t N>
constexpr uint32_t fourcc(const char (&code)[N])
{
    static_assert(N == 4 || N == 5, "a code of three or four characters");
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = (value << 8) | (i < N - 1 ? static_cast<uint8_t>(code[i]) : 0u);
    }
    return value;
}

class FieldReader {
public:
    FieldReader(const uint8_t* data, uint32_t length) : position(data), end(data + length) {}

    // Whole bytes left from the current byte.
    uint32_t left() const { return static_cast<uint32_t>(end - position); }
    bool has(uint32_t bytes) const { return bytes <= left(); }
    // Bits left, the unread ones of a partly read byte included.
    uint64_t bitsLeftInRange() const { return static_cast<uint64_t>(left()) * 8 - (8 - bitsLeft); }
    bool hasBits(uint32_t bits) const { return bits <= bitsLeftInRange(); }
    bool overrun() const { return overran; }
    // The current byte, for checksums over what was read and for copies.
    const uint8_t* here() const { return position; }

    // bitCount (1..32) bits, most significant first.
    uint32_t bits(uint8_t bitCount, const char* fieldName, int hexHint = 0);
    // byteCount (1..4) bytes, most significant first / least significant first.
    // Byte fields start at the first bit of the current byte, as the cursor's
    // byte functions do; callers mix them with bit fields at byte boundaries.
    uint32_t be(uint8_t byteCount, const char* fieldName, int hexHint = 0);
    uint32_t le(uint8_t byteCount, const char* fieldName, int hexHint = 0);
    // Row of the next 16 bytes in the ASF GUID table (kAsfGuidRows when none).
    uint8_t guid(const char* fieldName);
    void skip(uint32_t byteCount);
    void copy(void* out, uint32_t byteCount);

private:
    bool take(uint32_t byteCount);

    const uint8_t* position;
    const uint8_t* end;
    uint8_t bitsLeft = 8;
    bool overran = false;
};
