// One codec family of the host audio service. The decoder engine calls an
// adapter from one thread at a time: frames in, PCM out through a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/AudioService.h"

namespace audio {
namespace host {

// Receives interleaved little-endian PCM from an adapter.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    // The format of the PCM that follows; called before the first deliver
    // and whenever the format changes.
    virtual void setFormat(const audio_codec_parameter_t& pcmFormat) = 0;
    // May block while the output buffer is full and a reader is present (the
    // engine's sink for pass-through adapters; decoding in readData never does).
    virtual void deliver(const uint8_t* pcm, size_t bytes) = 0;
    // Optional, never blocks: room for up to bytes of PCM to be written in
    // place, or null, and then the PCM goes through deliver. commitPcm hands
    // over the first bytes written there (at most the reserved amount).
    virtual uint8_t* reservePcm(size_t /*bytes*/) { return nullptr; }
    virtual void commitPcm(size_t /*bytes*/) {}
};

class CodecAdapter {
public:
    virtual ~CodecAdapter() = default;
    // Decodes one frame exactly as the tool wrote it. A frame the codec
    // rejects is skipped (with a line on standard error) and decoding goes on.
    virtual void decode(const uint8_t* data, size_t size, PcmSink& sink) = 0;
    // End of input: emits what the codec still holds.
    virtual void drain(PcmSink& sink) = 0;
    // True when decode() hands each frame to the sink unchanged, byte for
    // byte. The engine then calls decode() in writeData, on the writer's
    // thread, and the frame goes into the queue as PCM; other adapters decode
    // in readData, on the reader's thread.
    virtual bool passesFramesThrough() const { return false; }
};

// Builds the adapter for param->codecType; null when the codec is unknown
// or the decoder cannot be opened.
using AdapterFactory = std::unique_ptr<CodecAdapter> (*)(const audio_codec_parameter_t& param);

// Adapters register themselves by codec number from a static initialiser in
// their own source file (see AUDIO_REGISTER_ADAPTER).
bool registerAdapter(uint32_t codecType, AdapterFactory factory);
std::unique_ptr<CodecAdapter> createAdapter(const audio_codec_parameter_t& param);

}  // namespace host
}  // namespace audio

#define AUDIO_ADAPTER_CONCAT2(a, b) a##b
#define AUDIO_ADAPTER_CONCAT(a, b) AUDIO_ADAPTER_CONCAT2(a, b)
#define AUDIO_REGISTER_ADAPTER(codecType, factory)                                                                     \
    namespace {                                                                                                        \
    const bool AUDIO_ADAPTER_CONCAT(adapterRegistered_, __LINE__) = ::audio::host::registerAdapter((codecType),        \
                                                                                                   (factory));         \
    }
