// The compressed-format adapters live in a module of their own beside
// libaudio.so.3 (AUDIO_CODECS_MODULE), which links libavcodec and its ~90
// dependencies. It is loaded when the first decoder that needs it is created,
// so that programs start without loading them, and PCM runs never do.
#pragma once

namespace audio {
namespace host {

// Loads the module (its adapters register themselves as it loads). True when
// it is loaded; false after one line on standard error that names the file
// and why it cannot be loaded. Safe to call from any thread, any number of times.
bool loadCodecModule();

}  // namespace host
}  // namespace audio
