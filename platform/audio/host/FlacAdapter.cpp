// Codec 2816: native FLAC frames, whole, headers included, decoded with
// libFLAC's stream decoder. The reader hands out frames only; libFLAC decodes
// them from their headers, except where a header leaves the sample rate
// (rate code 0, e.g. 88201 Hz) or the depth (e.g. 15 bits) to STREAMINFO:
// then the decoder first reads a STREAMINFO made from the record's rate and
// depth and the first frame header's channels.
//
// Feeding: each frame is offered to libFLAC through its read callback and
// decoded before decode() returns. When libFLAC asks for more than there is
// (a frame cut short), the read ends the stream and the decoder is flushed,
// so the next frame starts afresh.
#include "FlacAdapter.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "CodecAdapter.h"
#include "PcmConverter.h"

namespace audio {
namespace host {

namespace {

constexpr size_t kFrameHeaderFixedLength = 4;
constexpr uint32_t kMinBlockSize = 16;
constexpr uint32_t kMaxBlockSize = 65535;
constexpr uint8_t kFromStreamInfo = 0;
// Channel assignments above 7 are the three stereo decorrelation modes.
constexpr uint8_t kLastIndependentAssignment = 7;
// Bits per sample by the header's sample size code; 0 where the code leaves
// the depth to STREAMINFO or is reserved.
constexpr uint32_t kBitsBySampleSize[8] = {0, 8, 12, 0, 16, 20, 24, 32};
constexpr uint32_t kDefaultBitsPerSample = 16;
constexpr uint32_t kMaxShortBits = 16;
constexpr uint32_t kMaxChannels = 8;
// "fLaC", then the block header of a last block of type 0 (STREAMINFO).
constexpr uint8_t kStreamStart[8] = {'f', 'L', 'a', 'C', 0x80, 0, 0, kFlacStreamInfoLength};
// Total samples: the low 36 bits of STREAMINFO's bytes 13 to 17.
constexpr size_t kTotalSamplesOffset = 13;

// FLAC's channel order by channel count, as libavcodec lays it out.
const uint64_t kChannelLayouts[kMaxChannels] = {
    AV_CH_LAYOUT_MONO,    AV_CH_LAYOUT_STEREO,  AV_CH_LAYOUT_SURROUND, AV_CH_LAYOUT_QUAD,
    AV_CH_LAYOUT_5POINT0, AV_CH_LAYOUT_5POINT1, AV_CH_LAYOUT_6POINT1,  AV_CH_LAYOUT_7POINT1,
};

bool isFlacFrame(const uint8_t* data, size_t size)
{
    return size >= kFrameHeaderFixedLength && data[0] == 0xFF && (data[1] & 0xFC) == 0xF8;
}

// MSB-first writer over a zero-filled buffer.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    void put(uint64_t value, unsigned bits)
    {
        for (unsigned i = bits; i-- > 0;) {
            if ((value >> i) & 1u) {
                out_[bit_ / 8] = static_cast<uint8_t>(out_[bit_ / 8] | (0x80u >> (bit_ % 8)));
            }
            ++bit_;
        }
    }

private:
    uint8_t* out_;
    size_t bit_ = 0;
};

// Interleaves n samples of each channel, left-justified by shift bits.
template <typename Sample>
void interleave(Sample* out, const FLAC__int32* const in[], unsigned channels, unsigned n, unsigned shift)
{
    if (channels == 2) {
        const FLAC__int32* left = in[0];
        const FLAC__int32* right = in[1];
        for (unsigned i = 0; i < n; ++i) {
            out[2 * i] = static_cast<Sample>(static_cast<uint32_t>(left[i]) << shift);
            out[2 * i + 1] = static_cast<Sample>(static_cast<uint32_t>(right[i]) << shift);
        }
        return;
    }
    for (unsigned c = 0; c < channels; ++c) {
        const FLAC__int32* samples = in[c];
        for (unsigned i = 0; i < n; ++i) {
            out[i * channels + c] = static_cast<Sample>(static_cast<uint32_t>(samples[i]) << shift);
        }
    }
}

class FlacFrameAdapter final : public CodecAdapter {
public:
    FlacFrameAdapter(uint32_t sampleRate, uint32_t bitsPerSample)
        : sampleRate_(sampleRate), bitsPerSample_(bitsPerSample)
    {
        converter_.setName("flac");
    }

    ~FlacFrameAdapter() override
    {
        if (decoder_ != nullptr) {
            FLAC__stream_decoder_delete(decoder_);
        }
        av_frame_free(&shape_);
    }

    FlacFrameAdapter(const FlacFrameAdapter&) = delete;
    FlacFrameAdapter& operator=(const FlacFrameAdapter&) = delete;

    // Sets libFLAC up; streamInfo, when there is one, is read before the frames.
    bool init(const uint8_t* streamInfo)
    {
        decoder_ = FLAC__stream_decoder_new();
        shape_ = av_frame_alloc();
        if (decoder_ == nullptr || shape_ == nullptr) {
            std::fprintf(stderr, "audio: flac: out of memory for the decoder\n");
            return false;
        }
        const FLAC__StreamDecoderInitStatus status = FLAC__stream_decoder_init_stream(
            decoder_, &FlacFrameAdapter::readCallback, nullptr, &FlacFrameAdapter::tellCallback, nullptr, nullptr,
            &FlacFrameAdapter::writeCallback, nullptr, &FlacFrameAdapter::errorCallback, this);
        if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            std::fprintf(stderr, "audio: flac: cannot set up the decoder (%s)\n",
                         FLAC__StreamDecoderInitStatusString[status]);
            return false;
        }
        if (streamInfo != nullptr) {
            queueStreamInfo(streamInfo);
        }
        return true;
    }

    void decode(const uint8_t* data, size_t size, PcmSink& sink) override
    {
        if (failed_ || data == nullptr || size == 0) {
            return;
        }
        if (!started_) {
            startFor(data, size);
        }
        current_ = data;
        currentLeft_ = size;
        frameSize_ = size;
        sink_ = &sink;
        while (pending() > 0 || !allConsumed()) {
            crcMismatch_ = false;  // the error and the frame come in the same call
            const bool ok = FLAC__stream_decoder_process_single(decoder_) != 0;
            const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
                // The input ran out inside a frame: what was read of it goes.
                if (FLAC__stream_decoder_flush(decoder_) == 0) {
                    fail("flush");
                }
                break;
            }
            if (!ok || state > FLAC__STREAM_DECODER_END_OF_STREAM) {
                fail(FLAC__StreamDecoderStateString[state]);
                break;
            }
        }
        current_ = nullptr;
        currentLeft_ = 0;
        sink_ = nullptr;
    }

    // libFLAC hands every frame out as soon as it is decoded: nothing is held.
    void drain(PcmSink& /*sink*/) override {}

private:
    void fail(const char* why)
    {
        std::fprintf(stderr, "audio: flac: the decoder stopped (%s)\n", why);
        failed_ = true;
    }

    void queueStreamInfo(const uint8_t* streamInfo)
    {
        prefix_.assign(kStreamStart, kStreamStart + sizeof(kStreamStart));
        prefix_.insert(prefix_.end(), streamInfo, streamInfo + kFlacStreamInfoLength);
        // Every frame handed over is decoded, as many as there are: libFLAC
        // would stop at STREAMINFO's sample count.
        uint8_t* info = prefix_.data() + sizeof(kStreamStart);
        info[kTotalSamplesOffset] &= 0xF0;
        std::fill(info + kTotalSamplesOffset + 1, info + kTotalSamplesOffset + 5, 0);
        started_ = true;
    }

    // Native FLAC: a STREAMINFO for a first frame that needs one.
    void startFor(const uint8_t* data, size_t size)
    {
        started_ = true;
        if (!isFlacFrame(data, size)) {
            return;
        }
        const bool rateFromInfo = (data[2] & 0x0F) == kFromStreamInfo;
        const uint8_t sizeCode = (data[3] >> 1) & 0x07;
        if (!rateFromInfo && sizeCode != kFromStreamInfo) {
            return;
        }
        if (rateFromInfo && sampleRate_ == 0) {
            std::fprintf(stderr, "audio: flac: frames take the rate from STREAMINFO, but no rate is known\n");
        }
        uint32_t bits = kBitsBySampleSize[sizeCode];
        if (sizeCode == kFromStreamInfo) {
            bits = bitsPerSample_;
            if (bits == 0) {
                std::fprintf(stderr, "audio: flac: frames take the depth from STREAMINFO, but no depth is known\n");
            }
        }
        if (bits == 0) {
            bits = kDefaultBitsPerSample;
        }
        const uint8_t assignment = data[3] >> 4;
        const uint32_t channels = assignment <= kLastIndependentAssignment ? assignment + 1u : 2u;

        uint8_t streamInfo[kFlacStreamInfoLength] = {};
        BitWriter writer(streamInfo);
        writer.put(kMinBlockSize, 16);
        writer.put(kMaxBlockSize, 16);
        writer.put(0, 24);  // minimum frame size: unknown
        writer.put(0, 24);  // maximum frame size: unknown
        writer.put(sampleRate_, 20);
        writer.put(channels - 1, 3);
        writer.put(bits - 1, 5);
        writer.put(0, 36);  // total samples: unknown; the MD5 signature stays zero
        queueStreamInfo(streamInfo);
    }

    size_t pending() const { return (prefix_.size() - prefixPos_) + currentLeft_; }

    // True when libFLAC has decoded every byte it was given.
    bool allConsumed() const
    {
        FLAC__uint64 position = 0;
        if (FLAC__stream_decoder_get_decode_position(decoder_, &position) == 0) {
            return true;  // not between frames; the next read ends the stream
        }
        return position >= fed_;
    }

    size_t read(FLAC__byte* buffer, size_t capacity)
    {
        size_t copied = 0;
        if (prefixPos_ < prefix_.size()) {
            copied = std::min(capacity, prefix_.size() - prefixPos_);
            std::memcpy(buffer, prefix_.data() + prefixPos_, copied);
            prefixPos_ += copied;
            if (prefixPos_ == prefix_.size()) {
                prefix_.clear();
                prefixPos_ = 0;
            }
        }
        const size_t fromFrame = std::min(capacity - copied, currentLeft_);
        if (fromFrame != 0) {
            std::memcpy(buffer + copied, current_, fromFrame);
            current_ += fromFrame;
            currentLeft_ -= fromFrame;
            copied += fromFrame;
        }
        fed_ += copied;
        return copied;
    }

    void write(const FLAC__Frame& frame, const FLAC__int32* const buffer[])
    {
        if (crcMismatch_) {
            return;  // libFLAC's silence for the damaged frame; the frame is skipped
        }
        const unsigned channels = frame.header.channels;
        const unsigned bits = frame.header.bits_per_sample;
        const unsigned n = frame.header.blocksize;
        if (sink_ == nullptr || n == 0 || channels == 0 || channels > kMaxChannels || bits == 0 || bits > 32) {
            return;
        }
        const bool deep = bits > kMaxShortBits;
        const unsigned shift = (deep ? 32u : kMaxShortBits) - bits;
        shape_->format = deep ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
        shape_->sample_rate = static_cast<int>(frame.header.sample_rate);
        shape_->nb_samples = static_cast<int>(n);
        if (shape_->ch_layout.nb_channels != static_cast<int>(channels)) {
            av_channel_layout_uninit(&shape_->ch_layout);
            av_channel_layout_from_mask(&shape_->ch_layout, kChannelLayouts[channels - 1]);
        }

        size_t bytes = 0;
        uint8_t* out = converter_.reserveOutput(*shape_, *sink_, bytes);
        const bool direct = out != nullptr;
        if (!direct) {
            bytes = static_cast<size_t>(n) * channels * (deep ? 4u : 2u);
            if (interleaved_.size() < bytes) {
                interleaved_.resize(bytes);  // grows to the largest frame, then stays
            }
            out = interleaved_.data();
        }
        if (deep) {
            interleave(reinterpret_cast<int32_t*>(out), buffer, channels, n, shift);
        } else {
            interleave(reinterpret_cast<int16_t*>(out), buffer, channels, n, shift);
        }
        if (direct) {
            sink_->commitPcm(bytes);
            return;
        }
        shape_->data[0] = out;
        shape_->extended_data = shape_->data;
        shape_->linesize[0] = static_cast<int>(bytes);
        converter_.convert(*shape_, *sink_);
        shape_->data[0] = nullptr;
    }

    void error(FLAC__StreamDecoderErrorStatus status)
    {
        const char* why = "damaged";
        switch (status) {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: why = "lost sync"; break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: why = "bad frame header"; break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            why = "CRC-16 mismatch";
            crcMismatch_ = true;  // libFLAC hands out silence for it next
            break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: why = "unparseable"; break;
        default: break;
        }
        std::fprintf(stderr, "audio: flac: frame of %zu bytes rejected (%s), skipped\n", frameSize_, why);
    }

    static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder* /*decoder*/, FLAC__byte buffer[],
                                                      size_t* bytes, void* self)
    {
        *bytes = static_cast<FlacFrameAdapter*>(self)->read(buffer, *bytes);
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder* /*decoder*/, FLAC__uint64* offset,
                                                      void* self)
    {
        *offset = static_cast<FlacFrameAdapter*>(self)->fed_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder* /*decoder*/,
                                                        const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                                                        void* self)
    {
        static_cast<FlacFrameAdapter*>(self)->write(*frame, buffer);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void errorCallback(const FLAC__StreamDecoder* /*decoder*/, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        static_cast<FlacFrameAdapter*>(self)->error(status);
    }

    const uint32_t sampleRate_;
    const uint32_t bitsPerSample_;
    FLAC__StreamDecoder* decoder_ = nullptr;
    bool started_ = false;  // STREAMINFO, if any, is queued
    bool failed_ = false;
    bool crcMismatch_ = false;
    // What libFLAC reads: the queued stream start, then the current frame.
    std::vector<uint8_t> prefix_;
    size_t prefixPos_ = 0;
    const uint8_t* current_ = nullptr;
    size_t currentLeft_ = 0;
    size_t frameSize_ = 0;
    uint64_t fed_ = 0;  // bytes handed to libFLAC so far
    PcmSink* sink_ = nullptr;
    PcmConverter converter_;
    AVFrame* shape_ = nullptr;  // the decoded frame as the converter sees it
    std::vector<uint8_t> interleaved_;
};

std::unique_ptr<CodecAdapter> createFlacAdapter(const audio_codec_parameter_t& param)
{
    return createFlacFrameAdapter(nullptr, param.sampleRate, param.flac.bitsPerSample);
}

}  // namespace

std::unique_ptr<CodecAdapter> createFlacFrameAdapter(const uint8_t* streamInfo, uint32_t sampleRate,
                                                     uint32_t bitsPerSample)
{
    auto adapter = std::make_unique<FlacFrameAdapter>(sampleRate, bitsPerSample);
    if (!adapter->init(streamInfo)) {
        return nullptr;
    }
    return adapter;
}

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_FLAC, ::audio::host::createFlacAdapter)
