// FLAC frames decoded with libFLAC, for native FLAC (codec 2816) and for FLAC
// in Ogg. The PCM is what AvDecoder gives for libavcodec's FLAC decoder:
//   - depths up to 16 bits as S16LE, deeper ones as S32LE, each sample
//     left-justified in its container (a 24-bit sample in the top 24 bits of
//     the 32, a 15-bit one in the top 15 of the 16);
//   - mono and stereo as they are; more channels in FLAC's channel order,
//     downmixed to stereo by the same conversion as every other codec.
// Frames whose data fails the frame's CRC-16 are skipped with a line on
// standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "CodecAdapter.h"

namespace audio {
namespace host {

constexpr size_t kFlacStreamInfoLength = 34;

// streamInfo: the stream's 34-byte STREAMINFO, or null when only the frames
// are there; then one is made up for frames whose headers leave the rate or
// the depth to it, from sampleRate and bitsPerSample (0: unknown). Null when
// libFLAC cannot be set up.
std::unique_ptr<CodecAdapter> createFlacFrameAdapter(const uint8_t* streamInfo, uint32_t sampleRate,
                                                     uint32_t bitsPerSample);

}  // namespace host
}  // namespace audio
