// Codec 3072: ALAC frames behind the tool's 16-byte header ("ALAC", BE32
// payload length, bit depth, BE24 sample rate, BE32 samples per frame). The
// decoder wants the full 36-byte 'alac' atom as extradata; it is rebuilt from
// the first header, the ALAC default Rice parameters (40/10/14) and the
// channel count. The record gives the count for mono and stereo only; above
// two channels it is found from the first frame: its channel elements decode
// completely for exactly one count, so each count from 3 to 8 is tried on it.
#include <cstdio>
#include <cstring>

#include "AvDecoder.h"
#include "CodecAdapter.h"

namespace audio {
namespace host {

namespace {

constexpr size_t kHeaderLength = 16;
constexpr uint8_t kSync[4] = {'A', 'L', 'A', 'C'};
constexpr size_t kAtomLength = 36;
constexpr uint8_t kRiceHistoryMult = 40;
constexpr uint8_t kRiceInitialHistory = 10;
constexpr uint8_t kRiceLimit = 14;
constexpr uint16_t kMaxRun = 255;
constexpr int kFirstProbedCount = 3;
constexpr int kLastProbedCount = 8;

struct AlacConfig {
    uint32_t frameLength;
    uint8_t bitDepth;
    uint32_t sampleRate;
};

uint32_t be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void putBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Counts what a decoder gives without passing it on.
class ProbeSink final : public PcmSink {
public:
    void setFormat(const audio_codec_parameter_t&) override {}
    void deliver(const uint8_t*, size_t bytes) override { delivered += bytes; }
    size_t delivered = 0;
};

class AlacAdapter final : public AvDecoderAdapter {
public:
    explicit AlacAdapter(int channels) : channels_(channels) {}

    void decode(const uint8_t* data, size_t size, PcmSink& sink) override
    {
        if (failed_) {
            return;
        }
        if (size < kHeaderLength || memcmp(data, kSync, sizeof(kSync)) != 0) {
            std::fprintf(stderr, "audio: alac: frame without its \"ALAC\" header skipped (%zu bytes)\n", size);
            return;
        }
        // Bit 31 of the length may mark the last frame.
        size_t payload = be32(data + 4) & 0x7FFFFFFFu;
        if (payload > size - kHeaderLength) {
            std::fprintf(stderr, "audio: alac: payload length %zu exceeds the frame (%zu bytes); truncated\n", payload,
                         size - kHeaderLength);
            payload = size - kHeaderLength;
        }
        const uint8_t* packet = data + kHeaderLength;
        if (!decoder_.isOpen() && !openFor(data, packet, payload)) {
            failed_ = true;
            return;
        }
        decoder_.sendPacket(packet, payload, sink);
    }

private:
    bool openWith(AvDecoder& decoder, const AlacConfig& config, int channels)
    {
        uint8_t atom[kAtomLength] = {};
        putBe32(atom, kAtomLength);
        memcpy(atom + 4, "alac", 4);
        // atom + 8: version and flags, 0
        putBe32(atom + 12, config.frameLength);
        atom[16] = 0;  // compatible version
        atom[17] = config.bitDepth;
        atom[18] = kRiceHistoryMult;
        atom[19] = kRiceInitialHistory;
        atom[20] = kRiceLimit;
        atom[21] = static_cast<uint8_t>(channels);
        atom[22] = static_cast<uint8_t>(kMaxRun >> 8);
        atom[23] = static_cast<uint8_t>(kMaxRun);
        // atom + 24: max frame bytes and atom + 28: average bit rate, both unknown (0)
        putBe32(atom + 32, config.sampleRate);
        return decoder.open(AV_CODEC_ID_ALAC, atom, sizeof(atom));
    }

    bool openFor(const uint8_t* header, const uint8_t* packet, size_t payload)
    {
        AlacConfig config{be32(header + 12), header[8],
                          (static_cast<uint32_t>(header[9]) << 16) | (static_cast<uint32_t>(header[10]) << 8) |
                              header[11]};
        if (channels_ == 0) {
            for (int count = kFirstProbedCount; count <= kLastProbedCount && channels_ == 0; ++count) {
                AvDecoder probe;
                ProbeSink counted;
                if (openWith(probe, config, count) && probe.sendPacket(packet, payload, counted) &&
                    counted.delivered > 0) {
                    channels_ = count;
                }
            }
            if (channels_ == 0) {
                std::fprintf(stderr, "audio: alac: no channel count from 3 to 8 decodes the first frame\n");
                return false;
            }
        }
        if (!openWith(decoder_, config, channels_)) {
            std::fprintf(stderr, "audio: alac: decoder refused %u-bit %u Hz, %d channels\n", config.bitDepth,
                         config.sampleRate, channels_);
            return false;
        }
        return true;
    }

    int channels_;  // 0 until found from the first frame
    bool failed_ = false;
};

std::unique_ptr<CodecAdapter> createAlacAdapter(const audio_codec_parameter_t& param)
{
    if (avcodec_find_decoder(AV_CODEC_ID_ALAC) == nullptr) {
        std::fprintf(stderr, "audio: alac: no decoder\n");
        return nullptr;
    }
    // The tool sends mono and stereo as the speaker masks 0x01 and 0x03 and
    // no mask above two channels; an unknown count is left to the first frame.
    uint32_t channels =
        param.channels != 0 ? (param.channels & 0xFF) : static_cast<uint32_t>(__builtin_popcount(param.channelMap));
    if (channels > static_cast<uint32_t>(kLastProbedCount)) {
        channels = 0;
    }
    return std::make_unique<AlacAdapter>(static_cast<int>(channels));
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_ALAC, ::audio::host::createAlacAdapter)
