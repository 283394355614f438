// WAVE / raw PCM reader on arbitrary bytes; input without a usable header is
// read as the tool reads it without options: 48000 Hz, stereo, S16LE, 20 ms
// frames.
#include "FuzzReader.h"
#include "readers/WavAudioDataReader.h"

namespace {

AudioDataFormat rawPcmFormat()
{
    AudioDataFormat pcm{};
    pcm.sampleFrequency = 48000;
    pcm.channelMap = 2;
    pcm.pcm.bitDepth = PCM_FORMAT_S16LE;
    return pcm;
}

constexpr int32_t kFrameDurationMs = 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const AudioDataFormat pcm = rawPcmFormat();
    return fuzz::fuzzReader<WavAudioDataReader>(data, size, pcm, kFrameDurationMs);
}
