// Codec 1792: RealAudio. The tool describes the stream but hands out no
// packets, so the adapter has nothing to decode: it is created so that the
// run can start, and it ends with the input, producing no PCM.
#include <cstdio>

#include "CodecAdapter.h"

namespace audio {
namespace host {

namespace {

class RealAudioAdapter final : public CodecAdapter {
public:
    void decode(const uint8_t* /*data*/, size_t size, PcmSink& /*sink*/) override
    {
        if (!warned_) {
            std::fprintf(stderr, "audio: ra: RealAudio packets are not decoded; %zu bytes skipped\n", size);
            warned_ = true;
        }
    }

    void drain(PcmSink& /*sink*/) override {}

private:
    bool warned_ = false;
};

std::unique_ptr<CodecAdapter> createRealAudioAdapter(const audio_codec_parameter_t& /*param*/)
{
    return std::make_unique<RealAudioAdapter>();
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_RA, ::audio::host::createRealAudioAdapter)
