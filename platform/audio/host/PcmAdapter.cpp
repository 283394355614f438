// Codec 256: PCM passes through unchanged; its format is the input record's.
#include <cstdio>

#include "CodecAdapter.h"

namespace audio {
namespace host {

namespace {

// Hands each buffer to the sink as it came, after reporting the format once. The format is fixed
// at construction, so nothing is parsed from the data.
class PcmAdapter final : public CodecAdapter {
public:
    explicit PcmAdapter(const audio_codec_parameter_t& param)
    {
        format_.codecType = AUDIO_CODEC_PCM;
        format_.sampleRate = param.sampleRate;
        format_.channelMap = param.channelMap;
        // A record without a channel count gets one from the speaker mask, one channel per set
        // bit: 0x3 gives 2.
        format_.channels =
            param.channels != 0 ? param.channels : static_cast<uint32_t>(__builtin_popcount(param.channelMap));
        format_.pcm.format = param.pcm.format;
        format_.pcm.blockAlign = param.pcm.blockAlign;
        format_.pcm.bytesPerSecond = param.pcm.bytesPerSecond;
    }

    void decode(const uint8_t* data, size_t size, PcmSink& sink) override
    {
        // The sink must know the format before the first bytes, and later calls skip this.
        if (!formatSent_) {
            sink.setFormat(format_);
            formatSent_ = true;
        }
        sink.deliver(data, size);
    }

    // decode keeps nothing back, so there is nothing to flush.
    void drain(PcmSink& /*sink*/) override {}
    bool passesFramesThrough() const override { return true; }

private:
    audio_codec_parameter_t format_{};
    bool formatSent_ = false;
};

std::unique_ptr<CodecAdapter> createPcmAdapter(const audio_codec_parameter_t& param)
{
    return std::make_unique<PcmAdapter>(param);
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_PCM, ::audio::host::createPcmAdapter)
