// Shared body of the reader fuzzers: the input is handed to a reader from
// memory and the reader is drained; every frame byte is touched so that a
// frame length beyond the buffer shows up under AddressSanitizer.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "access/ASTMemoryAccess.h"
#include "readers/AudioDataReader.h"

namespace fuzz {

// Readers print a line per header field; keep the fuzzer fast and quiet.
inline void silenceStdout()
{
    static bool done = false;
    if (!done) {
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            close(devNull);
        }
        done = true;
    }
}

// Drains at most this many frames per input.
constexpr int kMaxFrames = 100000;

// Builds a Reader over the bytes (with args after the input) and drains it.
template <class Reader, class... Args>
int fuzzReader(const uint8_t* data, size_t size, Args&&... args)
{
    silenceStdout();
    Reader reader(std::make_unique<ASTMemoryAccess>(data, size), std::forward<Args>(args)...);
    if (reader.isInvalid()) {
        return 0;
    }
    volatile uint8_t sink = 0;
    for (int i = 0; i < kMaxFrames; ++i) {
        AudioFrame* frame = reader.readFrame();
        if (frame->length < 1 || frame->data == nullptr) {
            break;
        }
        if (frame->length > reader.getFrameCapacity()) {
            __builtin_trap();  // a frame longer than its buffer
        }
        sink = static_cast<uint8_t>(sink ^ frame->data[0] ^ frame->data[frame->length - 1]);
    }
    (void)sink;
    return 0;
}

}  // namespace fuzz
