/*
 * Serves a byte stream from its own copy of the bytes given at construction, with a position, an
 * open flag and an end flag as its whole state. Reads copy out and advance the position, raising
 * the end flag when they come up short; a successful seek lowers it. Closing is final, since open
 * accepts nothing.
 */
#include "ASTMemoryAccess.h"

#include <cstdio>
#include <cstring>

namespace {

// The lines ASTFileAccess prints for the same misuse.
void reportNotOpen()
{
    printf("[AST][ERR]File is NOT open.\n");
}

}  // namespace

// Null data gives an empty stream, whatever size says.
ASTMemoryAccess::ASTMemoryAccess(const uint8_t* data, size_t size) : bytes(data, data + (data != nullptr ? size : 0)) {}

bool ASTMemoryAccess::open(const char*, int)
{
    return false;
}

bool ASTMemoryAccess::close()
{
    opened = false;
    return true;
}

int32_t ASTMemoryAccess::tell()
{
    if (!opened) {
        reportNotOpen();
        return -1;
    }
    return static_cast<int32_t>(position);
}

bool ASTMemoryAccess::seek(int32_t offset, int whence)
{
    if (!opened) {
        reportNotOpen();
        return false;
    }
    const int64_t origin = whence == ACCESS_SEEK_CUR   ? position
                           : whence == ACCESS_SEEK_END ? static_cast<int64_t>(bytes.size())
                                                       : 0;
    // Summed in 64 bits, so a 32-bit offset cannot wrap. A refused target leaves position and end
    // flag as they were.
    const int64_t target = origin + offset;
    if (target < 0) {
        return false;
    }
    position = target;
    atEnd = false;
    return true;
}

int32_t ASTMemoryAccess::read(void* buffer, int32_t length)
{
    if (!opened) {
        reportNotOpen();
        return -1;
    }
    if (length <= 0) {
        return 0;
    }
    const int64_t size = static_cast<int64_t>(bytes.size());
    // A position past the end leaves 0 bytes, not a negative count.
    const int64_t left = position < size ? size - position : 0;
    const int32_t count = left < length ? static_cast<int32_t>(left) : length;
    if (count > 0) {
        memcpy(buffer, bytes.data() + position, static_cast<size_t>(count));
        position += count;
    }
    // Taking exactly the last bytes keeps the flag down; the next read returns 0 and raises it.
    if (count < length) {
        atEnd = true;
    }
    return count;
}

int32_t ASTMemoryAccess::write(const void*, int32_t)
{
    if (!opened) {
        reportNotOpen();
        return -1;
    }
    printf("[AST][ERR]File is NOT writable, please check WRITE permission.\n");
    return -1;
}

bool ASTMemoryAccess::isEof()
{
    if (!opened) {
        reportNotOpen();
        return true;
    }
    return atEnd;
}

bool ASTMemoryAccess::isOpen()
{
    return opened;
}
