// Helpers the reader tests share: input from memory, byte builders, and
// the frames and standard output a reader gives.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "readers/AudioDataReader.h"

using Bytes = std::vector<uint8_t>;

// The given bytes as a reader's input, read from memory.
std::unique_ptr<ASTDataAccess> inMemory(const Bytes& bytes);

// Writes fields most significant bit first into a growing zeroed buffer.
class BitWriter {
public:
    BitWriter& put(uint8_t bits, uint64_t value);
    Bytes take() { return bytes; }

private:
    Bytes bytes;
    size_t used = 0;
};

// append and countingBytes stay inline: out of line, GCC 12 warns falsely
// (-Warray-bounds) on a vector insert in the Ogg tests.
inline void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The low `bytes` bytes of value, most significant first.
void putBe(Bytes& out, uint64_t value, int bytes);
// The low `bytes` bytes of value, least significant first.
void putLe(Bytes& out, uint64_t value, int bytes);
// n bytes counting up from seed in steps of step.
inline Bytes countingBytes(size_t n, uint8_t seed, size_t step = 1)
{
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * step);
    }
    return bytes;
}

// An MP4 atom (box) of the given type around body; size 0 means "as built".
Bytes atom(const char* type, const Bytes& body, uint64_t size = 0);

// The bytes of a frame; empty for an empty frame.
Bytes frameBytes(const AudioFrame* frame);
// Frames until the first empty one, at most limit.
std::vector<Bytes> readFrames(AudioDataReader& reader, size_t limit);

// Ends a testing::internal::CaptureStdout() and returns what was printed.
std::string drainOutput();

// A reader opened on bytes, with what its constructor printed.
template <class Reader>
struct OpenedReader {
    std::unique_ptr<Reader> reader;
    std::string log;
};

template <class Reader>
OpenedReader<Reader> openCaptured(const Bytes& bytes)
{
    testing::internal::CaptureStdout();
    OpenedReader<Reader> opened;
    opened.reader = std::make_unique<Reader>(inMemory(bytes));
    opened.log = drainOutput();
    return opened;
}
