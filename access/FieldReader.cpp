/*
 * Puts a range check in front of the cursor functions. Byte-sized reads pass through take, bit
 * reads check the remaining bits themselves, and a failure sets a flag that later successes do not
 * clear.
 */
#include "FieldReader.h"

#include <cstring>

#include "FieldCursor.h"

bool FieldReader::take(uint32_t byteCount)
{
    if (!has(byteCount)) {
        overran = true;
        return false;
    }
    // Drops the bit offset without moving position: after a partial bit read, the byte field
    // starts again at that same byte.
    bitsLeft = 8;
    return true;
}

uint32_t FieldReader::bits(uint8_t bitCount, const char* fieldName, int hexHint)
{
    if (bitCount < 1 || bitCount > 32 || !hasBits(bitCount)) {
        overran = true;
        return 0;
    }
    return readBits(position, bitCount, bitsLeft, fieldName, hexHint);
}

uint32_t FieldReader::be(uint8_t byteCount, const char* fieldName, int hexHint)
{
    if (byteCount < 1 || byteCount > 4 || !take(byteCount)) {
        // Needed for a byteCount outside 1..4, where take never runs.
        overran = true;
        return 0;
    }
    return readBytes(position, byteCount, 1, fieldName, hexHint);
}

uint32_t FieldReader::le(uint8_t byteCount, const char* fieldName, int hexHint)
{
    if (byteCount < 1 || byteCount > 4 || !take(byteCount)) {
        overran = true;
        return 0;
    }
    return readBytes(position, byteCount, 0, fieldName, hexHint);
}

uint8_t FieldReader::guid(const char* fieldName)
{
    if (!take(16)) {
        // Same result as an unknown GUID; overrun() tells them apart.
        return kAsfGuidRows;
    }
    return matchGuid(position, fieldName);
}

void FieldReader::skip(uint32_t byteCount)
{
    if (take(byteCount)) {
        position += byteCount;
    }
}

void FieldReader::copy(void* out, uint32_t byteCount)
{
    // On overrun, out stays unwritten.
    if (take(byteCount)) {
        memcpy(out, position, byteCount);
        position += byteCount;
    }
}
