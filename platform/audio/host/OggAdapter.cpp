// Codec 2304: Ogg packets behind the tool's 8-byte "vbsI" header. The first
// packet names the codec (Vorbis, Opus or FLAC); the header packets become the
// decoder's extradata and the audio packets are decoded one by one. FLAC goes
// to the libFLAC adapter of native FLAC, which starts from the mapping
// packet's STREAMINFO.
//
// Vorbis and Opus end where the stream's end-of-stream page says: its granule
// position, which the tool's Ogg reader finds in its input and hands over in
// the record's Ogg part (for Opus less the pre-skip, which the decoder drops
// at the start). Only the last packet's samples beyond it are dropped, as
// demuxers bound their end trimming, so an end that lies cannot cut the
// stream; with no end in the record nothing is trimmed. FLAC frames hold
// exactly the stream's samples and are left as they are.
//
// The tool skips packets too long for its frame header, so a large comment
// packet (cover art) may be missing: Vorbis then gets an empty comment
// header, Opus and FLAC go on with the audio.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AvDecoder.h"
#include "CodecAdapter.h"
#include "FlacAdapter.h"

namespace audio {
namespace host {

namespace {

constexpr size_t kFrameHeaderLength = 8;
constexpr uint8_t kSyncWord[4] = {'v', 'b', 's', 'I'};

constexpr size_t kVorbisIdLength = 30;
constexpr size_t kOpusHeadMinLength = 19;
constexpr size_t kOpusPreSkipOffset = 10;
// 0x7F "FLAC", version (2), header packet count (BE16), "fLaC", block header (4), STREAMINFO (34).
constexpr size_t kFlacMappingLength = 51;
constexpr size_t kFlacHeaderCountOffset = 7;
constexpr size_t kFlacSignatureOffset = 9;
constexpr size_t kFlacStreamInfoOffset = 17;

// Vorbis comment header with no vendor string and no comments.
const uint8_t kEmptyVorbisComment[] = {0x03, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

bool startsWith(const uint8_t* data, size_t size, const void* prefix, size_t prefixLength)
{
    return size >= prefixLength && memcmp(data, prefix, prefixLength) == 0;
}

bool isVorbisHeader(const uint8_t* data, size_t size, uint8_t type)
{
    return size >= 7 && data[0] == type && memcmp(data + 1, "vorbis", 6) == 0;
}

// A FLAC frame starts with the 14-bit sync code; metadata blocks never do.
bool isFlacFrame(const uint8_t* data, size_t size)
{
    return size >= 2 && data[0] == 0xFF && (data[1] & 0xFE) == 0xF8;
}

void appendXiphLength(std::vector<uint8_t>& out, size_t length)
{
    while (length >= 255) {
        out.push_back(255);
        length -= 255;
    }
    out.push_back(static_cast<uint8_t>(length));
}

// A PcmSink between the decoder and the engine that ends the stream at
// end_ sample frames, but cuts only what the last packet decoded: PCM beyond
// the end is held until the next packet shows that it did not come from the
// last one (then it is kept), or until the input ends (then the part beyond
// the end goes, provided the last packet began at or before the end). So at
// most one packet's PCM is held.
class LastPacketTrim final : public PcmSink {
public:
    explicit LastPacketTrim(int64_t end) : end_(end) {}
    void bind(PcmSink* out) { out_ = out; }

    // A packet is about to be decoded: what is held came from an earlier one.
    void packetStarts()
    {
        release(held_.size());
        packetStart_ = position_;
    }

    // The input has ended and the decoder is drained.
    void finish()
    {
        size_t keep = held_.size();
        if (packetStart_ <= end_ && blockAlign_ != 0) {
            keep = std::min(keep, static_cast<size_t>(end_ - heldStart_) * blockAlign_);
        }
        release(keep);
        held_.clear();
    }

    void setFormat(const audio_codec_parameter_t& pcmFormat) override
    {
        release(held_.size());  // held in the format before
        blockAlign_ = pcmFormat.pcm.blockAlign;
        out_->setFormat(pcmFormat);
    }

    void deliver(const uint8_t* pcm, size_t bytes) override
    {
        if (!holds(bytes)) {
            position_ += frames(bytes);
            out_->deliver(pcm, bytes);
            return;
        }
        if (held_.empty()) {
            heldStart_ = position_;
        }
        held_.insert(held_.end(), pcm, pcm + bytes);
        position_ += frames(bytes);
    }

    uint8_t* reservePcm(size_t bytes) override
    {
        reserved_ = holds(bytes) ? nullptr : out_->reservePcm(bytes);
        return reserved_;
    }

    void commitPcm(size_t bytes) override
    {
        if (reserved_ != nullptr) {
            reserved_ = nullptr;
            position_ += frames(bytes);
            out_->commitPcm(bytes);
        }
    }

private:
    int64_t frames(size_t bytes) const { return blockAlign_ != 0 ? static_cast<int64_t>(bytes / blockAlign_) : 0; }

    // Whether the next bytes of PCM reach beyond the end, or follow PCM held.
    bool holds(size_t bytes) const { return blockAlign_ != 0 && (!held_.empty() || position_ + frames(bytes) > end_); }

    void release(size_t bytes)
    {
        if (bytes > 0) {
            out_->deliver(held_.data(), bytes);
        }
        held_.clear();
    }

    PcmSink* out_ = nullptr;
    const int64_t end_;
    uint32_t blockAlign_ = 0;
    int64_t position_ = 0;     // sample frames decoded so far
    int64_t packetStart_ = 0;  // where the packet decoded last began
    int64_t heldStart_ = 0;    // where held_ begins
    std::vector<uint8_t> held_;
    uint8_t* reserved_ = nullptr;
};

class OggAdapter final : public CodecAdapter {
public:
    // end: the granule position of the stream's end-of-stream page, or -1
    // when it is not known.
    explicit OggAdapter(int64_t end) : endGranule_(end) {}

    void decode(const uint8_t* data, size_t size, PcmSink& sink) override
    {
        if (size < kFrameHeaderLength || memcmp(data, kSyncWord, sizeof(kSyncWord)) != 0) {
            std::fprintf(stderr, "audio: ogg: frame of %zu bytes without its header, skipped\n", size);
            return;
        }
        size_t packetSize = (static_cast<size_t>(data[4]) << 8) | data[5];
        if (packetSize != size) {
            std::fprintf(stderr, "audio: ogg: packetSize %zu differs from the frame length %zu, skipped\n", packetSize,
                         size);
            return;
        }
        const uint8_t* packet = data + kFrameHeaderLength;
        size_t length = size - kFrameHeaderLength;
        if (length == 0) {
            // An empty packet (an end-of-stream page may carry one) holds no audio,
            // and an empty packet would read as the end of input to libavcodec.
            return;
        }

        switch (codec_) {
        case Codec::Unknown: identify(packet, length); return;
        case Codec::Vorbis: vorbisPacket(packet, length, sink); return;
        case Codec::Opus:
            if (skipOpusTags_) {
                skipOpusTags_ = false;
                if (startsWith(packet, length, "OpusTags", 8)) {
                    return;
                }
            }
            decoder_.sendPacket(packet, length, nextPacketOutput(sink));
            return;
        case Codec::Flac:
            // Header packets up to the announced count, unless the audio starts
            // earlier because the tool dropped one of them.
            if (flacHeadersLeft_ > 0 && !isFlacFrame(packet, length)) {
                --flacHeadersLeft_;
                return;
            }
            flacHeadersLeft_ = 0;
            flac_->decode(packet, length, sink);
            return;
        case Codec::Unsupported: return;
        }
    }

    void drain(PcmSink& sink) override
    {
        if (flac_ != nullptr) {
            flac_->drain(sink);
        }
        decoder_.drain(output(sink));
        if (trim_ != nullptr) {
            trim_->finish();
        }
    }

private:
    enum class Codec { Unknown, Vorbis, Opus, Flac, Unsupported };

    // The engine's sink, behind the end trimming when the end is known.
    PcmSink& output(PcmSink& sink)
    {
        if (trim_ == nullptr) {
            return sink;
        }
        trim_->bind(&sink);
        return *trim_;
    }

    // The same for an audio packet about to be decoded.
    PcmSink& nextPacketOutput(PcmSink& sink)
    {
        PcmSink& out = output(sink);
        if (trim_ != nullptr) {
            trim_->packetStarts();
        }
        return out;
    }

    // Ends the decoded stream after samples sample frames, when the end is known.
    void endAfter(int64_t samples) { trim_ = std::make_unique<LastPacketTrim>(samples); }

    void identify(const uint8_t* packet, size_t length)
    {
        if (isVorbisHeader(packet, length, 0x01) && length >= kVorbisIdLength) {
            codec_ = Codec::Vorbis;
            vorbisId_.assign(packet, packet + length);
            if (endGranule_ >= 0) {
                endAfter(endGranule_);
            }
        } else if (startsWith(packet, length, "OpusHead", 8) && length >= kOpusHeadMinLength) {
            codec_ = decoder_.open(AV_CODEC_ID_OPUS, packet, length) ? Codec::Opus : Codec::Unsupported;
            skipOpusTags_ = true;
            // The decoder drops the pre-skip at the start; an end before it
            // lies before every packet, which the trim then leaves whole.
            const int64_t preSkip = packet[kOpusPreSkipOffset] | packet[kOpusPreSkipOffset + 1] << 8;
            if (endGranule_ >= 0) {
                endAfter(endGranule_ - preSkip);
            }
        } else if (startsWith(packet, length,
                              "\x7F"
                              "FLAC",
                              5) &&
                   length >= kFlacMappingLength && memcmp(packet + kFlacSignatureOffset, "fLaC", 4) == 0) {
            flacHeadersLeft_ =
                (static_cast<int>(packet[kFlacHeaderCountOffset]) << 8) | packet[kFlacHeaderCountOffset + 1];
            flac_ = createFlacFrameAdapter(packet + kFlacStreamInfoOffset, 0, 0);
            codec_ = flac_ != nullptr ? Codec::Flac : Codec::Unsupported;
        } else {
            std::fprintf(stderr, "audio: ogg: first packet (%zu bytes) names no known codec\n", length);
            codec_ = Codec::Unsupported;
        }
    }

    void vorbisPacket(const uint8_t* packet, size_t length, PcmSink& sink)
    {
        if (decoder_.isOpen()) {
            decoder_.sendPacket(packet, length, nextPacketOutput(sink));
            return;
        }
        if (isVorbisHeader(packet, length, 0x03) && !haveComment_) {
            vorbisComment_.assign(packet, packet + length);
            haveComment_ = true;
            return;
        }
        if (!isVorbisHeader(packet, length, 0x05)) {
            std::fprintf(stderr, "audio: ogg: vorbis packet of %zu bytes before the setup header, skipped\n", length);
            return;
        }
        if (!haveComment_) {
            vorbisComment_.assign(kEmptyVorbisComment, kEmptyVorbisComment + sizeof(kEmptyVorbisComment));
        }
        // Xiph lacing: packet count - 1, the first two lengths, the three packets.
        std::vector<uint8_t> extradata;
        extradata.reserve(vorbisId_.size() + vorbisComment_.size() + length + 16);
        extradata.push_back(2);
        appendXiphLength(extradata, vorbisId_.size());
        appendXiphLength(extradata, vorbisComment_.size());
        extradata.insert(extradata.end(), vorbisId_.begin(), vorbisId_.end());
        extradata.insert(extradata.end(), vorbisComment_.begin(), vorbisComment_.end());
        extradata.insert(extradata.end(), packet, packet + length);
        if (!decoder_.open(AV_CODEC_ID_VORBIS, extradata.data(), extradata.size())) {
            codec_ = Codec::Unsupported;
        }
        vorbisId_.clear();
        vorbisComment_.clear();
    }

    AvDecoder decoder_;
    std::unique_ptr<CodecAdapter> flac_;  // FLAC's frames go to libFLAC
    const int64_t endGranule_;
    std::unique_ptr<LastPacketTrim> trim_;
    Codec codec_ = Codec::Unknown;
    std::vector<uint8_t> vorbisId_;
    std::vector<uint8_t> vorbisComment_;
    bool haveComment_ = false;
    bool skipOpusTags_ = false;
    int flacHeadersLeft_ = 0;
};

// The end from the record's Ogg part; -1 when the record does not give one.
std::unique_ptr<CodecAdapter> createOggAdapter(const audio_codec_parameter_t& param)
{
    const uint64_t end = trimEndSample(param.ogg);
    const bool known = (param.ogg.flags & AUDIO_TRIM_END_KNOWN) != 0 && end <= static_cast<uint64_t>(INT64_MAX);
    return std::make_unique<OggAdapter>(known ? static_cast<int64_t>(end) : -1);
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_OGG, ::audio::host::createOggAdapter)
