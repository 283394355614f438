// ASTDataAccess over a buffered stdio stream.
#pragma once

#include <cstdio>
#include <memory>

#include "ASTDataAccess.h"

class ASTFileAccess : public ASTDataAccess {
public:
    ASTFileAccess() = default;
    ~ASTFileAccess() override = default;  // the owner closes first

    bool open(const char* path, int mode) override;
    bool close() override;
    int32_t tell() override;
    bool seek(int32_t offset, int whence) override;
    int32_t read(void* buffer, int32_t length) override;
    int32_t write(const void* data, int32_t length) override;
    bool isEof() override;
    bool isOpen() override;

    uint16_t getMode() const { return mode; }

private:
    ASTFileAccess(const ASTFileAccess&) = delete;
    ASTFileAccess& operator=(const ASTFileAccess&) = delete;

    FILE* file = nullptr;
    uint16_t mode = ACCESS_BASE;
    // Stdio buffer of a stream opened for writing: PCM arrives in 2 KiB
    // pieces, and stdio's default 4 KiB buffer would make one write(2) of it
    // per 4 KiB. Freed once the stream using it is closed.
    std::unique_ptr<char[]> writeBuffer;
    FILE* bufferedFile = nullptr;
};
