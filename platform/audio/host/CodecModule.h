// The compressed-format adapters live in modules of their own beside
// libaudio.so.3: FLAC's (AUDIO_FLAC_MODULE, on libFLAC) and the libavcodec
// one (AUDIO_CODECS_MODULE, which links libavcodec and its ~90 dependencies,
// and FLAC's module). A module is loaded when the first decoder that needs it
// is created, so that programs start without loading them, PCM runs never do
// and FLAC runs load no libavcodec.
#pragma once

#include <cstdint>

namespace audio {
namespace host {

// Loads the module that holds codecType's adapter (its adapters register
// themselves as it loads). True when it is loaded; false after one line on
// standard error that names the file and why it cannot be loaded. Safe to
// call from any thread, any number of times.
bool loadCodecModule(uint32_t codecType);

}  // namespace host
}  // namespace audio
