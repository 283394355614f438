// AC-3 and E-AC-3 syncframes over small built streams: frame lengths and
// rates from both syntaxes, streams that switch syntax, the headers that end
// a stream and a truncated last frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "readers/EacAudioDataReader.h"

namespace {

// Pads a header to length bytes with a pattern that holds no sync word.
Bytes padTo(Bytes frame, size_t length, uint8_t seed)
{
    // The pattern steps by 3 modulo 256, so a 0x0B is followed by 0x0E and cannot form 0x0B77. The
    // index starts at the header's size, and a frame already at or past length comes back
    // unchanged.
    for (size_t i = frame.size(); i < length; ++i) {
        frame.push_back(static_cast<uint8_t>(seed + i * 3));
    }
    return frame;
}

// The six bytes an AC-3 syncframe starts with; bsmod 0.
Bytes ac3Header(uint8_t fscod, uint8_t frmsizecod, uint8_t bsid = 8, uint16_t syncWord = 0x0B77)
{
    // The fields make 48 bits: 16 + 16 + 2 + 6 + 5 + 3, which puts bsid in the top five bits of
    // the sixth byte. 0x1234 sits where crc1 belongs and is not computed from the data, so these
    // frames suit a reader that does not check it.
    BitWriter w;
    w.put(16, syncWord).put(16, 0x1234).put(2, fscod).put(6, frmsizecod).put(5, bsid).put(3, 0);
    return w.take();
}

// The six bytes an E-AC-3 syncframe starts with: independent substream 0.
Bytes eac3Header(uint16_t frmsiz, uint8_t fscod, uint8_t fscod2OrBlocks = 3, uint8_t bsid = 16)
{
    // Again 48 bits, with bsid starting at bit 40 as in the AC-3 header, so the syntax can be told
    // from that one place. frmsiz counts 16-bit words minus one: 767 gives (767 + 1) * 2 = 1536
    // bytes.
    BitWriter w;
    w.put(16, 0x0B77).put(2, 0).put(3, 0).put(11, frmsiz).put(2, fscod).put(2, fscod2OrBlocks);
    w.put(3, 2).put(1, 0).put(5, bsid).put(3, 0);
    return w.take();
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

struct FrameCase {
    const char* name;
    Bytes header;
    int32_t length;  // bytes of the syncframe
    int32_t sampleFrequency;
    bool eac3;
};

TEST(EacAudioDataReaderTest, FrameLengthAndRateFollowEachSyntax)
{
    // At 44.1 kHz an odd AC-3 size code adds one 16-bit word: code 29 means 836 words, or 1672
    // bytes, where code 28 means 1670. With fscod 3 the E-AC-3 rate comes from fscod2. Its
    // reserved value gives the rate -1, yet the length stays (255 + 1) * 2 = 512, because it does
    // not depend on the rate.
    const FrameCase cases[] = {
        {"AC-3 48 kHz 384 kbit/s", ac3Header(0, 28), 1536, 48000, false},
        {"AC-3 44.1 kHz code 29", ac3Header(1, 29), 1672, 44100, false},
        {"AC-3 44.1 kHz code 0", ac3Header(1, 0), 138, 44100, false},
        {"AC-3 32 kHz code 37", ac3Header(2, 37), 3840, 32000, false},
        {"AC-3 alternative syntax (bsid 6)", ac3Header(0, 8, 6), 256, 48000, false},
        {"E-AC-3 frameSize 767", eac3Header(767, 0), 1536, 48000, true},
        {"E-AC-3 bsid 11", eac3Header(99, 1, 3, 11), 200, 44100, true},
        {"E-AC-3 reduced rate 22.05 kHz", eac3Header(255, 3, 1), 512, 22050, true},
        {"E-AC-3 reduced rate 16 kHz", eac3Header(255, 3, 2), 512, 16000, true},
        {"E-AC-3 reserved fscod2", eac3Header(255, 3, 3), 512, -1, true},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes syncframe = padTo(c.header, static_cast<size_t>(c.length), 7);
        // Two copies back to back check the length twice over: a wrong length for the first frame
        // would make the second read start off its sync word.
        const Bytes file = concat({syncframe, syncframe});
        EacAudioDataReader reader(inMemory(file));
        ASSERT_FALSE(reader.isInvalid());
        EXPECT_EQ(c.sampleFrequency, reader.getFormat()->sampleFrequency);
        EXPECT_EQ(0u, reader.getFormat()->channelMap);
        for (int i = 0; i < 2; ++i) {
            // The construction seeks back, so the first frame comes out whole.
            EXPECT_EQ(syncframe, frameBytes(reader.readFrame())) << "frame " << i;
            EXPECT_EQ(c.length, reader.getFrameLength());
            EXPECT_EQ(c.eac3, reader.lastFrameIsEac3());
        }
        // The third read finds no byte left for a header. It still returns a frame object, and
        // length 0 is what marks the end of the stream.
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, reader.readFrame()->length);
        EXPECT_EQ("[AST][INF]Reached end of data:0.\n[AST][ERR]Failed to parse EAC fixed header.\n",
                  testing::internal::GetCapturedStdout());
    }
}

TEST(EacAudioDataReaderTest, StreamSwitchingSyntaxIsReadThrough)
{
    // The three frames differ in length: 512 bytes, (383 + 1) * 2 = 768 bytes and 279 words = 558
    // bytes. A length or syntax kept from the frame before would therefore put the next read in
    // the wrong place.
    const Bytes ac3 = padTo(ac3Header(0, 16), 512, 1);
    const Bytes eac3 = padTo(eac3Header(383, 0), 768, 2);
    const Bytes ac3At44 = padTo(ac3Header(1, 17), 558, 3);
    const Bytes file = concat({ac3, eac3, eac3, ac3, ac3At44, eac3});
    EacAudioDataReader reader(inMemory(file));
    ASSERT_FALSE(reader.isInvalid());

    const struct {
        const Bytes* frame;
        bool eac3;
        int32_t rate;
    } expected[] = {{&ac3, false, 48000}, {&eac3, true, 48000},     {&eac3, true, 48000},
                    {&ac3, false, 48000}, {&ac3At44, false, 44100}, {&eac3, true, 48000}};
    for (const auto& e : expected) {
        EXPECT_EQ(*e.frame, frameBytes(reader.readFrame()));
        EXPECT_EQ(e.eac3, reader.lastFrameIsEac3());
        // The format follows the last frame read.
        EXPECT_EQ(e.rate, reader.getFormat()->sampleFrequency);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, reader.readFrame()->length);
    testing::internal::GetCapturedStdout();
}

// One header that must stop the reader, with the exact text expected on stdout; a changed message
// breaks the comparison.
struct StopCase {
    const char* name;
    Bytes header;
    std::string line;  // printed before the stream ends
};

TEST(EacAudioDataReaderTest, BadHeaderAfterAGoodFrameEndsTheStream)
{
    // Ids 9, 10 and 17 lie just outside the accepted ones used above (6 and 8 for AC-3, 11 and 16
    // for E-AC-3). A reserved fscod yields length -2 and a size code past 37 yields -1. frmsiz 1
    // gives (1 + 1) * 2 = 4 bytes, less than the six header bytes already read.
    const StopCase cases[] = {
        {"bit stream id 10", ac3Header(0, 8, 10),
         "[AST][ERR]EAC file bit stream id error(bitStreamId=10).\n[AST][ERR]Failed to parse EAC fixed header.\n"},
        {"bit stream id 9", ac3Header(0, 8, 9),
         "[AST][ERR]EAC file bit stream id error(bitStreamId=9).\n[AST][ERR]Failed to parse EAC fixed header.\n"},
        {"bit stream id 17", ac3Header(0, 8, 17),
         "[AST][ERR]EAC file bit stream id error(bitStreamId=17).\n[AST][ERR]Failed to parse EAC fixed header.\n"},
        {"sync word", ac3Header(0, 8, 8, 0x0B78),
         "[AST][ERR]EC3 file sync word error(syncWord=B78).\n[AST][ERR]Failed to parse EAC fixed header.\n"},
        {"AC-3 reserved fscod", ac3Header(3, 8), "[AST][ERR]Invalid frame length(-2).\n"},
        {"AC-3 frame size code 38", ac3Header(0, 38), "[AST][ERR]Invalid frame length(-1).\n"},
        {"E-AC-3 frame of 4 bytes", eac3Header(1, 0), "[AST][ERR]Invalid frame length(4).\n"},
    };
    const Bytes good = padTo(ac3Header(0, 8), 256, 5);
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A good frame follows the bad one on purpose: the expected length 0 shows that the reader
        // does not search ahead for the next sync word.
        const Bytes file = concat({good, padTo(c.header, 256, 9), good});
        EacAudioDataReader reader(inMemory(file));
        ASSERT_FALSE(reader.isInvalid());
        EXPECT_EQ(good, frameBytes(reader.readFrame()));
        testing::internal::CaptureStdout();
        const AudioFrame* frame = reader.readFrame();
        EXPECT_EQ(c.line, testing::internal::GetCapturedStdout());
        EXPECT_EQ(0, frame->length);
    }
}

TEST(EacAudioDataReaderTest, BadFirstHeaderMakesTheReaderInvalid)
{
    // The constructor parses the first header, so these fail before any readFrame call. Five bytes
    // are one short of a header, although the sync word in them is right.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"bit stream id 10", padTo(ac3Header(0, 8, 10), 256, 1)},
        {"sync word", padTo(ac3Header(0, 8, 8, 0x770B), 256, 1)},
        {"five bytes", Bytes{0x0B, 0x77, 0x12, 0x34, 0x08}},
        {"empty file", Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& file = c.bytes;
        testing::internal::CaptureStdout();
        EacAudioDataReader reader(inMemory(file));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(reader.isInvalid());
    }
    testing::internal::CaptureStdout();
    EacAudioDataReader missing("/nonexistent/dir/none.ac3");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(missing.isInvalid());
}

TEST(EacAudioDataReaderTest, TruncatedLastFrameIsHandedOut)
{
    const Bytes whole = padTo(ac3Header(0, 8), 256, 5);
    const Bytes cut(whole.begin(), whole.begin() + 100);
    const Bytes file = concat({whole, cut});
    EacAudioDataReader reader(inMemory(file));
    ASSERT_FALSE(reader.isInvalid());
    EXPECT_EQ(whole, frameBytes(reader.readFrame()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(cut, frameBytes(reader.readFrame()));
    // The six header bytes are read first, which leaves 100 - 6 = 94 for the rest of the frame.
    // The short frame is still returned with its real length of 100, and the read after it reports
    // the end.
    EXPECT_EQ("[AST][INF]Reached end of data:94.\n", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, reader.readFrame()->length);
    testing::internal::GetCapturedStdout();
}

}  // namespace
