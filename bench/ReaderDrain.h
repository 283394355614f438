// Drains a container reader chosen by the file's suffix, as the driver does,
// without a decoder. Shared by the reader benchmark and vantrel-demux.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "readers/AudioDataReader.h"
#include "tool/ReaderFactory.h"

struct DrainResult {
    bool ok;
    int64_t frames;
    int64_t bytes;
};

inline DrainResult drainReader(const char* path)
{
    std::unique_ptr<AudioDataReader> reader(createReaderForFile(path));
    DrainResult result{false, 0, 0};
    if (!reader || reader->isInvalid()) {
        return result;
    }
    for (;;) {
        AudioFrame* frame = reader->readFrame();
        if (frame == nullptr || frame->data == nullptr || frame->length < 1) {
            break;
        }
        ++result.frames;
        result.bytes += frame->length;
    }
    result.ok = true;
    return result;
}

// The readers log to standard output; benchmarks silence it while they run.
class StdoutSilencer {
public:
    StdoutSilencer();
    ~StdoutSilencer();

private:
    int saved;
};
