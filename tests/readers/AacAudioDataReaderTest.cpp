// ADTS and LOAS over small built streams: detection, the format, frame
// boundaries, truncation and the headers that end a stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "access/FieldCursor.h"
#include "readers/AacAudioDataReader.h"

namespace {

// Builds AAC streams bit by bit in both transports and checks how the reader opens them, cuts them
// into frames and ends. The field structs carry header values with usable defaults, the builder
// functions turn them into bytes, and the tests change only the values they are about.
// openCaptured() yields the reader together with what it logged while opening; later output is
// captured separately around the readFrame() calls. Detection tries ADTS first and LOAS after it,
// which is why logs of LOAS files begin with an ADTS error. A frame of length 0 marks the end of
// the stream.
struct AdtsFields {
    // The defaults describe 44100 Hz stereo without a CRC. frameLength counts the whole frame,
    // header included, so 7 is a frame with no data.
    uint8_t samplingFrequencyIndex = 4;
    uint8_t channelConfiguration = 2;
    bool protectionAbsent = true;
    uint16_t frameLength = 7;
};

// The fields add up to 56 bits, exactly 7 bytes, so no padding arises. frameLength has 13 bits and
// must stay below 8192. It is written as given, even when it is smaller than the header, which the
// tests of bad lengths rely on.
Bytes adtsHeader(const AdtsFields& f)
{
    BitWriter w;
    w.put(12, 0xFFF).put(1, 0).put(2, 0).put(1, f.protectionAbsent ? 1 : 0).put(2, 1);
    w.put(4, f.samplingFrequencyIndex).put(1, 0).put(3, f.channelConfiguration);
    w.put(1, 0).put(1, 0).put(1, 0).put(1, 0).put(13, f.frameLength).put(11, 0x7FF).put(2, 0);
    return w.take();
}

// One ADTS frame: header, then frameLength - 7 bytes counting up from seed.
Bytes adtsFrame(AdtsFields f, uint8_t seed)
{
    Bytes frame = adtsHeader(f);
    // The index starts at 7, so the first byte after the header is seed + 7, wrapping at 256.
    // Different seeds make frames distinguishable. For a frame with CRC the first two of these
    // bytes take its place; no checksum is computed. A frameLength of 7 or less yields the bare
    // header.
    for (int i = 7; i < f.frameLength; ++i) {
        frame.push_back(static_cast<uint8_t>(seed + i));
    }
    return frame;
}

// The defaults describe 48000 Hz stereo in a first element that carries its own configuration. Two
// fields depend on others: samplingFrequency is written only with index 15, and taraBytesForValue
// only with audioMuxVersion 1.
struct LoasConfig {
    uint8_t useSameStreamMux = 0;
    uint8_t audioMuxVersion = 0;
    uint8_t taraBytesForValue = 0;
    uint8_t samplingFrequencyIndex = 3;
    uint32_t samplingFrequency = 0;
    uint8_t channelConfiguration = 2;
    uint8_t audioObjectType = 2;
};

// An AudioMuxElement body holding a StreamMuxConfig, padded to payloadLength bytes.
Bytes loasElement(const LoasConfig& c, size_t payloadLength)
{
    BitWriter w;
    w.put(1, c.useSameStreamMux).put(1, c.audioMuxVersion);
    if (c.audioMuxVersion == 1) {
        w.put(1, 0).put(2, c.taraBytesForValue);
        // The 2-bit count is one less than the number of bytes, hence the <=: a value of 3 writes
        // four bytes, A0 to A3.
        for (int i = 0; i <= c.taraBytesForValue; ++i) {
            w.put(8, 0xA0u + static_cast<uint32_t>(i));
        }
    }
    w.put(1, 1).put(6, 0).put(4, 0).put(3, 0);
    if (c.audioMuxVersion == 1) {
        w.put(2, 0).put(8, 2);  // ascLen
    }
    w.put(5, c.audioObjectType);
    // 31 is an escape: six more bits follow and the type is 32 plus their value, here 32 + 5 = 37.
    if (c.audioObjectType == 31) {
        w.put(6, 5);
    }
    w.put(4, c.samplingFrequencyIndex);
    if (c.samplingFrequencyIndex == 15) {
        w.put(24, c.samplingFrequency);
    }
    w.put(4, c.channelConfiguration);
    Bytes body = w.take();
    // Padding only lengthens the element. A payloadLength smaller than the configuration leaves it
    // whole, so it cannot be used to build a truncated one.
    while (body.size() < payloadLength) {
        body.push_back(0x55);
    }
    return body;
}

// The header is 11 + 13 bits, so 3 bytes, and its length counts the element alone. A 20-byte
// element starts with 56 E0 14, and read as ADTS its first 12 bits are 56E, the value in the
// expected error.
Bytes loasFrame(const Bytes& element)
{
    BitWriter w;
    w.put(11, 0x2B7).put(13, static_cast<uint32_t>(element.size()));
    Bytes frame = w.take();
    append(frame, element);
    return frame;
}

TEST(AacAudioDataReaderTest, AdtsHeaderFieldsGiveTheFormat)
{
    struct Case {
        uint8_t samplingFrequencyIndex;
        uint8_t channelConfiguration;
        int32_t sampleFrequency;
        uint32_t channelMap;
    } cases[] = {
        {4, 2, 44100, 2}, {3, 1, 48000, 1}, {3, 6, 48000, 0}, {0, 2, 96000, 2},
        {12, 2, 7350, 2}, {13, 2, 0, 2},    {15, 1, 0, 1},    {11, 0, 8000, 0},
    };
    for (const Case& c : cases) {
        AdtsFields f;
        f.samplingFrequencyIndex = c.samplingFrequencyIndex;
        f.channelConfiguration = c.channelConfiguration;
        f.frameLength = 20;
        const Bytes file = adtsFrame(f, 0);
        auto opened = openCaptured<AacAudioDataReader>(file);
        SCOPED_TRACE(testing::Message() << "index " << int(c.samplingFrequencyIndex) << " channels "
                                        << int(c.channelConfiguration));
        ASSERT_FALSE(opened.reader->isInvalid());
        EXPECT_EQ(opened.reader->getTransport(), AacAudioDataReader::TRANSPORT_ADTS);
        EXPECT_EQ(opened.reader->getFormat()->sampleFrequency, c.sampleFrequency);
        EXPECT_EQ(opened.reader->getFormat()->channelMap, c.channelMap);
        EXPECT_NE(opened.log.find(
                      "[AST][INF]parseAacHeader:\n[AST][INF]sampleFrequency=" + std::to_string(c.sampleFrequency) +
                      "\n[AST][INF]channelMap=" + std::to_string(c.channelMap) + "(1-Mono/2-Stereo)\n"),
                  std::string::npos)
            << opened.log;
    }
}

TEST(AacAudioDataReaderTest, AdtsFramesAreHandedOutWholeUntilTheEnd)
{
    AdtsFields plain;
    plain.frameLength = 30;
    AdtsFields headerOnly;
    // Seven is the smallest length that the reader accepts; the next test shows 6 being refused.
    headerOnly.frameLength = 7;
    AdtsFields withCrc;
    withCrc.protectionAbsent = false;
    withCrc.frameLength = 25;  // 7 header bytes, 2 CRC bytes, 16 data bytes

    const Bytes first = adtsFrame(plain, 1);
    const Bytes second = adtsFrame(headerOnly, 2);
    const Bytes third = adtsFrame(withCrc, 3);
    Bytes stream = first;
    append(stream, second);
    append(stream, third);
    auto opened = openCaptured<AacAudioDataReader>(stream);
    ASSERT_FALSE(opened.reader->isInvalid());

    // The capture starts after opening, so the output compared below comes from the reads alone.
    // The first read returns the first frame, which shows that detection did not use it up.
    testing::internal::CaptureStdout();
    EXPECT_EQ(frameBytes(opened.reader->readFrame()), first);
    EXPECT_EQ(frameBytes(opened.reader->readFrame()), second);
    EXPECT_EQ(frameBytes(opened.reader->readFrame()), third);
    EXPECT_EQ(opened.reader->readFrame()->length, 0);
    EXPECT_EQ(drainOutput(), "[AST][INF]Reached end of data:0.\n");
}

TEST(AacAudioDataReaderTest, AdtsStreamEndsAtABadHeaderOrLength)
{
    AdtsFields good;
    good.frameLength = 12;
    AdtsFields tooShort;
    tooShort.frameLength = 6;

    struct Case {
        const char* name;
        Bytes tail;
        bool fileEndsAfterTail;
        const char* expectedLog;
    } cases[] = {
        {"length 6", adtsHeader(tooShort), false, "[AST][ERR]Invalid frame length(6).\n"},
        {"bad sync", Bytes{0xFF, 0xE1, 0x50, 0x80, 0x01, 0x7F, 0xFC}, false,
         "[AST][ERR]AAC file ADTS sync word error(syncWord=FFE).\n[AST][ERR]Failed to parse ADTS header.\n"},
        {"short header", Bytes{0xFF, 0xF1, 0x50}, true, "[AST][INF]Reached end of data:3.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = adtsFrame(good, 0);
        append(stream, c.tail);
        // A good frame after the bad header shows that the reader ends there instead of searching
        // for the next sync word. The short header must stay last, or the following bytes would
        // complete it.
        if (!c.fileEndsAfterTail) {
            append(stream, adtsFrame(good, 9));  // never reached
        }
        auto opened = openCaptured<AacAudioDataReader>(stream);
        ASSERT_FALSE(opened.reader->isInvalid());
        EXPECT_EQ(opened.reader->readFrame()->length, good.frameLength);
        testing::internal::CaptureStdout();
        EXPECT_EQ(opened.reader->readFrame()->length, 0);
        EXPECT_EQ(drainOutput(), c.expectedLog);
    }
}

TEST(AacAudioDataReaderTest, TruncatedLastAdtsFrameIsDeliveredShortened)
{
    AdtsFields f;
    f.frameLength = 40;
    Bytes stream = adtsFrame(f, 0);
    const Bytes last = adtsFrame(f, 5);
    // Of the 40 bytes announced only 19 are present: 7 of header and 12 of data. That is where the
    // 12 in the log comes from; the 0 belongs to the read after it.
    append(stream, Bytes(last.begin(), last.begin() + 19));
    auto opened = openCaptured<AacAudioDataReader>(stream);
    ASSERT_FALSE(opened.reader->isInvalid());
    EXPECT_EQ(opened.reader->readFrame()->length, 40);

    testing::internal::CaptureStdout();
    EXPECT_EQ(frameBytes(opened.reader->readFrame()), Bytes(last.begin(), last.begin() + 19));
    EXPECT_EQ(opened.reader->readFrame()->length, 0);
    EXPECT_EQ(drainOutput(), "[AST][INF]Reached end of data:12.\n[AST][INF]Reached end of data:0.\n");
}

TEST(AacAudioDataReaderTest, FilesThatAreNeitherTransportAreInvalid)
{
    {
        const Bytes empty;
        auto opened = openCaptured<AacAudioDataReader>(empty);
        EXPECT_TRUE(opened.reader->isInvalid());
        EXPECT_EQ(opened.log, "[AST][INF]Reached end of data:0.\n");
    }
    {
        // The first bytes are 49 44, so the 12-bit ADTS test sees 494 and the 11-bit LOAS test
        // 24A. A valid ADTS frame follows, which shows that the reader does not skip a leading tag
        // to find it.
        Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
        AdtsFields f;
        f.frameLength = 10;
        append(tagged, adtsFrame(f, 0));
        auto opened = openCaptured<AacAudioDataReader>(tagged);
        EXPECT_TRUE(opened.reader->isInvalid());
        EXPECT_EQ(opened.log, "[AST][ERR]AAC file ADTS sync word error(syncWord=494).\n"
                              "[AST][ERR]AAC file LOAS sync word error(syncWord=24A).\n");
    }
}

TEST(AacAudioDataReaderTest, LoasStreamMuxConfigGivesTheFormat)
{
    struct Case {
        const char* name;
        LoasConfig config;
        int32_t sampleFrequency;
        uint32_t channelMap;
        int32_t audioObjectType;
    } cases[] = {
        {"48 kHz stereo", LoasConfig{}, 48000, 2, 2},
        {"explicit frequency", LoasConfig{0, 0, 0, 15, 37800, 1, 2}, 37800, 1, 2},
        {"version 1 with four tara bytes", LoasConfig{0, 1, 3, 4, 0, 2, 2}, 44100, 2, 2},
        {"escaped object type", LoasConfig{0, 0, 0, 6, 0, 6, 31}, 24000, 0, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = loasFrame(loasElement(c.config, 20));
        auto opened = openCaptured<AacAudioDataReader>(file);
        ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
        EXPECT_EQ(opened.reader->getTransport(), AacAudioDataReader::TRANSPORT_LOAS);
        EXPECT_EQ(opened.reader->getFormat()->sampleFrequency, c.sampleFrequency);
        EXPECT_EQ(opened.reader->getFormat()->channelMap, c.channelMap);
        EXPECT_EQ(opened.reader->getLoasHeader().audioObjectType, c.audioObjectType);
        // Every LOAS file first fails the ADTS sync test.
        EXPECT_EQ(opened.log.rfind("[AST][ERR]AAC file ADTS sync word error(syncWord=56E).\n", 0), 0u) << opened.log;
    }
}

// The four variable bytes lie ahead of the rest of the configuration. Consuming one too few or too
// many would shift all later fields, so the 22050 Hz and mono checks at the end prove the count as
// much as the bytes do.
TEST(AacAudioDataReaderTest, LoasTaraBufferFullnessBytesAreConsumed)
{
    LoasConfig c;
    c.audioMuxVersion = 1;
    c.taraBytesForValue = 3;
    c.samplingFrequencyIndex = 7;
    c.channelConfiguration = 1;
    const Bytes file = loasFrame(loasElement(c, 16));
    auto opened = openCaptured<AacAudioDataReader>(file);
    ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
    const AacAudioDataReader::LoasHeader& loas = opened.reader->getLoasHeader();
    EXPECT_EQ(loas.taraBufferFullness.bytesForValue, 3);
    EXPECT_EQ(loas.taraBufferFullness.bytes[0], 0xA0);
    EXPECT_EQ(loas.taraBufferFullness.bytes[3], 0xA3);
    EXPECT_EQ(loas.allStreamsSameTimeFraming, 1);
    EXPECT_EQ(loas.ascLen.bytes[0], 2);
    EXPECT_EQ(opened.reader->getFormat()->sampleFrequency, 22050);
    EXPECT_EQ(opened.reader->getFormat()->channelMap, 1u);
}

TEST(AacAudioDataReaderTest, LoasFirstElementThatCannotConfigureIsInvalid)
{
    LoasConfig sameMux;
    sameMux.useSameStreamMux = 1;
    LoasConfig versionA;
    versionA.audioMuxVersion = 1;
    Bytes versionABody = loasElement(versionA, 12);
    // The first byte begins with useSameStreamMux (80), audioMuxVersion (40) and audioMuxVersionA
    // (20), so this sets the third bit and leaves the other two.
    versionABody[0] |= 0x20;  // audioMuxVersionA = 1

    struct Case {
        const char* name;
        Bytes frame;
        const char* expectedTail;
    } cases[] = {
        {"useSameStreamMux 1", loasFrame(loasElement(sameMux, 12)),
         "[AST][ERR]Failed to parse LOAS frame, useSameStreamMux=1.\n"},
        {"audioMuxVersionA 1", loasFrame(versionABody), "[AST][ERR]Failed to parse LOAS frame, audioMuxVersionA=1.\n"},
        // Two bytes cannot hold the configuration: the parse stops at the end of the element.
        {"element too short",
         [] {
             // The two bytes hold exactly the 16 bits ahead of the audio object type, so that
             // field is the first to cross the element's end. A second frame is appended so that
             // the file has more data and the element's own length must stop the parse.
             Bytes b = loasFrame(Bytes{0x20, 0x00});
             append(b, loasFrame(Bytes(8, 0x00)));
             return b;
         }(),
         "[AST][ERR]Failed to parse LOAS frame, audioObjectType.type beyond audioMuxLength=2.\n"},
        {"element cut by the end of the file", Bytes{0x56, 0xE0, 0x40, 0x20, 0x00, 0x10, 0x00},
         "[AST][INF]Reached end of data:4.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& file = c.frame;
        auto opened = openCaptured<AacAudioDataReader>(file);
        EXPECT_TRUE(opened.reader->isInvalid());
        const std::string tail = c.expectedTail;
        // Without this check a log shorter than the tail would make the unsigned subtraction below
        // wrap, and substr() would throw instead of the test failing with the log shown.
        ASSERT_GE(opened.log.size(), tail.size()) << opened.log;
        EXPECT_EQ(opened.log.substr(opened.log.size() - tail.size()), tail) << opened.log;
    }
}

TEST(AacAudioDataReaderTest, LoasElementsAreHandedOutWithTheirSyncHeader)
{
    const Bytes first = loasFrame(loasElement(LoasConfig{}, 30));
    // Later elements are not parsed, whatever their useSameStreamMux.
    const Bytes second = loasFrame(Bytes(45, 0x80));
    const Bytes third = loasFrame(Bytes(3, 0x80));
    Bytes stream = first;
    append(stream, second);
    append(stream, third);
    stream.push_back(0x00);  // a stray byte: too short for a header
    auto opened = openCaptured<AacAudioDataReader>(stream);
    ASSERT_FALSE(opened.reader->isInvalid());

    testing::internal::CaptureStdout();
    EXPECT_EQ(frameBytes(opened.reader->readFrame()), first);
    EXPECT_EQ(frameBytes(opened.reader->readFrame()), second);
    EXPECT_EQ(frameBytes(opened.reader->readFrame()), third);
    EXPECT_EQ(opened.reader->readFrame()->length, 0);
    EXPECT_EQ(drainOutput(), "[AST][INF]Reached end of data:1.\n");
    // The format still comes from the first element after all later ones were read.
    EXPECT_EQ(opened.reader->getFormat()->sampleFrequency, 48000);
}

}  // namespace
