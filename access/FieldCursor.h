// The field cursor: reads and writes header fields bit by bit or byte by byte
// in a memory buffer. Callers guarantee the buffer holds every byte a field
// touches; nothing here checks, allocates or prints (except the dump helpers).
#pragma once

#include <cstddef>
#include <cstdint>

// Entry k holds (1 << (k + 1)) - 1.
extern const uint32_t bitMaskTable[32];

// Number of rows of the ASF GUID table; matchGuid returns it when no row matches.
constexpr uint8_t kAsfGuidRows = 62;

// Reads bitCount (1..32) bits, most significant first. bitsLeft counts the
// unread bits of *position (1..8) and is never left at 0.
uint32_t readBits(const uint8_t*& position, uint8_t bitCount, uint8_t& bitsLeft, const char* fieldName, int hexHint);

// ORs bitCount bits of value into a zero-filled buffer, most significant first.
void writeBits(uint8_t*& position, uint8_t bitCount, uint32_t value, uint8_t& bitsLeft, const char* fieldName,
               int hexHint);

// Reads byteCount (1..4) bytes; bigEndian 1 reads the first byte as the most
// significant, any other value as the least significant.
uint32_t readBytes(const uint8_t*& position, uint8_t byteCount, int bigEndian, const char* fieldName, int hexHint);

// Overwrites byteCount (1..4) bytes with value in the given byte order.
void writeBytes(uint8_t*& position, uint8_t byteCount, uint32_t value, int bigEndian, const char* fieldName,
                int hexHint);

// Row of the 16 bytes at position in the ASF GUID table, or kAsfGuidRows. Always advances 16 bytes.
uint8_t matchGuid(const uint8_t*& position, const char* fieldName);

// The byte itself when it is printable ASCII (0x20..0x7E), else '.': how the
// dumps show bytes taken from a file, so that none of them reaches a terminal raw.
inline char printableChar(uint8_t byte)
{
    return (byte >= 0x20 && byte <= 0x7E) ? static_cast<char>(byte) : '.';
}

// Copies text into out (size bytes, NUL-terminated) with every byte that is
// not printable ASCII shown as '.', as the log shows bytes taken from files:
// a name from the command line cannot drive the terminal either.
// Async-signal-safe.
inline void copyPrintable(char* out, size_t size, const char* text)
{
    size_t used = 0;
    for (; text[used] != '\0' && used + 1 < size; ++used) {
        out[used] = printableChar(static_cast<uint8_t>(text[used]));
    }
    out[used] = '\0';
}

// Diagnostic dumps on standard output.
void dumpBuffer(const char* title, const uint8_t* data, uint32_t length, bool asText);
void printPrintable(const char* title, const uint8_t* text, uint32_t length);
