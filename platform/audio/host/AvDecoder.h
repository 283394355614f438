// AvDecoder: the libavcodec core of the compressed-format adapters. It opens
// one decoder, feeds it packets, and hands every decoded frame to a
// PcmConverter (PcmConverter.h: the output formats and the downmix), which
// delivers interleaved little-endian PCM to a PcmSink.
//
// Using it in an adapter:
//   - Codecs that need only the AVCodecID and take whole frames (AAC ADTS,
//     AC-3, ...): createSimpleAvAdapter, e.g.
//         std::unique_ptr<CodecAdapter> createAc3(const audio_codec_parameter_t&) {
//             return createSimpleAvAdapter(AV_CODEC_ID_AC3);
//         }
//         AUDIO_REGISTER_ADAPTER(AUDIO_CODEC_EAC, createAc3)
//     (null when the decoder cannot be opened, so `create` fails cleanly).
//   - Codecs with extradata or context fields: own an AvDecoder and call
//         open(id, extradata, size, [&](AVCodecContext* c) { c->sample_rate = ...; return true; })
//     The extradata is copied (with AV_INPUT_BUFFER_PADDING_SIZE zero bytes).
//   - Codecs whose configuration is known only from the first frame: call
//     open() from decode() once it is known (deferred opening); isOpen() tells.
//   - Per frame: sendPacket(data, size, sink); at end of stream: drain(sink).
//     A rejected packet gives one line on standard error and false; decoding
//     goes on with the next packet.
//   - To trim or otherwise edit the PCM, pass a PcmSink of your own that
//     forwards to the engine's sink.
// Not thread-safe: an adapter uses it from one thread at a time (the one that
// calls readData).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CodecAdapter.h"
#include "PcmConverter.h"

namespace audio {
namespace host {

class AvDecoder {
public:
    // Sets context fields before the decoder opens; false aborts the open.
    using ContextSetup = std::function<bool(AVCodecContext*)>;

    AvDecoder();
    ~AvDecoder();
    AvDecoder(const AvDecoder&) = delete;
    AvDecoder& operator=(const AvDecoder&) = delete;

    // Opens avcodec_find_decoder(id). False (with a line on standard error)
    // when there is no such decoder or it refuses the configuration.
    bool open(AVCodecID id, const uint8_t* extradata = nullptr, size_t extradataSize = 0,
              const ContextSetup& setup = nullptr);
    // Opens the decoder of that name (one of the twins of a codec id, such
    // as "mp2float"), without extradata.
    bool open(const char* name);
    bool isOpen() const { return context_ != nullptr; }
    void close();

    // Sends one packet and hands every frame it yields to the sink. False when
    // the decoder rejected the packet (or is not open); the packet is skipped.
    bool sendPacket(const uint8_t* data, size_t size, PcmSink& sink);
    // End of stream: a NULL packet, then frames until the decoder is empty.
    void drain(PcmSink& sink);

    // The open decoder's context (null before open), e.g. for its channel count.
    AVCodecContext* context() { return context_; }
    // The format last reported to the sink (codecType 0 before any PCM).
    const audio_codec_parameter_t& outputFormat() const { return converter_.outputFormat(); }

private:
    bool openCodec(const AVCodec* codec, const uint8_t* extradata, size_t extradataSize, const ContextSetup& setup);
    bool preparePacket(const uint8_t* data, size_t size);
    bool receiveFrames(PcmSink& sink);

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVBufferRef* packetBuffer_ = nullptr;  // reused while the decoder holds no reference
    bool drained_ = false;
    PcmConverter converter_;
};

// Base of the adapters that decode through one AvDecoder and have nothing of
// their own to emit at the end of the input: drain drains the decoder (which
// does nothing when it never opened).
class AvDecoderAdapter : public CodecAdapter {
public:
    void drain(PcmSink& sink) override { decoder_.drain(sink); }

protected:
    AvDecoder decoder_;
};

// An adapter that feeds every frame as one packet to the decoder for id, with
// no extradata and no context fields. Null when the decoder cannot be opened.
std::unique_ptr<CodecAdapter> createSimpleAvAdapter(AVCodecID id);

}  // namespace host
}  // namespace audio
