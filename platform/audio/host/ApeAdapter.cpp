// Codec 2560: APE frames arrive in chunks, the first chunk of each frame
// behind the tool's 20-byte "APEs" header, with every 4-byte word reversed.
// The adapter joins the chunk data into one stream, cuts each frame out of it
// on the 4-byte grid that starts at the first frame, restores the file's byte
// order and hands libavcodec the packet its APE decoder expects:
//   LE32 blocks, LE32 skip (the frame's start mod 4), then the frame data in
//   file byte order from skip bytes before the frame's start, padded to 4.
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "AvDecoder.h"
#include "CodecAdapter.h"

namespace audio {
namespace host {

namespace {

constexpr size_t kHeaderLength = 20;
constexpr uint8_t kSyncWord[4] = {'A', 'P', 'E', 's'};
constexpr uint32_t kLastFrameFlag = 0x80000000u;
constexpr size_t kPacketPrefixLength = 8;
// No frame of a real file comes close; guards the buffer against a broken header.
constexpr uint32_t kMaxFrameBytes = 64u << 20;

uint32_t be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void putLe32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

class ApeAdapter final : public CodecAdapter {
public:
    void decode(const uint8_t* data, size_t size, PcmSink& sink) override
    {
        if (failed_) {
            return;
        }
        size_t offset = 0;
        if (frameRemaining_ == 0) {
            if (!startFrame(data, size)) {
                return;
            }
            offset = kHeaderLength;
        }
        size_t take = size - offset;
        if (take > frameRemaining_) {
            take = frameRemaining_;
        }
        frame_.insert(frame_.end(), data + offset, data + offset + take);
        frameRemaining_ -= take;
        if (frameRemaining_ == 0) {
            emitFrame(sink);
        }
    }

    void drain(PcmSink& sink) override
    {
        // A file cut inside its last frame: decode what arrived.
        if (frameRemaining_ > 0 && !failed_) {
            frameRemaining_ = 0;
            emitFrame(sink);
        }
        if (decoder_.isOpen()) {
            decoder_.drain(sink);
        }
    }

private:
    bool startFrame(const uint8_t* data, size_t size)
    {
        if (size < kHeaderLength || memcmp(data, kSyncWord, sizeof(kSyncWord)) != 0) {
            std::fprintf(stderr, "audio: ape: chunk of %zu bytes where a frame header was due, skipped\n", size);
            return false;
        }
        uint32_t frameSize = be32(data + 4) & ~kLastFrameFlag;
        uint16_t version = be16(data + 8);
        uint16_t compressionLevel = be16(data + 10);
        uint32_t frameBlock = be32(data + 12);
        uint8_t bitsPerSample = data[16];
        uint32_t channelNum = data[17] >> 4;
        uint32_t sampleRate =
            (static_cast<uint32_t>(data[17] & 0x0F) << 16) | (static_cast<uint32_t>(data[18]) << 8) | data[19];
        if (frameSize == 0 || frameSize > kMaxFrameBytes) {
            std::fprintf(stderr, "audio: ape: frame of %u bytes refused\n", frameSize);
            return false;
        }
        if (!decoder_.isOpen() && !openDecoder(version, compressionLevel, bitsPerSample, channelNum, sampleRate)) {
            failed_ = true;
            return false;
        }
        frameBlocks_ = frameBlock;
        frameRemaining_ = frameSize;
        frame_.clear();
        return true;
    }

    bool openDecoder(uint16_t version, uint16_t compressionLevel, uint8_t bitsPerSample, uint32_t channels,
                     uint32_t sampleRate)
    {
        if (channels < 1 || channels > 2 || sampleRate == 0) {
            std::fprintf(stderr, "audio: ape: %u channels at %u Hz not supported\n", channels, sampleRate);
            return false;
        }
        // Version, compression level and format flags (unused by the decoder), LE16 each.
        const uint8_t extradata[6] = {
            static_cast<uint8_t>(version),
            static_cast<uint8_t>(version >> 8),
            static_cast<uint8_t>(compressionLevel),
            static_cast<uint8_t>(compressionLevel >> 8),
            0,
            0,
        };
        return decoder_.open(AV_CODEC_ID_APE, extradata, sizeof(extradata), [&](AVCodecContext* c) {
            c->sample_rate = static_cast<int>(sampleRate);
            c->bits_per_coded_sample = bitsPerSample;
            av_channel_layout_uninit(&c->ch_layout);
            av_channel_layout_default(&c->ch_layout, static_cast<int>(channels));
            return true;
        });
    }

    void emitFrame(PcmSink& sink)
    {
        size_t skip = static_cast<size_t>(streamOffset_ % 4);
        size_t dataLength = skip + frame_.size();
        size_t padded = (dataLength + 3) & ~static_cast<size_t>(3);
        packet_.assign(kPacketPrefixLength + padded, 0);
        putLe32(packet_.data(), frameBlocks_);
        putLe32(packet_.data() + 4, static_cast<uint32_t>(skip));
        uint8_t* body = packet_.data() + kPacketPrefixLength;
        // The previous frame's last bytes share the first word with this frame.
        memcpy(body, tail_.data() + (tail_.size() - skip), skip);
        if (!frame_.empty()) {
            memcpy(body + skip, frame_.data(), frame_.size());
        }
        // The words start on the stream's 4-byte grid; reversing restores the file's order.
        for (size_t i = 0; i < padded; i += 4) {
            std::swap(body[i], body[i + 3]);
            std::swap(body[i + 1], body[i + 2]);
        }

        // Keep the stream's last three bytes for the next frame's first word.
        std::array<uint8_t, 6> joined{};
        size_t keep = 0;
        for (size_t i = 0; i < tail_.size(); ++i) {
            joined[keep++] = tail_[i];
        }
        size_t fromFrame = frame_.size() < 3 ? frame_.size() : 3;
        for (size_t i = frame_.size() - fromFrame; i < frame_.size(); ++i) {
            joined[keep++] = frame_[i];
        }
        for (size_t i = 0; i < 3; ++i) {
            tail_[i] = joined[keep - 3 + i];
        }
        streamOffset_ += frame_.size();
        frame_.clear();

        decoder_.sendPacket(packet_.data(), packet_.size(), sink);
    }

    AvDecoder decoder_;
    bool failed_ = false;
    size_t frameRemaining_ = 0;
    uint32_t frameBlocks_ = 0;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> packet_;
    std::array<uint8_t, 3> tail_{};
    uint64_t streamOffset_ = 0;
};

std::unique_ptr<CodecAdapter> createApeAdapter(const audio_codec_parameter_t& /*param*/)
{
    return std::make_unique<ApeAdapter>();
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_APE, ::audio::host::createApeAdapter)
