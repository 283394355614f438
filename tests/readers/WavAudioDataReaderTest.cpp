// WAV/PCM reader: real WAVE files from ffmpeg and sox, raw PCM, and built
// headers for what no encoder writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "readers/WavAudioDataReader.h"
#include "tests/tool/Capture.h"

namespace {

const std::string kWavData = std::string(VANTREL_TEST_DATA) + "/wav/";

// At these values 20 ms is 48000 * 2 channels * 2 bytes / 50 = 3840 bytes, the frame length the
// tests expect whenever this format applies.
AudioDataFormat defaultPcm()
{
    AudioDataFormat pcm{};
    pcm.sampleFrequency = 48000;
    pcm.channelMap = 2;
    pcm.pcm.bitDepth = PCM_FORMAT_S16LE;
    return pcm;
}

// A path that cannot be opened gives an empty string; RealWaveFiles notices this because
// dataChunkOf then finds no data chunk.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything the reader hands out, concatenated, and the frame lengths.
std::string drain(WavAudioDataReader& reader, std::vector<int32_t>* lengths = nullptr)
{
    std::string all;
    // The bound turns a reader that never reports its end into a failed comparison instead of a
    // test that hangs.
    for (int guard = 0; guard < 100000; ++guard) {
        AudioFrame* frame = reader.readFrame();
        // An empty frame is the end mark and is left out of lengths, so lengths adds up to the
        // size of the returned string.
        if (frame->length < 1 || frame->data == nullptr) {
            break;
        }
        if (lengths != nullptr) {
            lengths->push_back(frame->length);
        }
        all.append(reinterpret_cast<const char*>(frame->data), static_cast<size_t>(frame->length));
    }
    return all;
}

// The data chunk found by walking the chunks: independent of the reader's code path.
std::string dataChunkOf(const std::string& file)
{
    // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE".
    size_t position = 12;
    while (position + 8 <= file.size()) {
        uint32_t size = 0;
        // The copy avoids an unaligned read. It takes the bytes in host order, so the walk needs a
        // little-endian host to match the file.
        memcpy(&size, file.data() + position + 4, 4);
        if (file.compare(position, 4, "data") == 0) {
            return file.substr(position + 8, size);
        }
        // A chunk body of odd size is followed by one pad byte that its size leaves out: 3 bytes
        // of body mean a step of 8 + 3 + 1 = 12.
        position += 8 + size + (size & 1u);
    }
    return "";
}

// One fixture file and what the reader must report for it. A bitDepth of 0 means that no sample
// format fits, and a frameLength of 0 that the file must deliver no frames at all.
struct RealFile {
    const char* name;
    int32_t headerLength;
    int32_t sampleFrequency;
    uint32_t channelMap;
    int32_t bitDepth;
    // Rounded down to whole bytes: 11025 Hz, mono, 8 bits gives 11025 / 50 = 220.5 and is expected
    // as 220.
    int32_t frameLength;  // 20 ms
};

class RealWaveFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealWaveFiles, HeaderAndSampleData)
{
    const RealFile& f = GetParam();
    const std::string path = kWavData + f.name;
    // The default rate of 48000 occurs in none of the fixtures, so a reader that fell back to raw
    // PCM would fail the checks on the format below.
    WavAudioDataReader reader(path.c_str(), defaultPcm(), 20);
    ASSERT_FALSE(reader.isInvalid());
    EXPECT_EQ(reader.getHeaderLength(), f.headerLength);
    EXPECT_EQ(reader.getFormat()->sampleFrequency, f.sampleFrequency);
    EXPECT_EQ(reader.getFormat()->channelMap, f.channelMap);
    EXPECT_EQ(reader.getFormat()->pcm.bitDepth, f.bitDepth);
    EXPECT_EQ(reader.getFrameLength(), f.frameLength);
    std::vector<int32_t> lengths;
    const std::string pcm = drain(reader, &lengths);
    // Such a row has a header that parses but samples that cannot be framed, so there is nothing
    // to compare with the data chunk.
    if (f.frameLength == 0) {
        EXPECT_TRUE(pcm.empty());
        return;
    }
    const std::string data = dataChunkOf(fileBytes(path));
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(pcm.size(), data.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both complete sample strings.
    EXPECT_TRUE(pcm == data) << "frames are not the data chunk";
    // The last frame may be short and is left out. Writing i + 1 < size() instead of i < size() -
    // 1 also keeps an empty list from wrapping around.
    for (size_t i = 0; i + 1 < lengths.size(); ++i) {
        EXPECT_EQ(lengths[i], f.frameLength) << "frame " << i;
    }
}

// The header length is the offset of the first sample: 12 + 8 + format size, then the chunks
// between, then 8 for the data chunk's own header. A 16-byte format gives 44 and a 40-byte one 68;
// a LIST chunk of 34 bytes makes that 102, a fact chunk of 12 bytes makes it 80.
INSTANTIATE_TEST_SUITE_P(Fixtures, RealWaveFiles,
                         ::testing::Values(
                             // ffmpeg: LIST chunk between "fmt " and "data" (26 bytes + 8).
                             RealFile{"ffmpeg_s16_stereo_list.wav", 78, 22050, 2, 16, 1764},
                             RealFile{"ffmpeg_s16_mono_plain.wav", 44, 16000, 1, 16, 640},
                             // WAVE_FORMAT_EXTENSIBLE (formatSize 40) and a LIST chunk.
                             RealFile{"ffmpeg_s32_stereo_ext.wav", 102, 8000, 2, 32, 1280},
                             RealFile{"sox_s16_stereo.wav", 44, 11025, 2, 16, 882},
                             // 8-bit mono with an odd data size and its pad byte.
                             RealFile{"sox_u8_mono.wav", 44, 11025, 1, 8, 220},
                             // 24 bits (extensible, then a fact chunk): no sample format code, no frames.
                             RealFile{"sox_s24_stereo_ext.wav", 80, 8000, 2, 0, 0}),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the name stops before the dot of the extension.
                             std::string name = info.param.name;
                             return name.substr(0, name.find('.'));
                         });

// ---- built headers ----------------------------------------------------------

void put32(std::string& b, uint32_t v)
{
    // WAVE numbers are stored low byte first; shifting writes 0x12345678 as 78 56 34 12 whatever
    // the host's byte order.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>(v >> (8 * i)));
}
void put16(std::string& b, uint16_t v)
{
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
}

// The defaults describe a plain 48 kHz stereo 16-bit file with a 44-byte header, so a test sets
// just the fields it is about. buildWave writes the values unchecked, which lets a test ask for a
// header that contradicts itself.
struct WaveLayout {
    uint16_t compressionCode = 1;
    // Ignored when extension is set, because the size then follows from the extension.
    uint32_t formatSize = 16;  // with an extension: 16 + its size
    uint16_t channels = 2;
    uint32_t rate = 48000;
    uint16_t bits = 16;
    std::string extension;  // extra format bytes (cbSize onwards), else zeros
    std::string between;    // chunks between "fmt " and "data"
    bool dataChunk = true;
};

std::string buildWave(const WaveLayout& layout, const std::string& samples)
{
    std::string b = "RIFF";
    // The RIFF size stays 0 in every built file; the tests expect the reader to find the chunks
    // without it.
    put32(b, 0);
    b += "WAVEfmt ";
    put32(b, layout.extension.empty() ? layout.formatSize : 16 + static_cast<uint32_t>(layout.extension.size()));
    put16(b, layout.compressionCode);
    put16(b, layout.channels);
    put32(b, layout.rate);
    // Bytes per second, then bytes per sample frame: the defaults give 48000 * 2 * 16 / 8 = 192000
    // and 2 * 16 / 8 = 4.
    put32(b, layout.rate * layout.channels * layout.bits / 8);
    put16(b, static_cast<uint16_t>(layout.channels * layout.bits / 8));
    put16(b, layout.bits);
    // An extension wins over formatSize. Without one, zeros fill the format up to its stated size,
    // except that a size of 0x8000 or more is only stated, not filled. A size below 16 adds
    // nothing either, so the size field then disagrees with the 16 bytes written.
    if (!layout.extension.empty())
        b += layout.extension;
    else if (layout.formatSize > 16 && layout.formatSize < 0x8000)
        b.append(layout.formatSize - 16, '\0');
    b += layout.between;
    // Without a data chunk the samples still follow, but with no id or size in front of them.
    if (layout.dataChunk) {
        b += "data";
        put32(b, static_cast<uint32_t>(samples.size()));
    }
    b += samples;
    return b;
}

// The size field leaves out the pad byte: chunk("fact", "abc") states 3 but is 12 bytes long. The
// id must have exactly four characters, since it is copied up to its terminating zero.
std::string chunk(const char* id, const std::string& body)
{
    std::string c = id;
    put32(c, static_cast<uint32_t>(body.size()));
    c += body;
    if (body.size() & 1u)
        c.push_back('\0');
    return c;
}

// The step of 7 is odd, so the values repeat only after 256 bytes, and a frame that is shifted,
// dropped or doubled by less than that breaks the comparison.
std::string pattern(size_t n)
{
    std::string p;
    for (size_t i = 0; i < n; ++i)
        p.push_back(static_cast<char>(i * 7 + 3));
    return p;
}

// Holds the built file for the whole test. The in-memory input is created from the address of
// these bytes, so they live in the fixture, which outlasts the readers in the test body, and
// write() must come before source().
class BuiltFile : public ::testing::Test {
protected:
    // The bytes that the readers of the test read next, from memory.
    void write(const std::string& bytes) { input.assign(bytes.begin(), bytes.end()); }
    // Each call gives a new input over the same bytes, so a reader starts at the beginning
    // whatever an earlier one has read.
    std::unique_ptr<ASTDataAccess> source() const { return inMemory(input); }
    Bytes input;
};

// With nothing between the chunks the header length is 28 + formatSize, so 40 gives 68. The frame
// length depends on the rate alone here: 44100 * 4 / 50 = 3528.
TEST_F(BuiltFile, HeaderLengthsByFormatSize)
{
    const struct {
        uint32_t formatSize;
        uint32_t rate;
        int32_t headerLength;
        int32_t frameLength;
    } rows[] = {{16, 48000, 44, 3840}, {16, 44100, 44, 3528}, {18, 48000, 46, 3840}, {40, 48000, 68, 3840}};
    for (const auto& row : rows) {
        WaveLayout layout;
        layout.formatSize = row.formatSize;
        layout.rate = row.rate;
        // 5000 bytes are no multiple of either frame length, so each run also covers a short last
        // frame.
        const std::string samples = pattern(5000);
        write(buildWave(layout, samples));
        WavAudioDataReader reader(source(), defaultPcm(), 20);
        ASSERT_FALSE(reader.isInvalid());
        EXPECT_EQ(reader.getHeaderLength(), row.headerLength) << row.formatSize;
        EXPECT_EQ(reader.getFrameLength(), row.frameLength);
        EXPECT_TRUE(drain(reader) == samples);
    }
}

TEST_F(BuiltFile, ChunksBeforeDataAreSteppedOver)
{
    WaveLayout layout;
    layout.rate = 8000;
    layout.channels = 1;
    // An odd-sized chunk with its pad byte, then LIST and JUNK.
    layout.between = chunk("fact", "abc") + chunk("LIST", "INFOISFTabcdtest") + chunk("JUNK", std::string(28, '\0'));
    const std::string samples = pattern(1000);
    write(buildWave(layout, samples));
    // An ASSERT inside the lambda leaves only the lambda, so the checks on the printed text below
    // run even after it fails.
    std::string out = captureStdout([&] {
        WavAudioDataReader reader(source(), defaultPcm(), 20);
        ASSERT_FALSE(reader.isInvalid());
        // The terms are the plain header, then fact with 8 + 3 + 1 pad byte, LIST with 8 + 16 and
        // JUNK with 8 + 28, which makes 116.
        EXPECT_EQ(reader.getHeaderLength(), static_cast<int32_t>(44 + 12 + 24 + 36));
        EXPECT_EQ(reader.getFormat()->sampleFrequency, 8000);
        EXPECT_TRUE(drain(reader) == samples);
    });
    // The id is printed as hex in file order, so 66616374 is "fact", and the logged size is the
    // stated 3 without the pad byte.
    EXPECT_NE(out.find("[AST][INF]Skip WAV chunk(magic=66616374) of 3 bytes.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[AST][INF]Skip WAV chunk(magic=4C495354) of 16 bytes.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Treat as PCM raw data"), std::string::npos) << out;
}

// Without a data chunk inside the file the raw fallback of the whole file stays.
TEST_F(BuiltFile, NoDataChunkFallsBackToRaw)
{
    // The first chunk ends exactly at the end of the file; the second states 0x7FFFFFFF bytes but
    // has 64. In both cases the error names the last chunk id that was read, not "data".
    const struct {
        const char* name;
        std::string between;
        const char* line;
    } rows[] = {
        {"list to the end", chunk("LIST", std::string(100, 'x')),
         "[AST][ERR]WAV file magic(data) error(magic=4C495354).\n"},
        {"chunk larger than the file", "JUNK\xff\xff\xff\x7f" + std::string(64, 'j'),
         "[AST][ERR]WAV file magic(data) error(magic=4A554E4B).\n"},
    };
    for (const auto& row : rows) {
        WaveLayout layout;
        layout.between = row.between;
        layout.dataChunk = false;
        const std::string file = buildWave(layout, "");
        write(file);
        std::string out = captureStdout([&] {
            WavAudioDataReader reader(source(), defaultPcm(), 20);
            ASSERT_FALSE(reader.isInvalid());
            EXPECT_EQ(reader.getHeaderLength(), 0);
            // The header bytes come out as samples too, so the reader must go back to the start
            // after the failed parse.
            EXPECT_TRUE(drain(reader) == file) << "raw from byte 0";
        });
        // The lines are searched as one string, so they must follow each other directly: the
        // cause, the fallback warning, then the format in use.
        EXPECT_NE(out.find(std::string(row.line) +
                           "[AST][WRN]Treat as PCM raw data because failed to parse WAVE header.\n"
                           "[AST][INF]PCM format:\n[AST][INF]sampleFrequency=48000\n"),
                  std::string::npos)
            << row.name << "\n"
            << out;
    }
}

TEST_F(BuiltFile, BadHeadersFallBackToTheCommandLineFormat)
{
    WaveLayout negative;
    // The extra format length is formatSize - 16, here -2, which is the number in the expected
    // error.
    negative.formatSize = 14;
    std::string badRiff = buildWave(WaveLayout(), pattern(100));
    badRiff[0] = 'X';
    std::string badWave = buildWave(WaveLayout(), pattern(100));
    badWave[8] = 'w';
    std::string badFmt = buildWave(WaveLayout(), pattern(100));
    badFmt[12] = 'F';
    // The last two rows end inside the header. The first has only 12 bytes in total; the other is
    // cut at 30, which leaves 10 bytes after the 20 that run up to and include the format size.
    const struct {
        std::string bytes;
        std::string line;
    } rows[] = {
        {buildWave(negative, pattern(100)), "[AST][ERR]Extra format data length is negative:-2\n"},
        {badRiff, "[AST][ERR]WAV file magic(RIFF) error(magic=58494646).\n"},
        {badWave, "[AST][ERR]WAV file magic(WAVE) error(magic=77415645).\n"},
        {badFmt, "[AST][ERR]WAV file magic(fmt ) error(magic=466D7420).\n"},
        {std::string("RIFF\0\0\0\0WAVE", 12), "[AST][INF]Reached end of data:12.\n"},
        {buildWave(WaveLayout(), "").substr(0, 30), "[AST][INF]Reached end of data:10.\n"},
    };
    for (const auto& row : rows) {
        write(row.bytes);
        std::string out = captureStdout([&] {
            // This differs from the 48 kHz stereo 16-bit format in the built headers, so values
            // left over from a half-parsed header would show. One frame is 8000 / 50 = 160 bytes.
            AudioDataFormat pcm{};
            pcm.sampleFrequency = 8000;
            pcm.channelMap = 1;
            pcm.pcm.bitDepth = 8;
            WavAudioDataReader reader(source(), pcm, 20);
            ASSERT_FALSE(reader.isInvalid());
            EXPECT_EQ(reader.getHeaderLength(), 0);
            EXPECT_EQ(reader.getFormat()->sampleFrequency, 8000);
            EXPECT_EQ(reader.getFrameLength(), 160);
            EXPECT_TRUE(drain(reader) == row.bytes) << "the whole file, header included";
        });
        EXPECT_NE(out.find(row.line + "[AST][WRN]Treat as PCM raw data because failed to parse WAVE header.\n"),
                  std::string::npos)
            << out;
    }
}

// The header parses and the reader stays valid, but six channels give channelMap 0, and 24 or 12
// bits give bitDepth 0. Either one makes the frame length 0, which is reported at the first read
// and not by the constructor.
TEST_F(BuiltFile, UnusableSampleLayoutsEndAtTheFirstFrame)
{
    const struct {
        uint16_t channels;
        uint16_t bits;
        uint32_t channelMap;
        int32_t bitDepth;
    } rows[] = {{6, 16, 0, 16}, {2, 24, 2, 0}, {2, 12, 2, 0}};
    for (const auto& row : rows) {
        WaveLayout layout;
        layout.channels = row.channels;
        layout.bits = row.bits;
        write(buildWave(layout, pattern(600)));
        std::string out = captureStdout([&] {
            WavAudioDataReader reader(source(), defaultPcm(), 20);
            ASSERT_FALSE(reader.isInvalid());
            EXPECT_EQ(reader.getFormat()->channelMap, row.channelMap);
            EXPECT_EQ(reader.getFormat()->pcm.bitDepth, row.bitDepth);
            EXPECT_EQ(reader.readFrame()->length, 0);
        });
        EXPECT_NE(out.find("[AST][ERR]Invalid frame length(0).\n"), std::string::npos) << out;
    }
}

// The extra bytes of WAVE_FORMAT_EXTENSIBLE: cbSize 22, 16 valid bits,
// front left and right, then the sub-format GUID with code in its first two
// bytes; tail replaces the GUID's standard last 14 bytes.
std::string extensible(uint16_t code,
                       const std::string& tail = std::string("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 14))
{
    std::string e;
    // cbSize counts the bytes after itself: 2 + 4 + 2 + 14 = 22. With its own 2 bytes the
    // extension is 24 long, which makes a format size of 40.
    put16(e, 22);
    put16(e, 16);
    put32(e, 3);
    put16(e, code);
    // The tail has to be 14 bytes long for cbSize to be true. The default passes its length
    // explicitly because it contains zero bytes, which would otherwise end the string early.
    return e + tail;
}

// Integer PCM is read; every other coding of the samples is refused with one
// line naming its code, and the reader is invalid (no raw fallback: the
// bytes are no integer samples).
TEST_F(BuiltFile, CompressionCodesOtherThanIntegerPcmAreRefused)
{
    // For 0xFFFE the sub-format decides. Code 1 is accepted only with the standard GUID tail, as
    // the row with a tail of 'x' shows, and an extension of two zero bytes has no sub-format to
    // look at.
    const struct {
        uint16_t code;
        std::string extension;
        std::string line;  // empty: accepted
    } rows[] = {
        {1, "", ""},
        {0xFFFE, extensible(1), ""},
        {3, "", "compression code 0x0003 (IEEE float)"},
        {6, "", "compression code 0x0006 (A-law)"},
        {7, "", "compression code 0x0007 (mu-law)"},
        {2, "", "compression code 0x0002 (ADPCM)"},
        {0x55, "", "compression code 0x0055 (MPEG layer 3)"},
        {0x1234, "", "compression code 0x1234 (unknown)"},
        {0xFFFE, extensible(3), "compression code 0xFFFE (extensible) with sub-format 0x0003 (IEEE float)"},
        {0xFFFE, extensible(1, std::string(14, 'x')),
         "compression code 0xFFFE (extensible) with sub-format 0x0001 (unknown)"},
        {0xFFFE, std::string(2, '\0'), "compression code 0xFFFE (extensible) without its sub-format"},
    };
    for (const auto& row : rows) {
        WaveLayout layout;
        layout.compressionCode = row.code;
        layout.extension = row.extension;
        const std::string samples = pattern(3840);
        write(buildWave(layout, samples));
        std::string out = captureStdout([&] {
            WavAudioDataReader reader(source(), defaultPcm(), 20);
            EXPECT_EQ(reader.isInvalid(), !row.line.empty()) << row.line;
            EXPECT_EQ(reader.isRefused(), !row.line.empty()) << row.line;
            if (row.line.empty()) {
                // An accepted extensible header is 44 + 24 = 68 bytes long.
                EXPECT_EQ(reader.getHeaderLength(), 44 + static_cast<int32_t>(row.extension.size()));
                EXPECT_TRUE(drain(reader) == samples);
            } else {
                EXPECT_EQ(std::string(reader.getRefusal()), row.line);
            }
        });
        if (!row.line.empty()) {
            // The complete output is compared, so a fallback warning or a format listing after the
            // refusal would fail the test.
            EXPECT_EQ(out, "[AST][ERR]WAV " + row.line + " is not integer PCM, not decoded.\n");
        }
    }
}

// The pattern starts with byte 3, not "RIFF", so the header parse fails and the default format
// applies. The 10000 bytes split into 3840 + 3840 + 2320.
TEST_F(BuiltFile, RawPcmAtTheDefaults)
{
    const std::string samples = pattern(10000);
    write(samples);
    std::vector<int32_t> lengths;
    std::string out = captureStdout([&] {
        WavAudioDataReader reader(source(), defaultPcm(), 20);
        ASSERT_FALSE(reader.isInvalid());
        EXPECT_TRUE(drain(reader, &lengths) == samples);
        // Reading again after the end must keep giving an empty frame.
        EXPECT_EQ(reader.readFrame()->length, 0);
    });
    EXPECT_EQ(lengths, (std::vector<int32_t>{3840, 3840, 2320}));
    EXPECT_NE(out.find("[AST][INF]PCM format:\n[AST][INF]sampleFrequency=48000\n"
                       "[AST][INF]channelMap=2(1-Mono/2-Stereo)\n"
                       "[AST][INF]pcm.bitDepth=16(8-U8/9-S8/16-S16LE/17-S16BE/32-S32LE/33-S32BE)\n"
                       "[AST][INF]WAV header length:0\n"),
              std::string::npos)
        << out;
    // The short last frame logs the 2320 bytes it got; the read after it logs 0 and ends the
    // drain.
    EXPECT_NE(out.find("[AST][INF]Reached end of data:2320.\n[AST][INF]Reached end of data:0.\n"), std::string::npos)
        << out;
}

// The data chunk's size bounds the samples when it lies inside the file; a
// size of 0 (writers that could not seek back) reads to the end of the file.
TEST_F(BuiltFile, DataSizeBoundsTheSamples)
{
    const std::string samples = pattern(1001);
    // The sample size is odd and buildWave writes no pad byte, so one is added by hand before the
    // LIST chunk. Neither the pad nor the tag may come out as samples.
    std::string file = buildWave(WaveLayout(), samples) + std::string(1, '\0') + chunk("LIST", "trailing tag");
    write(file);
    captureStdout([&] {
        WavAudioDataReader reader(source(), defaultPcm(), 20);
        EXPECT_TRUE(drain(reader) == samples);
    });
    std::string unsized = buildWave(WaveLayout(), samples);
    // In the 44-byte header "data" is at offset 36 and its size at 40. Nothing follows the samples
    // in this file, so reading to the end gives exactly them.
    memset(&unsized[40], 0, 4);
    write(unsized);
    captureStdout([&] {
        WavAudioDataReader reader(source(), defaultPcm(), 20);
        EXPECT_TRUE(drain(reader) == samples);
    });
}

TEST(WavReader, MissingFileIsInvalid)
{
    std::string out = captureStdout([] {
        WavAudioDataReader reader("/no/such/dir/x.wav", defaultPcm(), 20);
        EXPECT_TRUE(reader.isInvalid());
    });
    // A single line is expected: a file that cannot be opened is an error and must not lead to the
    // raw PCM fallback.
    EXPECT_EQ(out, "[AST][ERR]Failed to open file '/no/such/dir/x.wav'.\n");
}

}  // namespace
