// ASTDataAccess over bytes held in memory: a read-only stream that answers
// tell, seek, read and isEof as ASTFileAccess does over a file of the same
// bytes, so that readers can be fed without a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ASTDataAccess.h"

class ASTMemoryAccess final : public ASTDataAccess {
public:
    // Open from the start, read-only, over a copy of the size bytes at data.
    ASTMemoryAccess(const uint8_t* data, size_t size);
    ~ASTMemoryAccess() override = default;

    // The bytes are given at construction: no path opens (false, no line).
    bool open(const char* path, int mode) override;
    bool close() override;
    int32_t tell() override;
    // Positions past the end are allowed, as with a file; before the start not.
    bool seek(int32_t offset, int whence) override;
    int32_t read(void* buffer, int32_t length) override;
    // Refused: the stream is read-only.
    int32_t write(const void* data, int32_t length) override;
    // True once a read asked for more than was left, until the next seek.
    bool isEof() override;
    bool isOpen() override;

private:
    ASTMemoryAccess(const ASTMemoryAccess&) = delete;
    ASTMemoryAccess& operator=(const ASTMemoryAccess&) = delete;

    std::vector<uint8_t> bytes;
    int64_t position = 0;
    bool opened = true;
    bool atEnd = false;
};
