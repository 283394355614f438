// Codec 2816: native FLAC frames, whole, headers included. libavcodec's FLAC
// decoder works from the frame headers alone, except where a header leaves
// the sample rate to STREAMINFO (rate code 0, e.g. 88201 Hz): then it refuses
// every frame. For such a stream the adapter builds a STREAMINFO from the
// record's rate and the first frame header's channels and bit depth.
#include <cstdio>
#include <cstring>

#include "AvDecoder.h"
#include "CodecAdapter.h"

namespace audio {
namespace host {

namespace {

constexpr size_t kFrameHeaderFixedLength = 4;
constexpr size_t kStreamInfoLength = 34;
constexpr uint32_t kMinBlockSize = 16;
constexpr uint32_t kMaxBlockSize = 65535;
constexpr uint8_t kRateFromStreamInfo = 0;
// Channel assignments above 7 are the three stereo decorrelation modes.
constexpr uint8_t kLastIndependentAssignment = 7;
// Bits per sample by the header's sample size code; 0 where the code leaves
// the depth to STREAMINFO or is reserved.
constexpr uint32_t kBitsBySampleSize[8] = {0, 8, 12, 0, 16, 20, 24, 32};
constexpr uint32_t kDefaultBitsPerSample = 16;

bool isFlacFrame(const uint8_t* data, size_t size)
{
    return size >= kFrameHeaderFixedLength && data[0] == 0xFF && (data[1] & 0xFC) == 0xF8;
}

// MSB-first writer over a zero-filled buffer.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    void put(uint64_t value, unsigned bits)
    {
        for (unsigned i = bits; i-- > 0;) {
            if ((value >> i) & 1u) {
                out_[bit_ / 8] = static_cast<uint8_t>(out_[bit_ / 8] | (0x80u >> (bit_ % 8)));
            }
            ++bit_;
        }
    }

private:
    uint8_t* out_;
    size_t bit_ = 0;
};

class FlacAdapter final : public AvDecoderAdapter {
public:
    explicit FlacAdapter(uint32_t sampleRate) : sampleRate_(sampleRate) {}

    void decode(const uint8_t* data, size_t size, PcmSink& sink) override
    {
        if (failed_) {
            return;
        }
        if (!decoder_.isOpen() && !openFor(data, size)) {
            failed_ = true;
            return;
        }
        decoder_.sendPacket(data, size, sink);
    }

private:
    // Opens the decoder for the stream whose first frame is data.
    bool openFor(const uint8_t* data, size_t size)
    {
        if (!isFlacFrame(data, size) || (data[2] & 0x0F) != kRateFromStreamInfo) {
            return decoder_.open(AV_CODEC_ID_FLAC);
        }
        if (sampleRate_ == 0) {
            std::fprintf(stderr, "audio: flac: frames take the rate from STREAMINFO, but no rate is known\n");
            return decoder_.open(AV_CODEC_ID_FLAC);
        }
        const uint8_t assignment = data[3] >> 4;
        const uint32_t channels = assignment <= kLastIndependentAssignment ? assignment + 1u : 2u;
        uint32_t bits = kBitsBySampleSize[(data[3] >> 1) & 0x07];
        if (bits == 0) {
            bits = kDefaultBitsPerSample;
        }

        uint8_t streamInfo[kStreamInfoLength] = {};
        BitWriter writer(streamInfo);
        writer.put(kMinBlockSize, 16);
        writer.put(kMaxBlockSize, 16);
        writer.put(0, 24);  // minimum frame size: unknown
        writer.put(0, 24);  // maximum frame size: unknown
        writer.put(sampleRate_, 20);
        writer.put(channels - 1, 3);
        writer.put(bits - 1, 5);
        writer.put(0, 36);  // total samples: unknown; the MD5 signature stays zero
        return decoder_.open(AV_CODEC_ID_FLAC, streamInfo, sizeof(streamInfo));
    }

    const uint32_t sampleRate_;
    bool failed_ = false;
};

std::unique_ptr<CodecAdapter> createFlacAdapter(const audio_codec_parameter_t& param)
{
    // The decoder opens with the first frame; refuse now if there is none.
    if (avcodec_find_decoder(AV_CODEC_ID_FLAC) == nullptr) {
        std::fprintf(stderr, "audio: flac: no decoder\n");
        return nullptr;
    }
    return std::make_unique<FlacAdapter>(param.sampleRate);
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_FLAC, ::audio::host::createFlacAdapter)
