// Codec 2048: WMA version 2 payloads behind the tool's 8-byte header
// (55 55 AA AA, media object number, replicated data length, BE16 payload
// length). The decoder is configured from the record: rate, channel count
// (from the speaker mask), block alignment, bit rate and, as extradata,
// samplesPerBlock and encodeOptions. It takes exactly one block per packet,
// so payload bytes are gathered and cut into whole blocks.
#include <cstdio>
#include <cstring>
#include <vector>

#include "AvDecoder.h"
#include "CodecAdapter.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace audio {
namespace host {

namespace {

constexpr size_t kHeaderLength = 8;
constexpr uint8_t kSync[4] = {0x55, 0x55, 0xAA, 0xAA};
constexpr size_t kExtradataLength = 10;
constexpr int kMaxChannels = 2;  // WMA version 2 is mono or stereo

// Only the low byte of the channel field counts: 0x102 gives 2. The speaker mask is used when the
// whole field is zero, so 0x100 gives 0 and createWma refuses it.
uint32_t channelCountOf(const audio_codec_parameter_t& param)
{
    if (param.channels != 0) {
        return param.channels & 0xFF;
    }
    return static_cast<uint32_t>(__builtin_popcount(param.channelMap));
}

// Strips the header from each frame, collects the payloads in pending_ and sends the decoder one
// block of blockAlign_ bytes at a time, since frame and block boundaries need not coincide. open
// must succeed before decode is called, which createWma sees to. blockAlign_ must not be zero, or
// the cutting loop in decode would never end; createWma refuses such a record.
class WmaAdapter final : public CodecAdapter {
public:
    explicit WmaAdapter(size_t blockAlign) : blockAlign_(blockAlign) {}

    bool open(const audio_codec_parameter_t& param, int channels)
    {
        uint8_t extradata[kExtradataLength] = {};
        const uint32_t samplesPerBlock = param.wma.samplesPerBlock;
        const uint16_t encodeOptions = param.wma.encodeOptions;
        // Both fields are written low byte first whatever the host's byte order: samplesPerBlock
        // 2048 (0x0800) becomes 00 08 00 00.
        for (int i = 0; i < 4; ++i) {
            extradata[i] = static_cast<uint8_t>(samplesPerBlock >> (8 * i));
        }
        extradata[4] = static_cast<uint8_t>(encodeOptions);
        extradata[5] = static_cast<uint8_t>(encodeOptions >> 8);
        // Bytes 6..9: superBlockAlign, not carried in the record.
        const int bitsPerSample = param.wma.bitsPerSample != 0 ? param.wma.bitsPerSample : 16;
        return decoder_.open(AV_CODEC_ID_WMAV2, extradata, sizeof(extradata), [&](AVCodecContext* c) {
            c->sample_rate = static_cast<int>(param.sampleRate);
            av_channel_layout_uninit(&c->ch_layout);
            av_channel_layout_default(&c->ch_layout, channels);
            c->block_align = static_cast<int>(param.wma.blockAlignment);
            // The record counts bytes per second and the decoder wants bits: 4000 becomes 32000.
            c->bit_rate = static_cast<int64_t>(param.wma.avgBytesPerSecond) * 8;
            c->bits_per_coded_sample = bitsPerSample;
            return true;
        });
    }

    void decode(const uint8_t* data, size_t size, PcmSink& sink) override
    {
        if (size < kHeaderLength || memcmp(data, kSync, sizeof(kSync)) != 0) {
            std::fprintf(stderr, "audio: wma: frame without its 55 55 AA AA header skipped (%zu bytes)\n", size);
            return;
        }
        // High byte first: 0x02 0xE7 is 743 bytes. The size check above keeps both reads and the
        // subtraction below within the frame.
        size_t payload = (static_cast<size_t>(data[6]) << 8) | data[7];
        if (payload > size - kHeaderLength) {
            std::fprintf(stderr, "audio: wma: payload length %zu exceeds the frame (%zu bytes); truncated\n", payload,
                         size - kHeaderLength);
            payload = size - kHeaderLength;
        }
        pending_.insert(pending_.end(), data + kHeaderLength, data + kHeaderLength + payload);
        size_t offset = 0;
        // With a block of 1000 bytes, 300 left over and a payload of 2000, two blocks are sent and
        // 300 bytes wait for the next frame.
        while (pending_.size() - offset >= blockAlign_) {
            decoder_.sendPacket(pending_.data() + offset, blockAlign_, sink);
            offset += blockAlign_;
        }
        // Used bytes are removed once after the loop, so the remainder is moved a single time and
        // not after each block.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    void drain(PcmSink& sink) override
    {
        // The decoder takes whole blocks only, so a partial one is discarded before the decoder
        // gives out what it still holds.
        if (!pending_.empty()) {
            std::fprintf(stderr, "audio: wma: %zu bytes short of a whole block dropped at the end\n", pending_.size());
            pending_.clear();
        }
        decoder_.drain(sink);
    }

private:
    AvDecoder decoder_;
    size_t blockAlign_;
    std::vector<uint8_t> pending_;
};

std::unique_ptr<CodecAdapter> createWma(const audio_codec_parameter_t& param)
{
    const uint32_t channels = channelCountOf(param);
    // Checked before the adapter exists, because the block size drives the cutting loop and the
    // other values configure the decoder. Null tells the caller that no adapter could be made.
    if (channels < 1 || channels > kMaxChannels || param.sampleRate == 0 || param.wma.blockAlignment == 0 ||
        param.wma.avgBytesPerSecond == 0) {
        std::fprintf(stderr, "audio: wma: unusable stream description (rate %u, channels %u, block %u, %u bytes/s)\n",
                     param.sampleRate, channels, param.wma.blockAlignment, param.wma.avgBytesPerSecond);
        return nullptr;
    }
    auto adapter = std::make_unique<WmaAdapter>(param.wma.blockAlignment);
    if (!adapter->open(param, static_cast<int>(channels))) {
        return nullptr;
    }
    return adapter;
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_WMA, ::audio::host::createWma)
