/*
 * Moves header fields between integers and a byte buffer through a position that each call
 * advances past what it handled. Bit fields also carry bitsLeft from call to call, so a field may
 * start inside a byte and span several; byte fields ignore it and start at position. The GUID
 * lookup advances the same way, while the dump helpers only print.
 */
#include "FieldCursor.h"

#include <cstdio>
#include <cstring>

#include "AsfGuids.h"

const uint32_t bitMaskTable[32] = {
    0x00000001, 0x00000003, 0x00000007, 0x0000000F, 0x0000001F, 0x0000003F, 0x0000007F, 0x000000FF,
    0x000001FF, 0x000003FF, 0x000007FF, 0x00000FFF, 0x00001FFF, 0x00003FFF, 0x00007FFF, 0x0000FFFF,
    0x0001FFFF, 0x0003FFFF, 0x0007FFFF, 0x000FFFFF, 0x001FFFFF, 0x003FFFFF, 0x007FFFFF, 0x00FFFFFF,
    0x01FFFFFF, 0x03FFFFFF, 0x07FFFFFF, 0x0FFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
};

namespace {
// count must be 1..32, as the table has no entry for 0.
inline uint32_t lowBits(uint32_t value, uint8_t count)
{
    return value & bitMaskTable[count - 1];
}
}  // namespace

uint32_t readBits(const uint8_t*& position, uint8_t bitCount, uint8_t& bitsLeft, const char* /*fieldName*/,
                  int /*hexHint*/)
{
    uint32_t result = 0;
    uint8_t n = bitCount;
    // Each pass uses up the rest of the current byte. With 3 bits left, a 10-bit field takes those
    // 3 shifted up by 7, then 7 from the next byte, leaving 1. The strict comparison keeps n at 1
    // or more for the last part, as lowBits needs.
    while (n > bitsLeft) {
        // n - bitsLeft < 32 here, so the shift is defined.
        result |= lowBits(*position, bitsLeft) << (n - bitsLeft);
        ++position;
        n = static_cast<uint8_t>(n - bitsLeft);
        bitsLeft = 8;
    }
    bitsLeft = static_cast<uint8_t>(bitsLeft - n);
    result |= lowBits(static_cast<uint32_t>(*position) >> bitsLeft, n);
    // Stepping on at once keeps bitsLeft in 1..8 for the next call.
    if (bitsLeft == 0) {
        ++position;
        bitsLeft = 8;
    }
    return result;
}

// Splits value just as readBits joins it, so equal bitCount and bitsLeft read it back. Bits of
// value above bitCount are dropped.
void writeBits(uint8_t*& position, uint8_t bitCount, uint32_t value, uint8_t& bitsLeft, const char* /*fieldName*/,
               int /*hexHint*/)
{
    uint8_t n = bitCount;
    while (n > bitsLeft) {
        *position = static_cast<uint8_t>(*position | lowBits(value >> (n - bitsLeft), bitsLeft));
        ++position;
        n = static_cast<uint8_t>(n - bitsLeft);
        bitsLeft = 8;
    }
    bitsLeft = static_cast<uint8_t>(bitsLeft - n);
    *position = static_cast<uint8_t>(*position | (lowBits(value, n) << bitsLeft));
    if (bitsLeft == 0) {
        ++position;
        bitsLeft = 8;
    }
}

uint32_t readBytes(const uint8_t*& position, uint8_t byteCount, int bigEndian, const char* /*fieldName*/,
                   int /*hexHint*/)
{
    uint32_t result = 0;
    if (bigEndian == 1) {
        for (uint8_t i = 0; i < byteCount; ++i) {
            result = (result << 8) | position[i];
        }
    } else {
        for (uint8_t i = 0; i < byteCount; ++i) {
            result |= static_cast<uint32_t>(position[i]) << (8 * i);
        }
    }
    position += byteCount;
    return result;
}

void writeBytes(uint8_t*& position, uint8_t byteCount, uint32_t value, int bigEndian, const char* /*fieldName*/,
                int /*hexHint*/)
{
    for (uint8_t i = 0; i < byteCount; ++i) {
        // For 3 bytes the shifts run 16, 8, 0 in big-endian order and 0, 8, 16 otherwise.
        unsigned shift = (bigEndian == 1) ? 8u * (byteCount - 1u - i) : 8u * i;
        position[i] = static_cast<uint8_t>(value >> shift);
    }
    position += byteCount;
}

uint8_t matchGuid(const uint8_t*& position, const char* /*fieldName*/)
{
    uint8_t row = kAsfGuidRows;
    for (uint8_t i = 0; i < kAsfGuidRows; ++i) {
        // Compares from column 1, past the row number; the first equal row wins.
        if (memcmp(position, &kAsfGuidTable[i][1], 16) == 0) {
            row = i;
            break;
        }
    }
    position += 16;
    return row;
}

void dumpBuffer(const char* title, const uint8_t* data, uint32_t length, bool asText)
{
    printf("%s, dataLen=%d\n", title, static_cast<int>(length));
    for (uint32_t i = 0; i < length; ++i) {
        if (asText) {
            putchar(printableChar(data[i]));
        } else {
            printf("%02X ", data[i]);
        }
        // Breaks the line after every 16 bytes; a length divisible by 16 therefore ends with an
        // empty line.
        if ((i + 1) % 16 == 0) {
            putchar('\n');
        }
    }
    putchar('\n');
}

// Drops unprintable bytes instead of showing '.', and lets line feeds through.
void printPrintable(const char* title, const uint8_t* text, uint32_t length)
{
    printf("%s:", title);
    for (uint32_t i = 0; i < length; ++i) {
        if ((text[i] >= 0x20 && text[i] <= 0x7E) || text[i] == 0x0A) {
            putchar(text[i]);
        }
    }
    putchar('\n');
}
