// The Ogg adapter's end trimming: Vorbis and Opus end where the record's Ogg
// part says (Opus less its pre-skip), cutting only what the last packet
// decoded; a zeroed record, and FLAC, are left whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CodecAdapter.h"
#include "PlatformTestSupport.h"

using audio::audio_codec_parameter_t;

namespace {

std::vector<uint8_t> oggFixture(const char* name)
{
    return readFile(std::string(VANTREL_TEST_DATA) + "/ogg/" + name);
}

// The packets of all pages in file order, each behind the tool's 8-byte
// "vbsI" header, as the Ogg reader hands them out.
std::vector<std::vector<uint8_t>> framesOf(const std::vector<uint8_t>& file)
{
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> packet;
    size_t at = 0;
    while (at + 27 <= file.size() && std::memcmp(file.data() + at, "OggS", 4) == 0) {
        const size_t segments = file[at + 26];
        size_t body = at + 27 + segments;
        for (size_t i = 0; i < segments; ++i) {
            const uint8_t lace = file[at + 27 + i];
            packet.insert(packet.end(), file.begin() + static_cast<long>(body),
                          file.begin() + static_cast<long>(body + lace));
            body += lace;
            if (lace < 255) {
                const size_t size = packet.size() + 8;
                std::vector<uint8_t> frame = {'v',
                                              'b',
                                              's',
                                              'I',
                                              static_cast<uint8_t>(size >> 8),
                                              static_cast<uint8_t>(size),
                                              static_cast<uint8_t>(frames.size() >> 8),
                                              static_cast<uint8_t>(frames.size())};
                frame.insert(frame.end(), packet.begin(), packet.end());
                frames.push_back(std::move(frame));
                packet.clear();
            }
        }
        at = body;
    }
    return frames;
}

// Collects the PCM; with room, lets the decoder convert in place as the
// engine's sink does.
struct CollectingSink : audio::host::PcmSink {
    explicit CollectingSink(bool inPlace) : inPlace(inPlace) {}
    bool inPlace;
    uint32_t blockAlign = 0;
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> room;
    void setFormat(const audio_codec_parameter_t& f) override { blockAlign = f.pcm.blockAlign; }
    void deliver(const uint8_t* data, size_t bytes) override { pcm.insert(pcm.end(), data, data + bytes); }
    uint8_t* reservePcm(size_t bytes) override
    {
        if (!inPlace) {
            return nullptr;
        }
        room.assign(bytes, 0);
        return room.data();
    }
    void commitPcm(size_t bytes) override
    {
        EXPECT_LE(bytes, room.size());
        pcm.insert(pcm.end(), room.begin(), room.begin() + static_cast<long>(bytes));
    }
};

constexpr int64_t kNoEnd = -1;

// Decodes the frames through the Ogg adapter of a record whose Ogg part
// holds end (none for kNoEnd: the record is zeroed).
CollectingSink decode(const std::vector<std::vector<uint8_t>>& frames, int64_t end, bool inPlace)
{
    audio_codec_parameter_t p;
    std::memset(&p, 0, sizeof p);
    p.codecType = audio::AUDIO_CODEC_OGG;
    if (end != kNoEnd) {
        p.ogg.flags = audio::AUDIO_TRIM_END_KNOWN;
        p.ogg.endLow = static_cast<uint32_t>(end);
        p.ogg.endHigh = static_cast<uint32_t>(static_cast<uint64_t>(end) >> 32);
    }
    CollectingSink sink(inPlace);
    std::unique_ptr<audio::host::CodecAdapter> adapter = audio::host::createAdapter(p);
    EXPECT_TRUE(adapter != nullptr);
    if (adapter) {
        for (const auto& frame : frames) {
            adapter->decode(frame.data(), frame.size(), sink);
        }
        adapter->drain(sink);
    }
    return sink;
}

TEST(OggAdapter, EndsVorbisAndOpusAtTheRecordsEnd)
{
    struct Case {
        const char* file;
        int64_t end;     // the last page's granule position, or one within the last packet
        size_t samples;  // the stream's length: the end, less Opus's pre-skip of 312
    };
    const Case cases[] = {{"vorbis_stereo.ogg", 66150, 66150}, {"vorbis_mono.ogg", 22050, 22050},
                          {"vorbis_cover.ogg", 44100, 44100},  {"opus_stereo.ogg", 72312, 72000},
                          {"opus_51.ogg", 48312, 48000},       {"vorbis_stereo.ogg", 67000, 67000}};
    for (const Case& c : cases) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (inPlace ? ", converted in place" : ", delivered"));
            const std::vector<std::vector<uint8_t>> frames = framesOf(oggFixture(c.file));
            ASSERT_GT(frames.size(), 4u);
            const CollectingSink untrimmed = decode(frames, kNoEnd, inPlace);
            const CollectingSink trimmed = decode(frames, c.end, inPlace);
            ASSERT_NE(trimmed.blockAlign, 0u);
            EXPECT_EQ(trimmed.pcm.size(), c.samples * trimmed.blockAlign);
            ASSERT_LT(trimmed.pcm.size(), untrimmed.pcm.size()) << "the zeroed record trims nothing";
            EXPECT_TRUE(std::equal(trimmed.pcm.begin(), trimmed.pcm.end(), untrimmed.pcm.begin()))
                << "only the end is cut";
        }
    }
}

// An end that lies before the last packet's first sample (a stray end page,
// an end granule of 0, an Opus end at its pre-skip), or beyond what the
// packets decode, cuts nothing; FLAC is never cut.
TEST(OggAdapter, EndsThatTheLastPacketDoesNotReachCutNothing)
{
    struct Case {
        const char* file;
        int64_t end;
    };
    const Case cases[] = {{"vorbis_stereo.ogg", 0},       {"vorbis_stereo.ogg", 1000}, {"vorbis_stereo.ogg", 40000},
                          {"vorbis_stereo.ogg", 1 << 30}, {"opus_stereo.ogg", 312},    {"opus_stereo.ogg", 0},
                          {"opus_stereo.ogg", 1000},      {"flac_stereo.ogg", 1000},   {"flac_stereo.ogg", 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " ending at " + std::to_string(c.end));
        const std::vector<std::vector<uint8_t>> frames = framesOf(oggFixture(c.file));
        const CollectingSink untrimmed = decode(frames, kNoEnd, true);
        ASSERT_GT(untrimmed.pcm.size(), 0u);
        EXPECT_TRUE(decode(frames, c.end, true).pcm == untrimmed.pcm);
        EXPECT_TRUE(decode(frames, c.end, false).pcm == untrimmed.pcm);
    }
}

}  // namespace
