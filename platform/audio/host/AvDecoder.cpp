/*
 * Turns compressed packets into PCM through libavcodec. Both open variants look up a codec and
 * meet in openCodec, which closes the previous decoder before it sets up the new one. After that,
 * sendPacket copies the input into a padded, reference-counted buffer and submits it, and
 * receiveFrames passes each decoded frame through the converter to the sink. drain flushes the
 * frames the decoder still holds; from then on packets are refused until the next open. The
 * adapter at the end wraps this for codecs that need no configuration.
 */
#include "AvDecoder.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/mem.h>
}

namespace audio {
namespace host {

namespace {

const char* codecName(const AVCodecContext* context)
{
    return context != nullptr && context->codec != nullptr ? context->codec->name : "?";
}

}  // namespace

// Either allocation may fail; openCodec checks both pointers, so the failure shows up as a refused
// open. Packet and frame are reused across opens.
AvDecoder::AvDecoder() : packet_(av_packet_alloc()), frame_(av_frame_alloc()) {}

AvDecoder::~AvDecoder()
{
    close();
    av_packet_free(&packet_);
    av_frame_free(&frame_);
}

void AvDecoder::close()
{
    // Also frees the extradata and sets context_ to null, which is what isOpen tests.
    avcodec_free_context(&context_);
    av_buffer_unref(&packetBuffer_);
    converter_.reset();
    converter_.setName("?");
    drained_ = false;
}

bool AvDecoder::open(AVCodecID id, const uint8_t* extradata, size_t extradataSize, const ContextSetup& setup)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) {
        std::fprintf(stderr, "audio: no libavcodec decoder for codec id %d\n", static_cast<int>(id));
        return false;
    }
    return openCodec(codec, extradata, extradataSize, setup);
}

bool AvDecoder::open(const char* name)
{
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    if (codec == nullptr) {
        std::fprintf(stderr, "audio: no libavcodec decoder named %s\n", name);
        return false;
    }
    return openCodec(codec, nullptr, 0, nullptr);
}

bool AvDecoder::openCodec(const AVCodec* codec, const uint8_t* extradata, size_t extradataSize,
                          const ContextSetup& setup)
{
    close();
    if (packet_ == nullptr || frame_ == nullptr) {
        std::fprintf(stderr, "audio: out of memory for the decoder\n");
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    if (context_ == nullptr) {
        std::fprintf(stderr, "audio: %s: cannot allocate the decoder\n", codec->name);
        return false;
    }
    if (extradata != nullptr && extradataSize != 0) {
        if (extradataSize > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
            std::fprintf(stderr, "audio: %s: extradata of %zu bytes refused\n", codec->name, extradataSize);
            close();
            return false;
        }
        // The context owns this memory and frees it with libavutil's allocator, so it must come
        // from there. The zeroed tail is the padding that decoders may read past the end.
        context_->extradata = static_cast<uint8_t*>(av_mallocz(extradataSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context_->extradata == nullptr) {
            std::fprintf(stderr, "audio: %s: out of memory for extradata\n", codec->name);
            close();
            return false;
        }
        std::memcpy(context_->extradata, extradata, extradataSize);
        context_->extradata_size = static_cast<int>(extradataSize);
    }
    // Runs after the extradata is in place and before avcodec_open2, which reads the fields it
    // sets.
    if (setup && !setup(context_)) {
        std::fprintf(stderr, "audio: %s: configuration refused\n", codec->name);
        close();
        return false;
    }
    const int err = avcodec_open2(context_, codec, nullptr);
    if (err < 0) {
        std::fprintf(stderr, "audio: %s: cannot open the decoder (%s)\n", codec->name, avErrorText(err).c_str());
        close();
        return false;
    }
    converter_.setName(codec->name);
    return true;
}

bool AvDecoder::preparePacket(const uint8_t* data, size_t size)
{
    const size_t need = size + AV_INPUT_BUFFER_PADDING_SIZE;
    // The buffer is reused if it is large enough and nobody else refers to it. A decoder that kept
    // a reference to the last packet makes it unwritable; a new one is then allocated, and the old
    // data lives on until the decoder lets go.
    if (packetBuffer_ == nullptr || !av_buffer_is_writable(packetBuffer_) ||
        static_cast<size_t>(packetBuffer_->size) < need) {
        av_buffer_unref(&packetBuffer_);
        packetBuffer_ = av_buffer_alloc(need);
        if (packetBuffer_ == nullptr) {
            return false;
        }
    }
    std::memcpy(packetBuffer_->data, data, size);
    // A reused buffer may hold bytes of a longer, earlier packet here, so the padding is cleared
    // each time.
    std::memset(packetBuffer_->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->buf = av_buffer_ref(packetBuffer_);
    if (packet_->buf == nullptr) {
        return false;
    }
    packet_->data = packetBuffer_->data;
    packet_->size = static_cast<int>(size);
    return true;
}

bool AvDecoder::sendPacket(const uint8_t* data, size_t size, PcmSink& sink)
{
    if (context_ == nullptr || drained_) {
        return false;
    }
    if (data == nullptr || size == 0) {
        return true;  // nothing to decode; a NULL packet would start the drain
    }
    if (size > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) || !preparePacket(data, size)) {
        std::fprintf(stderr, "audio: %s: packet of %zu bytes skipped (no memory)\n", codecName(context_), size);
        return false;
    }
    int err = avcodec_send_packet(context_, packet_);
    if (err == AVERROR(EAGAIN)) {
        // Frames still waiting in the decoder: take them, then send again.
        receiveFrames(sink);
        // EAGAIN means the packet was not consumed, so the same one can be sent again once the
        // output is emptied.
        err = avcodec_send_packet(context_, packet_);
    }
    // Drops the packet's reference on success and failure alike. packetBuffer_ keeps its own, so
    // the memory stays for the next packet.
    av_packet_unref(packet_);
    if (err < 0) {
        std::fprintf(stderr, "audio: %s: packet of %zu bytes rejected (%s), skipped\n", codecName(context_), size,
                     avErrorText(err).c_str());
        return false;
    }
    return receiveFrames(sink);
}

void AvDecoder::drain(PcmSink& sink)
{
    if (context_ == nullptr || drained_) {
        return;
    }
    // Set before the flush, so a second drain does nothing even if this one fails.
    drained_ = true;
    const int err = avcodec_send_packet(context_, nullptr);
    if (err < 0 && err != AVERROR_EOF) {
        std::fprintf(stderr, "audio: %s: cannot drain (%s)\n", codecName(context_), avErrorText(err).c_str());
        return;
    }
    receiveFrames(sink);
}

bool AvDecoder::receiveFrames(PcmSink& sink)
{
    for (;;) {
        const int err = avcodec_receive_frame(context_, frame_);
        // Both are normal ends: the decoder wants more input, or it is fully drained. A packet may
        // thus yield no frame or several.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
            return true;
        }
        if (err < 0) {
            std::fprintf(stderr, "audio: %s: decoding failed (%s), packet skipped\n", codecName(context_),
                         avErrorText(err).c_str());
            return false;
        }
        converter_.convert(*frame_, sink);
        av_frame_unref(frame_);
    }
}

namespace {

// Ignores the result of sendPacket, so a rejected packet does not stop the stream.
class SimpleAvAdapter final : public AvDecoderAdapter {
public:
    bool open(AVCodecID id) { return decoder_.open(id); }
    void decode(const uint8_t* data, size_t size, PcmSink& sink) override { decoder_.sendPacket(data, size, sink); }
};

}  // namespace

std::unique_ptr<CodecAdapter> createSimpleAvAdapter(AVCodecID id)
{
    auto adapter = std::make_unique<SimpleAvAdapter>();
    if (!adapter->open(id)) {
        return nullptr;
    }
    return adapter;
}

}  // namespace host
}  // namespace audio
