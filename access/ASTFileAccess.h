// ASTDataAccess over a stdio stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "ASTDataAccess.h"

class ASTFileAccess final : public ASTDataAccess {
public:
    ASTFileAccess() = default;
    // The owner closes first; a stream still open is closed here, before
    // its read buffer goes.
    ~ASTFileAccess() override;

    bool open(const char* path, int mode) override;
    // False when closing the stream reported an error (data may not have
    // reached the file); true otherwise, also without a stream.
    bool close() override;
    int32_t tell() override;
    bool seek(int32_t offset, int whence) override;
    int32_t read(void* buffer, int32_t length) override;
    int32_t write(const void* data, int32_t length) override;
    bool isEof() override;
    bool isOpen() override;

    // 64-bit forms of tell and seek, for files of 2 GiB and more; the same
    // lines and results otherwise.
    int64_t tell64();
    bool seek64(int64_t offset, int whence);

    // The stream's file descriptor, or -1 without a stream.
    int descriptor() const;

    uint16_t getMode() const { return mode; }

private:
    ASTFileAccess(const ASTFileAccess&) = delete;
    ASTFileAccess& operator=(const ASTFileAccess&) = delete;

    FILE* file = nullptr;
    uint16_t mode = ACCESS_BASE;
    std::unique_ptr<char[]> readBuffer;  // the stream's buffer while it reads
};
