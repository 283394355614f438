// Byte-stream access behind an abstract interface.
#pragma once

#include <cstdint>

enum : int {
    ACCESS_READ_ONLY = 1,   // "rb"; write is refused
    ACCESS_WRITE_ONLY = 2,  // "wb" (create or truncate); read is refused
    ACCESS_BASE = 4,        // always present
};

// whence values of seek: 1 from the current position, 2 from the end, any other from the start.
enum : int { ACCESS_SEEK_SET = 0, ACCESS_SEEK_CUR = 1, ACCESS_SEEK_END = 2 };

class ASTDataAccess {
public:
    virtual ~ASTDataAccess() = default;
    virtual bool open(const char* path, int mode) = 0;
    virtual bool close() = 0;
    virtual int32_t tell() = 0;
    virtual bool seek(int32_t offset, int whence) = 0;
    virtual int32_t read(void* buffer, int32_t length) = 0;
    virtual int32_t write(const void* data, int32_t length) = 0;
    virtual bool isEof() = 0;
    virtual bool isOpen() = 0;
};
