// Codec 512: MPEG audio frames, whole, headers included. The record's
// mp3.layer picks the decoder: 0 "mp1float", 1 "mp2float", 2 "mp3float"
// (each decodes every layer, but the twins differ by one LSB, so the one the
// layer names is used). The float decoders, not libavcodec's fixed-point
// "mp1" and "mp2": judged against the compliance references, the fixed-point
// ones reach only limited accuracy, the float ones full accuracy.
//
// Encoders put a Xing/Info tag frame in front of Layer III audio. It carries
// no audio and is never decoded; when its encoder string names LAME or
// libavcodec, it also gives the encoder delay and padding, and the PCM is
// trimmed like a gapless player does: delay + 529 samples (the decoder's own
// delay) are dropped at the start, and the stream ends after
// frames x samples-per-frame - delay - padding samples.
#include <cstdio>
#include <cstring>

#include "AvDecoder.h"
#include "CodecAdapter.h"
#include "GaplessTrim.h"

namespace audio {
namespace host {

namespace {

constexpr size_t kHeaderLength = 4;
constexpr uint32_t kFlagFrames = 0x1;
constexpr uint32_t kFlagBytes = 0x2;
constexpr uint32_t kFlagToc = 0x4;
constexpr uint32_t kFlagQuality = 0x8;
constexpr size_t kTocLength = 100;
constexpr size_t kEncoderLength = 9;
// From the start of the encoder string to the 12-bit delay and padding fields.
constexpr size_t kDelayOffset = 21;
constexpr int64_t kDecoderDelay = 529;

uint32_t bigEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

struct InfoTag {
    bool present = false;  // a tag frame the command line skips
    bool gapless = false;  // delay and padding apply
    uint32_t frames = 0;
    int64_t samplesPerFrame = 0;
    int64_t delay = 0;
    int64_t padding = 0;
};

// Looks for a Xing or Info tag in a Layer III frame.
InfoTag findInfoTag(const uint8_t* data, size_t size)
{
    InfoTag tag;
    if (size < kHeaderLength || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) {
        return tag;
    }
    const unsigned version = (data[1] >> 3) & 0x3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const unsigned layer = (data[1] >> 1) & 0x3;    // 1 Layer III
    const bool mono = (data[3] >> 6) == 0x3;
    if (version == 1 || layer != 1) {
        return tag;
    }
    const bool lsf = version != 3;
    const size_t sideInfo = lsf ? (mono ? 9 : 17) : (mono ? 17 : 32);
    // The tag sits right behind the header and the side info, where a CRC
    // would be: lame writes it there with -p too, and the command line looks
    // only there.
    size_t at = kHeaderLength + sideInfo;
    if (size < at + 8) {
        return tag;
    }
    if (std::memcmp(data + at, "Xing", 4) != 0 && std::memcmp(data + at, "Info", 4) != 0) {
        return tag;
    }
    const uint32_t flags = bigEndian32(data + at + 4);
    at += 8;
    uint32_t bytes = 0;
    if (flags & kFlagFrames) {
        if (size < at + 4) {
            return tag;
        }
        tag.frames = bigEndian32(data + at);
        at += 4;
    }
    if (flags & kFlagBytes) {
        if (size < at + 4) {
            return tag;
        }
        bytes = bigEndian32(data + at);
        at += 4;
    }
    // A tag that counts neither frames nor bytes is not taken as one.
    if (tag.frames == 0 && bytes == 0) {
        return tag;
    }
    tag.present = true;
    tag.samplesPerFrame = lsf ? 576 : 1152;
    if (flags & kFlagToc) {
        at += kTocLength;
    }
    if (flags & kFlagQuality) {
        at += 4;
    }
    if (size < at + kDelayOffset + 3) {
        return tag;
    }
    const uint8_t* encoder = data + at;
    if (std::memcmp(encoder, "LAME", 4) != 0 && std::memcmp(encoder, "Lavf", 4) != 0 &&
        std::memcmp(encoder, "Lavc", 4) != 0) {
        return tag;
    }
    static_assert(kDelayOffset >= kEncoderLength, "the delay follows the encoder string");
    const uint8_t* delay = encoder + kDelayOffset;
    tag.gapless = true;
    tag.delay = static_cast<int64_t>(delay[0]) << 4 | delay[1] >> 4;
    tag.padding = static_cast<int64_t>(delay[1] & 0x0F) << 8 | delay[2];
    return tag;
}

class MpegAudioAdapter final : public CodecAdapter {
public:
    bool open(const char* name) { return decoder_.open(name); }

    void decode(const uint8_t* data, size_t size, PcmSink& sink) override
    {
        if (firstFrame_) {
            firstFrame_ = false;
            const InfoTag tag = findInfoTag(data, size);
            if (tag.present) {
                if (tag.gapless) {
                    const int64_t total = static_cast<int64_t>(tag.frames) * tag.samplesPerFrame;
                    const int64_t discardFrom = tag.frames != 0 ? total + kDecoderDelay - tag.padding : 0;
                    trim_.configure(tag.delay + kDecoderDelay, discardFrom, tag.frames != 0 ? total : 0);
                }
                return;  // the tag frame itself carries no audio
            }
        }
        trim_.bind(&sink);
        decoder_.sendPacket(data, size, trim_);
    }

    void drain(PcmSink& sink) override
    {
        trim_.bind(&sink);
        decoder_.drain(trim_);
    }

private:
    AvDecoder decoder_;
    GaplessTrim trim_;
    bool firstFrame_ = true;
};

std::unique_ptr<CodecAdapter> createMpegAudioAdapter(const audio_codec_parameter_t& param)
{
    static const char* const kByLayer[] = {"mp1float", "mp2float", "mp3float"};
    if (param.mp3.layer >= sizeof(kByLayer) / sizeof(kByLayer[0])) {
        std::fprintf(stderr, "audio: mpeg audio: unknown layer %u\n", param.mp3.layer);
        return nullptr;
    }
    auto adapter = std::make_unique<MpegAudioAdapter>();
    if (!adapter->open(kByLayer[param.mp3.layer])) {
        return nullptr;
    }
    return adapter;
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_MPEG, ::audio::host::createMpegAudioAdapter)
