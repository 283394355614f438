// Shared body of the reader fuzzers: the input goes to a temporary file with
// the given suffix, a reader is built for it through createReaderForFile (as the
// tool does) and drained; every frame byte is touched so that a frame length
// beyond the buffer shows up under AddressSanitizer.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "AudioDataReader.h"
#include "ReaderFactory.h"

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

inline std::string inputPath(const char* suffix)
{
    const char* dir = getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/vantrel-fuzz-" + std::to_string(getpid()) + "." + suffix;
}

// Drains at most this many frames per input.
constexpr int kMaxFrames = 100000;

inline int fuzzReader(const uint8_t* data, size_t size, const char* suffix)
{
    silenceStdout();
    const std::string path = inputPath(suffix);
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    if (size > 0 && fwrite(data, 1, size, file) != size) {
        fclose(file);
        return 0;
    }
    fclose(file);

    std::unique_ptr<AudioDataReader> reader(createReaderForFile(path.c_str()));
    if (reader && !reader->isInvalid()) {
        volatile uint8_t sink = 0;
        for (int i = 0; i < kMaxFrames; ++i) {
            AudioFrame* frame = reader->readFrame();
            if (frame->length < 1 || frame->data == nullptr) {
                break;
            }
            if (frame->length > reader->getFrameCapacity()) {
                __builtin_trap();  // a frame longer than its buffer
            }
            sink = static_cast<uint8_t>(sink ^ frame->data[0] ^ frame->data[frame->length - 1]);
        }
        (void)sink;
    }
    reader.reset();
    unlink(path.c_str());
    return 0;
}

}  // namespace fuzz
