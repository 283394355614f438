// AvDecoder against the ffmpeg command line: files made by ffmpeg at test
// time, fed packet by packet, PCM compared byte for byte with ffmpeg's decode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "AvDecoder.h"
#include "PlatformTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

using audio::audio_codec_parameter_t;
using audio::host::AvDecoder;
using audio::host::PcmSink;

namespace {

// Checks AvDecoder against the ffmpeg program, using short synthetic tones. For each case ffmpeg
// encodes a tone to a temporary file and decodes that file to reference PCM. The test cuts the
// same file into packets, feeds them to the decoder and gathers format and PCM in a
// CollectingSink. The decoder has to be opened before packets are sent, and drained after the last
// one, before the results are compared. Separate tests cover a damaged packet and failures to
// open.
std::vector<uint8_t> runCommand(const std::string& command)
{
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    const int status = pclose(pipe);
    // A failed command is recorded as a test failure, but its partial output is still returned.
    // Callers that need data check for an empty result themselves.
    if (status != 0) {
        ADD_FAILURE() << "command failed (" << status << "): " << command;
    }
    return out;
}

// ADTS frames by the 13-bit frame length of their headers.
std::vector<std::vector<uint8_t>> splitAdts(const std::vector<uint8_t>& file)
{
    std::vector<std::vector<uint8_t>> frames;
    size_t pos = 0;
    // A header takes 7 bytes, so a shorter remainder at the end of the file is left out without a
    // failure.
    while (pos + 7 <= file.size()) {
        const uint8_t* h = file.data() + pos;
        // The sync word is twelve set bits: the whole first byte and the upper half of the second.
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) {
            ADD_FAILURE() << "lost ADTS sync at " << pos;
            break;
        }
        // The length is spread over three bytes: 2 bits, 8 bits and 3 bits, and it includes the
        // header. With h[3] & 3 = 0, h[4] = 0x2E and h[5] = 0x60 it is 0x2E * 8 + 3 = 371 bytes.
        const size_t length = (static_cast<size_t>(h[3] & 0x03) << 11) | (static_cast<size_t>(h[4]) << 3) | (h[5] >> 5);
        // A length below 7 could not even hold the header, and a length of 0 would keep pos in
        // place forever. The second check keeps the copy inside the file.
        if (length < 7 || pos + length > file.size()) {
            ADD_FAILURE() << "bad ADTS length " << length << " at " << pos;
            break;
        }
        frames.emplace_back(h, h + length);
        pos += length;
    }
    return frames;
}

// Cuts the file into pieces of chunk bytes, the last one shorter if the size is no multiple. chunk
// must not be 0, or pos would not advance; the caller takes this path only for raw cases, whose
// channel count is nonzero.
std::vector<std::vector<uint8_t>> splitFixed(const std::vector<uint8_t>& file, size_t chunk)
{
    std::vector<std::vector<uint8_t>> frames;
    for (size_t pos = 0; pos < file.size(); pos += chunk) {
        frames.emplace_back(file.begin() + static_cast<long>(pos),
                            file.begin() + static_cast<long>(std::min(file.size(), pos + chunk)));
    }
    return frames;
}

// Keeps each announced format in order, so a test can see repeated announcements as well as wrong
// ones. PCM that arrives before any format is still stored, but sets a flag.
struct CollectingSink : PcmSink {
    std::vector<audio_codec_parameter_t> formats;
    std::vector<uint8_t> pcm;
    bool pcmBeforeFormat = false;
    void setFormat(const audio_codec_parameter_t& f) override { formats.push_back(f); }
    void deliver(const uint8_t* data, size_t bytes) override
    {
        if (formats.empty()) {
            pcmBeforeFormat = true;
        }
        pcm.insert(pcm.end(), data, data + bytes);
    }
};

class TempDir {
public:
    TempDir()
    {
        char templ[] = "/tmp/platform_test_XXXXXX";
        const char* dir = mkdtemp(templ);
        path_ = dir != nullptr ? dir : "/tmp";
    }
    ~TempDir() { runCommand("rm -rf '" + path_ + "'"); }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// -nostdin stops ffmpeg from reading the test's standard input, and -loglevel error keeps normal
// runs quiet. The trailing space matters because arguments are appended directly.
const char* kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

// Six distinct tones, one per 5.1 channel, so a wrong matrix shows.
const char* kSixTones = "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(550*2*PI*t)|0.7*sin(660*2*PI*t)|0.2*sin(110*2*PI*t)|"
                        "0.4*sin(770*2*PI*t)|0.6*sin(880*2*PI*t):s=48000:d=1:c=5.1";
// The two channels differ in pitch and level, so swapped or mixed channels change the PCM.
const char* kTwoTones = "aevalsrc=0.8*sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=44100:d=1:c=stereo";
const char* kOneTone = "aevalsrc=0.9*sin(330*2*PI*t):s=22050:d=1:c=mono";

struct Case {
    const char* name;
    const char* source;     // lavfi source
    const char* encode;     // encoder and muxer arguments
    const char* rawInput;   // ffmpeg input options for the encoded file when raw, else ""
    const char* reference;  // ffmpeg output arguments of the reference decode
    AVCodecID codec;
    bool adts;             // split by ADTS headers, else fixed chunks
    uint32_t rawChannels;  // raw PCM: channels and rate for the context
    uint32_t rawRate;
    uint32_t wantChannels;
    int32_t wantFormat;
    uint32_t wantRate;
};

// In the AAC rows rawChannels and rawRate are 0, which also selects how the test opens the
// decoder. The 5.1 rows expect 2 channels, and their reference is downmixed by ffmpeg with -ac 2.
// The 24-bit rows expect 32-bit output.
const Case kCases[] = {
    {"AacStereo", kTwoTones, "-c:a aac -b:a 128k -f adts", "", "-f s16le", AV_CODEC_ID_AAC, true, 0, 0, 2,
     audio::AUDIO_PCM_S16LE, 44100},
    {"AacMono", kOneTone, "-c:a aac -b:a 64k -f adts", "", "-f s16le", AV_CODEC_ID_AAC, true, 0, 0, 1,
     audio::AUDIO_PCM_S16LE, 22050},
    {"Aac51DownmixedToStereo", kSixTones, "-c:a aac -b:a 256k -f adts", "", "-ac 2 -f s16le", AV_CODEC_ID_AAC, true, 0,
     0, 2, audio::AUDIO_PCM_S16LE, 48000},
    {"Pcm24Stereo", kTwoTones, "-c:a pcm_s24le -f s24le", "-f s24le -ar 44100 -ch_layout stereo", "-f s32le",
     AV_CODEC_ID_PCM_S24LE, false, 2, 44100, 2, audio::AUDIO_PCM_S32LE, 44100},
    {"Pcm24Of51DownmixedToStereo", kSixTones, "-c:a pcm_s24le -f s24le", "-f s24le -ar 48000 -ch_layout 5.1",
     "-ac 2 -f s32le", AV_CODEC_ID_PCM_S24LE, false, 6, 48000, 2, audio::AUDIO_PCM_S32LE, 48000},
};

// A cross build compares with the build machine's ffmpeg, which runs on another
// CPU. Where the decoder computes in floating point, a 16-bit sample may round
// differently there (libswresample converts with each CPU's own vector code),
// so a cross build lets each such sample be off by one; the length and every
// other sample still match exactly. Natively: never.
bool offByCrossRoundingOnly(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& reference, const Case& c)
{
#ifdef VANTREL_CROSS_REFERENCE
    const AVCodec* codec = avcodec_find_decoder(c.codec);
    if (codec == nullptr || codec->sample_fmts == nullptr || c.wantFormat != audio::AUDIO_PCM_S16LE ||
        ours.size() != reference.size() || reference.size() % 2 != 0) {
        return false;
    }
    // The packed form is compared so that planar and interleaved float count alike: FLTP becomes
    // FLT. A decoder whose first format is an integer one gets no tolerance.
    const AVSampleFormat fmt = av_get_packed_sample_fmt(codec->sample_fmts[0]);
    if (fmt != AV_SAMPLE_FMT_FLT && fmt != AV_SAMPLE_FMT_DBL) {
        return false;
    }
    size_t offByOne = 0;
    for (size_t i = 0; i < reference.size(); i += 2) {
        // Each sample is put together from its low and high byte, and the cast restores the sign:
        // FF FF is 65535 as an int and becomes -1. The subtraction below is done in int, so it
        // cannot overflow.
        const int a = static_cast<int16_t>(ours[i] | (ours[i + 1] << 8));
        const int b = static_cast<int16_t>(reference[i] | (reference[i + 1] << 8));
        // One sample that differs by 2 or more rejects the whole comparison, however many others
        // match.
        if (a - b > 1 || b - a > 1) {
            return false;
        }
        offByOne += a != b ? 1 : 0;
    }
    std::printf("cross build: %zu of %zu samples rounded one off ffmpeg's\n", offByOne, reference.size() / 2);
    return true;
#else
    (void)ours;
    (void)reference;
    (void)c;
    return false;
#endif
}

// GoogleTest finds this overload through the type's namespace and prints the case name on a
// failure instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class AvDecoderMatchesFfmpeg : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(AvDecoderMatchesFfmpeg, ByteForByte)
{
    const Case& c = GetParam();
    TempDir dir;
    const std::string encoded = dir.file("input");
    runCommand(std::string(kFfmpeg) + "-f lavfi -i '" + c.source + "' " + c.encode + " '" + encoded + "'");
    const std::vector<uint8_t> file = readFile(encoded);
    ASSERT_FALSE(file.empty());
    const std::vector<uint8_t> reference =
        runCommand(std::string(kFfmpeg) + c.rawInput + " -i '" + encoded + "' " + c.reference + " -");
    ASSERT_FALSE(reference.empty());

    AvDecoder decoder;
    bool ok;
    // Raw PCM carries no header, so the setup hook has to put rate and channel layout into the
    // context. ADTS frames state both themselves, so AAC opens without a hook.
    if (c.rawChannels != 0) {
        ok = decoder.open(c.codec, nullptr, 0, [&](AVCodecContext* ctx) {
            ctx->sample_rate = static_cast<int>(c.rawRate);
            av_channel_layout_default(&ctx->ch_layout, static_cast<int>(c.rawChannels));
            return true;
        });
    } else {
        ok = decoder.open(c.codec);
    }
    ASSERT_TRUE(ok);
    CollectingSink sink;
    // A raw packet holds 1000 sample frames of 3-byte samples: 6000 bytes for stereo, 18000 for
    // 5.1. One second at 44100 Hz gives 45 packets, the last of them short.
    const auto frames = c.adts ? splitAdts(file) : splitFixed(file, c.rawChannels * 3 * 1000);
    ASSERT_GT(frames.size(), 10u);
    for (const auto& frame : frames) {
        EXPECT_TRUE(decoder.sendPacket(frame.data(), frame.size(), sink));
    }
    // Draining collects what the decoder still holds after the last packet; without it the PCM
    // could end short of the reference.
    decoder.drain(sink);

    EXPECT_FALSE(sink.pcmBeforeFormat);
    // Exactly one announcement is expected, since the format stays the same throughout the stream.
    // This is an ASSERT because the next line uses the first element.
    ASSERT_EQ(sink.formats.size(), 1u);
    const audio_codec_parameter_t& f = sink.formats[0];
    EXPECT_EQ(f.codecType, audio::AUDIO_CODEC_PCM);
    EXPECT_EQ(f.channels, c.wantChannels);
    EXPECT_EQ(f.channelMap, c.wantChannels == 1 ? 0x1u : 0x3u);
    EXPECT_EQ(f.pcm.format, c.wantFormat);
    EXPECT_EQ(f.sampleRate, c.wantRate);
    // Block size and byte rate follow from this: stereo S16 at 44100 Hz has 2 * 2 = 4 bytes per
    // sample frame and 4 * 44100 = 176400 bytes per second.
    const uint32_t bytes = c.wantFormat == audio::AUDIO_PCM_S32LE ? 4 : 2;
    EXPECT_EQ(f.pcm.blockAlign, c.wantChannels * bytes);
    EXPECT_EQ(f.pcm.bytesPerSecond, c.wantChannels * bytes * c.wantRate);
    EXPECT_EQ(sink.pcm.size(), reference.size());
    // The tolerant comparison is tried only when the exact one fails, and in a native build it
    // returns false, so there the bytes must be identical.
    EXPECT_TRUE(sink.pcm == reference || offByCrossRoundingOnly(sink.pcm, reference, c))
        << "PCM differs from ffmpeg's decode";
}

INSTANTIATE_TEST_SUITE_P(Files, AvDecoderMatchesFfmpeg, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(AvDecoder, RejectedPacketIsSkippedAndDecodingGoesOn)
{
    TempDir dir;
    const std::string encoded = dir.file("input.aac");
    runCommand(std::string(kFfmpeg) + "-f lavfi -i '" + kTwoTones + "' -c:a aac -b:a 128k -f adts '" + encoded + "'");
    const auto frames = splitAdts(readFile(encoded));
    // Ten good frames, one broken and a good number after it are needed; this also keeps the fixed
    // indexes below within range.
    ASSERT_GT(frames.size(), 20u);
    AvDecoder decoder;
    ASSERT_TRUE(decoder.open(AV_CODEC_ID_AAC));
    CollectingSink sink;
    for (size_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(decoder.sendPacket(frames[i].data(), frames[i].size(), sink));
    }
    const size_t before = sink.pcm.size();
    // An ADTS header that announces a reserved sampling index.
    std::vector<uint8_t> broken = frames[10];
    // The sampling index is the four bits under mask 0x3C of the third header byte. For 44100 Hz
    // AAC-LC that byte can be 0x50: clearing the index leaves 0x40, and setting it to 15 gives
    // 0x7C. The sync word and frame length stay intact, so only the index is wrong.
    broken[2] = static_cast<uint8_t>((broken[2] & ~0x3C) | (0xF << 2));
    EXPECT_FALSE(decoder.sendPacket(broken.data(), broken.size(), sink));
    for (size_t i = 11; i < frames.size(); ++i) {
        EXPECT_TRUE(decoder.sendPacket(frames[i].data(), frames[i].size(), sink));
    }
    decoder.drain(sink);
    // An AAC frame decodes to 1024 stereo S16 sample frames, 4096 bytes. After the broken packet
    // frames.size() - 11 are sent, and the bound asks for more than one fewer: with 45 frames, 34
    // are sent and over 33 * 4096 = 135168 bytes must arrive.
    EXPECT_GT(sink.pcm.size(), before + (frames.size() - 12) * 1024 * 4) << "frames after the bad one decode";
}

TEST(AvDecoder, OpenFailuresAreReported)
{
    AvDecoder decoder;
    // An id with no decoder behind it has to make open return false and leave the decoder reported
    // as closed.
    EXPECT_FALSE(decoder.open(static_cast<AVCodecID>(0x7FFFFF)));
    EXPECT_FALSE(decoder.isOpen());
    // A PCM decoder without channels refuses to open.
    EXPECT_FALSE(decoder.open(AV_CODEC_ID_PCM_S16LE));
    // The setup hook can refuse.
    EXPECT_FALSE(decoder.open(AV_CODEC_ID_AAC, nullptr, 0, [](AVCodecContext*) { return false; }));
    CollectingSink sink;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // The last open above was refused, so the decoder must turn the packet down. Draining it then
    // has to leave the sink empty.
    EXPECT_FALSE(decoder.sendPacket(bytes, sizeof bytes, sink)) << "not open";
    decoder.drain(sink);
    EXPECT_TRUE(sink.pcm.empty());
    // The factory reports an unknown codec already at creation, with a null pointer, rather than
    // at the first frame.
    EXPECT_EQ(audio::host::createSimpleAvAdapter(static_cast<AVCodecID>(0x7FFFFF)), nullptr);
    EXPECT_NE(audio::host::createSimpleAvAdapter(AV_CODEC_ID_AC3), nullptr);
}
