// A PcmSink between an adapter and the engine that trims the decoded PCM by
// sample frames: gapless MP3 (encoder delay and padding) and the end of Ogg
// Vorbis and Opus streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CodecAdapter.h"

namespace audio {
namespace host {

// Drops the samples before startSkip_ and those in [discardFrom_, discardTo_),
// counting sample frames across everything the decoder delivers. PCM that the
// adapter converts in place (reservePcm) stays in place: what is dropped is
// cut out of it there.
class GaplessTrim final : public PcmSink {
public:
    void configure(int64_t startSkip, int64_t discardFrom, int64_t discardTo)
    {
        startSkip_ = startSkip;
        discardFrom_ = discardFrom;
        discardTo_ = discardTo;
    }
    void bind(PcmSink* out) { out_ = out; }

    void setFormat(const audio_codec_parameter_t& pcmFormat) override
    {
        blockAlign_ = pcmFormat.pcm.blockAlign;
        out_->setFormat(pcmFormat);
    }

    void deliver(const uint8_t* pcm, size_t bytes) override
    {
        keep(bytes, [&](size_t from, size_t n) { out_->deliver(pcm + from, n); });
    }

    uint8_t* reservePcm(size_t bytes) override
    {
        reserved_ = out_->reservePcm(bytes);
        return reserved_;
    }

    void commitPcm(size_t bytes) override
    {
        uint8_t* const base = reserved_;
        reserved_ = nullptr;
        if (base == nullptr) {
            return;
        }
        size_t kept = 0;
        keep(bytes, [&](size_t from, size_t n) {
            if (from != kept) {
                std::memmove(base + kept, base + from, n);
            }
            kept += n;
        });
        out_->commitPcm(kept);
    }

private:
    // Calls take(offset, length) in bytes for each run of the next bytes of
    // PCM that is kept, in order.
    template <typename Take>
    void keep(size_t bytes, Take take)
    {
        if (blockAlign_ == 0) {
            take(0, bytes);
            return;
        }
        const int64_t first = position_;
        const int64_t count = static_cast<int64_t>(bytes / blockAlign_);
        position_ += count;
        const int64_t end = first + count;
        const int64_t keepFrom = first > startSkip_ ? first : startSkip_;
        auto run = [&](int64_t from, int64_t to) {
            if (from < to) {
                take(static_cast<size_t>(from - first) * blockAlign_, static_cast<size_t>(to - from) * blockAlign_);
            }
        };
        if (discardFrom_ < discardTo_) {
            run(keepFrom, end < discardFrom_ ? end : discardFrom_);
            run(keepFrom > discardTo_ ? keepFrom : discardTo_, end);
        } else {
            run(keepFrom, end);
        }
    }

    PcmSink* out_ = nullptr;
    uint8_t* reserved_ = nullptr;
    uint32_t blockAlign_ = 0;
    int64_t position_ = 0;
    int64_t startSkip_ = 0;
    int64_t discardFrom_ = 0;
    int64_t discardTo_ = 0;
};

}  // namespace host
}  // namespace audio
