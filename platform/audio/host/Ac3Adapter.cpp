// Codec 1536: AC-3 and E-AC-3 syncframes, whole, in any mix. The AC-3 decoder
// of libavcodec reads both syntaxes frame by frame, so one decoder serves a
// stream that alternates between them.
#include "AvDecoder.h"
#include "CodecAdapter.h"

namespace audio {
namespace host {

namespace {

std::unique_ptr<CodecAdapter> createAc3Adapter(const audio_codec_parameter_t& /*param*/)
{
    return createSimpleAvAdapter(AV_CODEC_ID_AC3);
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_EAC, ::audio::host::createAc3Adapter)
