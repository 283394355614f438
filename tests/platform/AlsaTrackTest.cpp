// The track on ALSA's file device (not paced in real time): what is written
// is what lands in the file. The tests use their own ALSA configuration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "audio/AudioService.h"

using audio::audio_codec_parameter_t;
using audio::SPAudioSetting;
using audio::SPAudioTrack;

namespace {

// Plays PCM through an SPAudioTrack into a temporary file and compares the file's bytes with what
// was written. The fixture points the output at that file through environment variables, so they
// have to be set before a track is created. A test then opens and starts a track, feeds it in
// uneven pieces, stops it, destroys it and only then reads the file back. A last test checks which
// parameters, outputs and devices are turned down.
audio_codec_parameter_t pcmRecord(int32_t format, uint32_t rate, uint32_t mask)
{
    audio_codec_parameter_t p;
    std::memset(&p, 0, sizeof p);
    p.codecType = audio::AUDIO_CODEC_PCM;
    p.sampleRate = rate;
    p.channelMap = mask;
    p.pcm.format = format;
    return p;
}

class AlsaTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables are set before a test creates its track; the 1 overwrites values
        // inherited from the shell.
        setenv("ALSA_CONFIG_PATH", PLATFORM_TEST_ALSA_CONFIG, 1);
        char templ[] = "/tmp/platform_track_XXXXXX";
        // mkstemp creates the file and replaces the X's in templ with its unique name. Only the
        // name is needed, so the descriptor is closed at once.
        const int fd = mkstemp(templ);
        ASSERT_GE(fd, 0);
        close(fd);
        capture_ = templ;
        // The raw format keeps a header out of the file, so its bytes can be compared directly
        // with the input.
        const std::string device = "file:'" + capture_ + "',raw";
        setenv("AUDIO_HOST_MAIN_DEVICE", device.c_str(), 1);
    }
    void TearDown() override
    {
        unlink(capture_.c_str());
        unsetenv("AUDIO_HOST_MAIN_DEVICE");
    }

    // Creates the track and routes it the way the tool does.
    SPAudioTrack* openTrack(const audio_codec_parameter_t& p)
    {
        // A null result goes back to the caller, which has to assert on it before using the track.
        SPAudioTrack* track = SPAudioTrack::create("RealtimeTrack", "main", &p, 1000);
        if (track == nullptr) {
            return nullptr;
        }
        SPAudioSetting::Source* source = SPAudioSetting::createSource();
        EXPECT_NE(source, nullptr);
        if (source != nullptr) {
            EXPECT_EQ(source->selectOutput("main", "RealtimeTrack"), 0);
            // The source is destroyed before the track starts, so the routing has to outlast the
            // object that set it.
            SPAudioSetting::destroy(source);
        }
        EXPECT_EQ(track->clear(), 0);
        EXPECT_EQ(track->start(), 0);
        return track;
    }

    std::string capture_;
};

// Writes input in pieces of random sizes (partial sample frames included).
void writeInPieces(SPAudioTrack* track, const std::vector<uint8_t>& input, unsigned seed)
{
    std::mt19937 rng(seed);
    size_t pos = 0;
    while (pos < input.size()) {
        // Lengths run from 1 to 5000 bytes and the last one is cut to what is left. A 4-byte
        // sample frame is therefore often split between two writes, and the track has to join the
        // parts.
        const size_t len = std::min<size_t>(1 + rng() % 5000, input.size() - pos);
        // An ASSERT in a helper leaves only the helper. The test carries on, and its comparison of
        // the file then fails as well.
        ASSERT_EQ(track->writeData(input.data() + pos, static_cast<uint32_t>(len), 1), static_cast<int32_t>(len));
        pos += len;
    }
}

}  // namespace

TEST_F(AlsaTrackTest, CapturesExactlyWhatWasWritten)
{
    struct Case {
        int32_t format;
        uint32_t rate, mask, frameBytes;
    };
    // frameBytes is bytes per sample times channels: S16LE with mask 0x3 gives 2 * 2 = 4, and
    // S32BE with mask 0x1 gives 4 * 1 = 4.
    const Case cases[] = {
        {audio::AUDIO_PCM_S16LE, 44100, 0x3, 4}, {audio::AUDIO_PCM_S16LE, 22050, 0x1, 2},
        {audio::AUDIO_PCM_S32LE, 96000, 0x3, 8}, {audio::AUDIO_PCM_U8, 8000, 0x1, 1},
        {audio::AUDIO_PCM_S8, 16000, 0x3, 2},    {audio::AUDIO_PCM_S16BE, 48000, 0x3, 4},
        {audio::AUDIO_PCM_S32BE, 32000, 0x1, 4},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const audio_codec_parameter_t p = pcmRecord(c.format, c.rate, c.mask);
        SPAudioTrack* track = openTrack(p);
        ASSERT_NE(track, nullptr);
        // The length is always a whole number of sample frames: 30011 take 0.31 s at 96000 Hz and
        // 3.75 s at 8000 Hz. The seed advances twice per pass, so data and piece sizes differ from
        // case to case.
        const std::vector<uint8_t> input = randomBytes(c.frameBytes * 30011, seed++);  // about 0.3 to 4 s
        writeInPieces(track, input, seed++);
        EXPECT_EQ(track->stop(), 0);
        SPAudioTrack::destroy(track);
        // The track is stopped and destroyed before the file is read. All cases share one path, so
        // an exact match also requires that nothing from the previous case is left in it.
        const std::vector<uint8_t> captured = readFile(capture_);
        EXPECT_EQ(captured.size(), input.size());
        EXPECT_TRUE(captured == input);
    }
}

TEST_F(AlsaTrackTest, PlaysOnAfterStopAndStart)
{
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioTrack* track = openTrack(p);
    ASSERT_NE(track, nullptr);
    const std::vector<uint8_t> first = randomBytes(4 * 5000, 11);
    const std::vector<uint8_t> second = randomBytes(4 * 7000, 12);
    writeInPieces(track, first, 13);
    EXPECT_EQ(track->stop(), 0);
    // There is no clear() between stop and start, and the file must keep the first part: 20000
    // bytes followed by 28000, 48000 in all.
    EXPECT_EQ(track->start(), 0);
    writeInPieces(track, second, 14);
    EXPECT_EQ(track->stop(), 0);
    EXPECT_EQ(track->stop(), 0) << "stopping a stopped track is harmless";
    SPAudioTrack::destroy(track);
    std::vector<uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_TRUE(readFile(capture_) == both);
}

TEST_F(AlsaTrackTest, RefusesWhatItCannotPlay)
{
    const audio_codec_parameter_t good = pcmRecord(audio::AUDIO_PCM_S16LE, 44100, 0x3);
    EXPECT_EQ(SPAudioTrack::create("RealtimeTrack", "hdmi", &good, 1000), nullptr) << "unknown output";
    EXPECT_EQ(SPAudioTrack::create("RealtimeTrack", "main", nullptr, 1000), nullptr);
    // Each bad record starts again from the good one and changes a single field, so that field
    // alone accounts for the refusal.
    audio_codec_parameter_t bad = good;
    bad.pcm.format = -1;  // e.g. 24-bit, which the tool cannot name
    EXPECT_EQ(SPAudioTrack::create("RealtimeTrack", "main", &bad, 1000), nullptr);
    bad = good;
    bad.channelMap = 0;
    EXPECT_EQ(SPAudioTrack::create("RealtimeTrack", "main", &bad, 1000), nullptr);
    bad = good;
    bad.codecType = audio::AUDIO_CODEC_AAC;
    EXPECT_EQ(SPAudioTrack::create("RealtimeTrack", "main", &bad, 1000), nullptr);
    // The parameters are good here and only the device name is wrong. This has to follow the other
    // cases, because the variable stays changed until TearDown removes it.
    setenv("AUDIO_HOST_MAIN_DEVICE", "no_such_device", 1);
    EXPECT_EQ(SPAudioTrack::create("RealtimeTrack", "main", &good, 1000), nullptr);

    SPAudioSetting::Source* source = SPAudioSetting::createSource();
    ASSERT_NE(source, nullptr);
    // No track exists at this point, and selecting the known output still succeeds.
    EXPECT_EQ(source->selectOutput("main", "RealtimeTrack"), 0);
    EXPECT_EQ(source->selectOutput("hdmi", "RealtimeTrack"), -1);
    EXPECT_EQ(source->selectOutput(nullptr, "RealtimeTrack"), -1);
    EXPECT_EQ(source->selectOutput("main", nullptr), -1);
    SPAudioSetting::destroy(source);
}
