/*
 * Backs the reader tests with byte builders, an in-memory input and helpers that copy frames and
 * captured output. The builders append to the caller's buffer, so call order is field order.
 * Frames are copied into vectors of their own, so they stay comparable after later reads.
 */
#include "ReaderTestSupport.h"

#include <cstdio>

#include "access/ASTMemoryAccess.h"

std::unique_ptr<ASTDataAccess> inMemory(const Bytes& bytes)
{
    return std::make_unique<ASTMemoryAccess>(bytes.data(), bytes.size());
}

// A fresh zero byte starts whenever used is a multiple of 8, so just the 1 bits need setting:
// put(3, 5) on an empty writer leaves 0xA0.
BitWriter& BitWriter::put(uint8_t bits, uint64_t value)
{
    for (int i = bits - 1; i >= 0; --i) {
        if (used % 8 == 0) {
            bytes.push_back(0);
        }
        if ((value >> i) & 1u) {
            bytes.back() |= static_cast<uint8_t>(0x80u >> (used % 8));
        }
        ++used;
    }
    return *this;
}

void putBe(Bytes& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void putLe(Bytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

Bytes frameBytes(const AudioFrame* frame)
{
    if (frame->data == nullptr || frame->length < 1) {
        return {};
    }
    return Bytes(frame->data, frame->data + frame->length);
}

std::vector<Bytes> readFrames(AudioDataReader& reader, size_t limit)
{
    std::vector<Bytes> frames;
    while (frames.size() < limit) {
        Bytes frame = frameBytes(reader.readFrame());
        if (frame.empty()) {
            break;
        }
        frames.push_back(frame);
    }
    return frames;
}

std::string drainOutput()
{
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

Bytes atom(const char* type, const Bytes& body, uint64_t size)
{
    Bytes out;
    // The size counts its own 8 header bytes: a 4-byte body gives 12.
    putBe(out, size != 0 ? size : 8 + body.size(), 4);
    out.insert(out.end(), type, type + 4);
    append(out, body);
    return out;
}
