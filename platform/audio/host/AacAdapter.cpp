// Codec 768: AAC in ADTS or LOAS, whole transport frames with their headers.
// The transport is told by the first frame's bytes: 12 bits 0xFFF are ADTS
// ("aac"), 11 bits 0x2B7 are LOAS ("aac_latm", which needs the 3-byte sync
// header kept). Neither decoder needs extradata, rate or channels. The
// record's trim part (an MP4 track's priming and end, in output samples)
// cuts the decoded PCM; zeroed, nothing is cut.
#include <cstdint>
#include <cstdio>

#include "AvDecoder.h"
#include "CodecAdapter.h"
#include "GaplessTrim.h"

namespace audio {
namespace host {

namespace {

bool isLoasFrame(const uint8_t* data, size_t size)
{
    // 0x2B7 in the top 11 bits of the first two bytes.
    return size >= 2 && data[0] == 0x56 && (data[1] & 0xE0) == 0xE0;
}

class AacAdapter final : public AvDecoderAdapter {
public:
    explicit AacAdapter(const audio_trim_parameter_t& trim)
    {
        const bool endKnown = (trim.flags & AUDIO_TRIM_END_KNOWN) != 0;
        const int64_t end = endKnown ? static_cast<int64_t>(trimEndSample(trim)) : 0;
        trim_.configure(trim.startSkip, end, endKnown ? INT64_MAX : 0);
    }

    bool open() { return decoder_.open(AV_CODEC_ID_AAC); }

    void decode(const uint8_t* data, size_t size, PcmSink& sink) override
    {
        if (firstFrame_) {
            firstFrame_ = false;
            if (isLoasFrame(data, size)) {
                decoder_.close();
                if (!decoder_.open(AV_CODEC_ID_AAC_LATM)) {
                    std::fprintf(stderr, "audio: aac: no LOAS decoder, the stream is dropped\n");
                }
            }
        }
        if (decoder_.isOpen()) {
            trim_.bind(&sink);
            decoder_.sendPacket(data, size, trim_);
        }
    }

    void drain(PcmSink& sink) override
    {
        trim_.bind(&sink);
        decoder_.drain(trim_);
    }

private:
    GaplessTrim trim_;
    bool firstFrame_ = true;
};

std::unique_ptr<CodecAdapter> createAacAdapter(const audio_codec_parameter_t& param)
{
    if (avcodec_find_decoder(AV_CODEC_ID_AAC_LATM) == nullptr) {
        std::fprintf(stderr, "audio: aac: no LOAS decoder\n");
        return nullptr;
    }
    auto adapter = std::make_unique<AacAdapter>(param.aac);
    if (!adapter->open()) {
        return nullptr;
    }
    return adapter;
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_AAC, ::audio::host::createAacAdapter)
