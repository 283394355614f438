// SHA-256 and MD5 of a byte stream, for the digests of lossless references
// (the device that runs the suite needs no crypto library for them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Digest {
public:
    enum Algorithm { Sha256, Md5 };
    explicit Digest(Algorithm algorithm);

    void update(const void* data, size_t size);
    // Lower-case hexadecimal; the digest cannot be updated afterwards.
    std::string hex();

    // "sha256" or "md5"; false for any other name.
    static bool algorithmFromName(const std::string& name, Algorithm* algorithm);
    static const char* algorithmName(Algorithm algorithm);

private:
    void block(const uint8_t* data);

    Algorithm algorithm;
    uint32_t state[8] = {};
    uint8_t buffer[64] = {};
    size_t buffered = 0;
    uint64_t length = 0;  // bytes
};

// The digest of length bytes of a file from offset; empty when it cannot be read.
std::string fileDigest(const std::string& path, int64_t offset, int64_t length, Digest::Algorithm algorithm);
