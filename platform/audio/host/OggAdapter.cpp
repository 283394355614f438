// Codec 2304: Ogg packets behind the tool's 8-byte "vbsI" header. The first
// packet names the codec (Vorbis, Opus or FLAC); the header packets become the
// decoder's extradata and the audio packets are decoded one by one. FLAC goes
// to the libFLAC adapter of native FLAC, which starts from the mapping
// packet's STREAMINFO.
//
// Vorbis and Opus end where the stream's last page says (its granule
// position; for Opus less the pre-skip, which the decoder drops at the start):
// the samples of the last packets beyond it are dropped. FLAC frames hold
// exactly the stream's samples and are left as they are.
//
// The tool skips packets too long for its frame header, so a large comment
// packet (cover art) may be missing: Vorbis then gets an empty comment
// header, Opus and FLAC go on with the audio.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AvDecoder.h"
#include "CodecAdapter.h"
#include "FlacAdapter.h"
#include "GaplessTrim.h"
#include "OggStreamEnd.h"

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

class OggAdapter final : public CodecAdapter {
public:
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
        case Codec::Vorbis: vorbisPacket(packet, length, output(sink)); return;
        case Codec::Opus:
            if (skipOpusTags_) {
                skipOpusTags_ = false;
                if (startsWith(packet, length, "OpusTags", 8)) {
                    return;
                }
            }
            decoder_.sendPacket(packet, length, output(sink));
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
    }

private:
    enum class Codec { Unknown, Vorbis, Opus, Flac, Unsupported };

    // The engine's sink, behind the end trimming once the end is known.
    PcmSink& output(PcmSink& sink)
    {
        if (!trimEnd_) {
            return sink;
        }
        trim_.bind(&sink);
        return trim_;
    }

    // Drops what the decoder gives beyond the first samples sample frames.
    void endAfter(int64_t samples)
    {
        trim_.configure(0, samples, INT64_MAX);
        trimEnd_ = true;
    }

    void identify(const uint8_t* packet, size_t length)
    {
        if (isVorbisHeader(packet, length, 0x01) && length >= kVorbisIdLength) {
            codec_ = Codec::Vorbis;
            vorbisId_.assign(packet, packet + length);
            const int64_t end = findOggEndGranule(packet, length);
            if (end >= 0) {
                endAfter(end);
            }
        } else if (startsWith(packet, length, "OpusHead", 8) && length >= kOpusHeadMinLength) {
            codec_ = decoder_.open(AV_CODEC_ID_OPUS, packet, length) ? Codec::Opus : Codec::Unsupported;
            skipOpusTags_ = true;
            const int64_t preSkip = packet[kOpusPreSkipOffset] | packet[kOpusPreSkipOffset + 1] << 8;
            const int64_t end = findOggEndGranule(packet, length);
            if (end >= preSkip) {
                endAfter(end - preSkip);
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
            decoder_.sendPacket(packet, length, sink);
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
    GaplessTrim trim_;
    bool trimEnd_ = false;
    Codec codec_ = Codec::Unknown;
    std::vector<uint8_t> vorbisId_;
    std::vector<uint8_t> vorbisComment_;
    bool haveComment_ = false;
    bool skipOpusTags_ = false;
    int flacHeadersLeft_ = 0;
};

std::unique_ptr<CodecAdapter> createOggAdapter(const audio_codec_parameter_t& /*param*/)
{
    return std::make_unique<OggAdapter>();
}

}  // namespace

}  // namespace host
}  // namespace audio

AUDIO_REGISTER_ADAPTER(::audio::AUDIO_CODEC_OGG, ::audio::host::createOggAdapter)
