// MPEG audio over small built streams: frame lengths from the header tables,
// the headers that end a stream, and the ID3v2 / ID3v1 handling in front of
// and behind the audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "readers/Mp3AudioDataReader.h"

namespace {

// A frame of length bytes behind the 4 header bytes; the body counts up from seed.
Bytes mpegFrame(const Bytes& header, int length, uint8_t seed = 0)
{
    // The byte at position i is seed + i modulo 256, so the first body byte is seed + 4. Different
    // seeds let a test tell which frame it got. Inside the body 0xFF is followed by 0x00, so
    // counting never forms a sync word there.
    Bytes frame = header;
    for (int i = 4; i < length; ++i) {
        frame.push_back(static_cast<uint8_t>(seed + i));
    }
    return frame;
}

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo: 417 bytes.
const Bytes kMpeg1L3 = {0xFF, 0xFB, 0x90, 0x64};
// 144 * 128000 / 44100 = 417.96, cut to 417 because the padding bit is clear.
constexpr int kMpeg1L3Length = 417;

// Frame i is built with seed i, so neighbouring frames have equal headers but different bodies.
Bytes audioFrames(int count)
{
    Bytes frames;
    for (int i = 0; i < count; ++i) {
        append(frames, mpegFrame(kMpeg1L3, kMpeg1L3Length, static_cast<uint8_t>(i)));
    }
    return frames;
}

// Seven bits go into each byte and the top bit stays clear, so no size byte can look like a sync
// word. 300 = 2 * 128 + 44 becomes 00 00 02 2C. Bits above the 28th are dropped, so value must
// stay below 2^28.
Bytes syncsafe(uint32_t value)
{
    return {static_cast<uint8_t>((value >> 21) & 0x7F), static_cast<uint8_t>((value >> 14) & 0x7F),
            static_cast<uint8_t>((value >> 7) & 0x7F), static_cast<uint8_t>(value & 0x7F)};
}

Bytes bigEndian32(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// headerSize counts what follows these 10 bytes, padding included but a footer not. Audio
// therefore starts at 10 + headerSize, or at 20 + headerSize behind a footer.
Bytes id3v2Header(uint8_t majorVersion, uint8_t flags, uint32_t headerSize)
{
    Bytes header = {'I', 'D', '3', majorVersion, 0, flags};
    append(header, syncsafe(headerSize));
    return header;
}

// An ID3v2.3 or 2.4 frame; the size field is syncsafe for 2.4 unless plainSize says otherwise.
Bytes id3v2Frame(const char* id, const Bytes& body, uint8_t majorVersion, bool plainSize = false)
{
    // Copies exactly four characters, so id must have at least that many.
    Bytes frame(id, id + 4);
    const uint32_t size = static_cast<uint32_t>(body.size());
    append(frame, majorVersion == 4 && !plainSize ? syncsafe(size) : bigEndian32(size));
    // The two flag bytes; with them the frame header is 10 bytes, which size does not count.
    frame.push_back(0);
    frame.push_back(0);
    append(frame, body);
    return frame;
}

// The text follows the encoding byte without a terminator: "ABC" gives 03 41 42 43. The reader has
// to take the end of the text from the frame size.
Bytes textBody(const std::string& text)
{
    Bytes body(text.size() + 1, 0x03);  // encoding byte: UTF-8
    for (size_t i = 0; i < text.size(); ++i) {
        body[i + 1] = static_cast<uint8_t>(text[i]);
    }
    return body;
}

// Fixed offsets of the 128-byte tag: title 3, artist 33, album 63, year 93, comment 97, track 126,
// genre 127. Longer titles and years are cut to 30 and 4 bytes. Album and comment stay zero, and
// so does byte 125, which marks byte 126 as a track number.
Bytes id3v1Tag(const std::string& title, const std::string& year, uint8_t track, uint8_t genre)
{
    Bytes tag(128, 0);
    tag[0] = 'T';
    tag[1] = 'A';
    tag[2] = 'G';
    for (size_t i = 0; i < title.size() && i < 30; ++i) {
        tag[3 + i] = static_cast<uint8_t>(title[i]);
    }
    const std::string artist = "Artist";
    for (size_t i = 0; i < artist.size(); ++i) {
        tag[33 + i] = static_cast<uint8_t>(artist[i]);
    }
    for (size_t i = 0; i < year.size() && i < 4; ++i) {
        tag[93 + i] = static_cast<uint8_t>(year[i]);
    }
    tag[126] = track;
    tag[127] = genre;
    return tag;
}

bool contains(const std::string& log, const std::string& line)
{
    return log.find(line) != std::string::npos;
}

TEST(Mp3AudioDataReaderTest, HeaderTablesGiveFrameLengthAndFormat)
{
    struct Case {
        const char* name;
        Bytes header;
        int32_t frameLength;
        int32_t sampleFrequency;
        uint32_t channelMap;
        uint32_t layer;
    } cases[] = {
        {"MPEG-1 L3 128k 44.1k joint stereo", {0xFF, 0xFB, 0x90, 0x64}, 417, 44100, 2, 2},
        {"same with padding", {0xFF, 0xFB, 0x92, 0x64}, 418, 44100, 2, 2},
        {"MPEG-1 L3 320k 48k", {0xFF, 0xFB, 0xE4, 0x00}, 960, 48000, 2, 2},
        {"MPEG-2 L3 64k 22.05k", {0xFF, 0xF3, 0x80, 0x44}, 208, 22050, 2, 2},
        {"MPEG-2.5 L3 8k 8kHz", {0xFF, 0xE3, 0x18, 0x44}, 72, 8000, 2, 2},
        {"MPEG-1 L1 32k 44.1k", {0xFF, 0xFF, 0x10, 0x00}, 32, 44100, 2, 0},
        {"MPEG-1 L1 32k 44.1k padded", {0xFF, 0xFF, 0x12, 0x00}, 36, 44100, 2, 0},
        {"MPEG-1 L2 192k 48k", {0xFF, 0xFD, 0xA4, 0x04}, 576, 48000, 2, 1},
        {"MPEG-2 L2 64k 24k mono", {0xFF, 0xF5, 0x84, 0xC4}, 384, 24000, 1, 1},
        {"MPEG-1 L3 single channel", {0xFF, 0xFB, 0x90, 0xC4}, 417, 44100, 1, 2},
        {"MPEG-1 L3 dual channel", {0xFF, 0xFB, 0x90, 0x84}, 417, 44100, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = mpegFrame(c.header, c.frameLength, 1);
        append(stream, mpegFrame(c.header, c.frameLength, 2));
        // The reader refuses files shorter than an ID3v1 tag, 128 bytes. Two 32-byte frames make
        // only 64, so frames are added until the stream holds at least 200: seven of them, 224
        // bytes.
        while (stream.size() < 200) {
            append(stream, mpegFrame(c.header, c.frameLength, 3));
        }
        auto opened = openCaptured<Mp3AudioDataReader>(stream);
        ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
        EXPECT_EQ(opened.reader->getFormat()->sampleFrequency, c.sampleFrequency);
        EXPECT_EQ(opened.reader->getFormat()->channelMap, c.channelMap);
        EXPECT_EQ(opened.reader->getFormat()->mp3.layer, c.layer);
        EXPECT_TRUE(contains(opened.log, "[AST][INF]Found no ID3V2 header, treat as raw data frame.\n"));

        AudioFrame* frame = opened.reader->readFrame();
        ASSERT_EQ(frame->length, c.frameLength);
        // Seed 1 marks the first frame. Opening also looks at the last 128 bytes, so this shows
        // that reading starts at offset 0 again afterwards.
        EXPECT_EQ(Bytes(frame->data, frame->data + frame->length), mpegFrame(c.header, c.frameLength, 1));
        EXPECT_EQ(opened.reader->getFrameLength(), c.frameLength);
        EXPECT_EQ(opened.reader->readFrame()->length, c.frameLength);
    }
}

// The bad header stands between two good frames. The reader must deliver the first, then report
// the end, and not search ahead for the next sync word.
TEST(Mp3AudioDataReaderTest, BadHeadersEndTheStream)
{
    // A free-format header has bit rate 0, so the computed length is only the padding: 0 or 1. For
    // the tag, the first 11 bits of 'T' 'A' (54 41) are 0x5441 >> 5 = 0x2A2, the value in the sync
    // message.
    struct Case {
        const char* name;
        Bytes header;
        const char* expectedLog;
    } cases[] = {
        {"free format", {0xFF, 0xFB, 0x00, 0x64}, "[AST][ERR]Invalid frame length(0).\n"},
        {"free format padded", {0xFF, 0xFB, 0x02, 0x64}, "[AST][ERR]Invalid frame length(1).\n"},
        {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x64}, "[AST][ERR]Invalid frame length(-3).\n"},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x64}, "[AST][ERR]Invalid frame length(0).\n"},
        {"sampling frequency index 3",
         {0xFF, 0xFB, 0x9C, 0x64},
         "[AST][ERR]Failed to map channel and sample rate.\n[AST][ERR]Failed to parse MP3 data frame header.\n"},
        {"reserved version",
         {0xFF, 0xEB, 0x90, 0x64},
         "[AST][ERR]Failed to map channel and sample rate.\n[AST][ERR]Failed to parse MP3 data frame header.\n"},
        {"ID3v1 tag",
         {'T', 'A', 'G', 'x'},
         "[AST][INF]MP3 file sync word mismatch(2A2 != 7FF).\n[AST][ERR]Failed to parse MP3 data frame header.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = audioFrames(1);
        append(stream, mpegFrame(c.header, 200));
        append(stream, audioFrames(1));  // never reached
        auto opened = openCaptured<Mp3AudioDataReader>(stream);
        ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
        EXPECT_EQ(opened.reader->readFrame()->length, kMpeg1L3Length);
        // Capturing starts again after the good frame, so the exact comparison below sees only the
        // lines of the failing read.
        testing::internal::CaptureStdout();
        // The end of the stream is a frame of length 0, not a null pointer.
        EXPECT_EQ(opened.reader->readFrame()->length, 0);
        EXPECT_EQ(drainOutput(), c.expectedLog);
    }
}

// A last frame cut by the end of the file is delivered with the bytes that exist, and the end of
// the stream is reported only by the read after it.
TEST(Mp3AudioDataReaderTest, TruncatedLastFrameIsDeliveredShortened)
{
    Bytes stream = audioFrames(1);
    const Bytes last = mpegFrame(kMpeg1L3, kMpeg1L3Length, 9);
    append(stream, Bytes(last.begin(), last.begin() + 100));
    auto opened = openCaptured<Mp3AudioDataReader>(stream);
    ASSERT_FALSE(opened.reader->isInvalid());
    EXPECT_EQ(opened.reader->readFrame()->length, kMpeg1L3Length);
    testing::internal::CaptureStdout();
    AudioFrame* frame = opened.reader->readFrame();
    ASSERT_EQ(frame->length, 100);
    EXPECT_EQ(Bytes(frame->data, frame->data + 100), Bytes(last.begin(), last.begin() + 100));
    EXPECT_EQ(opened.reader->readFrame()->length, 0);
    // The header is read apart from the body: of the 100 bytes left, 4 are header, so the body
    // read stops at 96. The second line, with 0, comes from the next header read.
    EXPECT_EQ(drainOutput(), "[AST][INF]Reached end of data:96.\n[AST][INF]Reached end of data:0.\n"
                             "[AST][ERR]Failed to parse MP3 data frame header.\n");
}

// The second case is a header that the table test accepts, so only the file size can be the reason
// for refusal. The third shows that without an ID3v2 tag the first frame must stand at offset 0: a
// single leading byte is not skipped, unlike padding inside a tag.
TEST(Mp3AudioDataReaderTest, FilesThatCannotBePositionedAreInvalid)
{
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than an ID3v1 tag", mpegFrame({0xFF, 0xFF, 0x10, 0x00}, 32)},
        {"no frame at offset 0",
         [] {
             Bytes b = {0x00};
             append(b, audioFrames(2));
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& file = c.bytes;
        auto opened = openCaptured<Mp3AudioDataReader>(file);
        EXPECT_TRUE(opened.reader->isInvalid()) << opened.log;
    }
}

// The title frame takes 10 + 4 bytes and the comment 10 + 7, so headerSize is 31 or, with padding,
// 95, and the audio starts at 41 or 105.
TEST(Mp3AudioDataReaderTest, Id3v23TagWithAndWithoutPadding)
{
    const Bytes title = id3v2Frame("TIT2", textBody("ABC"), 3);
    // Encoding byte, language "eng", an empty description ended by its zero byte, then the text.
    // The log line expected below runs language and text together as "enghi".
    const Bytes comment = id3v2Frame("COMM", Bytes{0x00, 'e', 'n', 'g', 0x00, 'h', 'i'}, 3);
    for (uint32_t padding : {0u, 64u}) {
        SCOPED_TRACE(testing::Message() << "padding " << padding);
        const uint32_t headerSize = static_cast<uint32_t>(title.size() + comment.size()) + padding;
        Bytes stream = id3v2Header(3, 0, headerSize);
        append(stream, title);
        append(stream, comment);
        append(stream, Bytes(padding, 0));
        append(stream, audioFrames(2));
        auto opened = openCaptured<Mp3AudioDataReader>(stream);
        ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
        EXPECT_EQ(opened.reader->getFirstFrameOffset(), static_cast<int32_t>(10 + headerSize));
        EXPECT_TRUE(contains(opened.log, "[AST][INF]Version: ID3V2.3.0 headerSize=" + std::to_string(headerSize) +
                                             "\nTIT2:ABC\nCOMM:enghi\n"))
            << opened.log;
        // Compared with the padding condition, so the line must be present with padding and absent
        // without it.
        EXPECT_EQ(contains(opened.log, "[AST][INF]Skip fill bytes to find first data frame.\n"), padding != 0);
        // 000 is the first 11 bits of the zero padding, met where the reader tries for a frame
        // header.
        EXPECT_EQ(contains(opened.log, "[AST][INF]MP3 file sync word mismatch(000 != 7FF).\n"), padding != 0);
        EXPECT_EQ(opened.reader->readFrame()->length, kMpeg1L3Length);
    }
}

// ID3v2.2 has a three-byte id, a three-byte size and no flags. Here that is 6 bytes of header and
// 4 of body, and the body's first byte is the encoding.
TEST(Mp3AudioDataReaderTest, Id3v22FramesHaveSixByteHeaders)
{
    Bytes frame = {'T', 'T', '2', 0, 0, 4, 0x00, 'X', 'Y', 'Z'};
    Bytes stream = id3v2Header(2, 0, static_cast<uint32_t>(frame.size()));
    append(stream, frame);
    append(stream, audioFrames(2));
    auto opened = openCaptured<Mp3AudioDataReader>(stream);
    ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
    // The two lines must be adjacent: directly after the only frame the reader goes on to the
    // audio header, with nothing logged about leftover tag bytes.
    EXPECT_TRUE(contains(opened.log, "\nTT2:XYZ\n[AST][INF]parseMp3DataFrameHeader:\n")) << opened.log;
    EXPECT_FALSE(contains(opened.log, "Skip fill bytes"));
}

// ID3v2.4 frame sizes are syncsafe: a 200-byte body has the size bytes 00 00 01 48.
TEST(Mp3AudioDataReaderTest, Id3v24FrameSizesAreSyncsafe)
{
    // The title stands behind the picture on purpose. Read as a plain number, 00 00 01 48 is 328,
    // which overshoots the 228 bytes left in the tag, so TIT2 would not be found.
    const Bytes picture = id3v2Frame("APIC", Bytes(200, 0xAB), 4);
    const Bytes title = id3v2Frame("TIT2", textBody("After the picture"), 4);
    // Checks the helper first: byte 7 is the last size byte, and 200 & 0x7F is 72, 0x48. A body
    // below 128 bytes would look the same in both encodings and prove nothing.
    ASSERT_EQ(picture[7], 0x48);
    const uint32_t headerSize = static_cast<uint32_t>(picture.size() + title.size());
    Bytes stream = id3v2Header(4, 0, headerSize);
    append(stream, picture);
    append(stream, title);
    append(stream, audioFrames(2));
    auto opened = openCaptured<Mp3AudioDataReader>(stream);
    ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
    EXPECT_TRUE(contains(opened.log, "TIT2:After the picture\n")) << opened.log;
    EXPECT_FALSE(contains(opened.log, "Skip fill bytes")) << opened.log;
    EXPECT_EQ(opened.reader->getFirstFrameOffset(), static_cast<int32_t>(10 + headerSize));
}

// Flag 0x10 announces a footer, a copy of the header whose id reads "3DI". headerSize leaves it
// out: the title frame is 17 bytes, so the tag body ends at 27 and the audio starts at 37.
TEST(Mp3AudioDataReaderTest, Id3v24FooterIsSkipped)
{
    const Bytes title = id3v2Frame("TIT2", textBody("Footed"), 4);
    const uint32_t headerSize = static_cast<uint32_t>(title.size());
    Bytes stream = id3v2Header(4, 0x10, headerSize);
    append(stream, title);
    Bytes footer = id3v2Header(4, 0x10, headerSize);
    footer[0] = '3';
    footer[1] = 'D';
    footer[2] = 'I';
    append(stream, footer);
    append(stream, audioFrames(2));
    auto opened = openCaptured<Mp3AudioDataReader>(stream);
    ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
    EXPECT_EQ(opened.reader->getFirstFrameOffset(), static_cast<int32_t>(20 + headerSize));
    EXPECT_TRUE(contains(opened.log, "[AST][INF]Skip ID3V2 footer to find first data frame.\n")) << opened.log;
    EXPECT_EQ(opened.reader->readFrame()->length, kMpeg1L3Length);

    // Without the footer flag the footer bytes are not skipped.
    stream[5] = 0;
    // The same bytes now place the first frame at offset 27, where "3DI" stands instead of a sync
    // word.
    EXPECT_TRUE(openCaptured<Mp3AudioDataReader>(stream).reader->isInvalid());
}

// A frame whose declared size runs past the tag is never allocated or read:
// the walk stops and the reader continues at the end of the tag. One that fits
// the tag but not the file ends the walk at the end of the data, with the
// count a read would return.
TEST(Mp3AudioDataReaderTest, Id3v2FrameThatDoesNotFitEndsTheWalk)
{
    struct Case {
        const char* name;
        uint8_t majorVersion;
        uint32_t declaredSize;
        int bodyBytesInFile;  // -1: all 40, then the audio frames
    } cases[] = {
        {"v2.3 size 0x7FFFFFFF", 3, 0x7FFFFFFFu, -1},
        {"v2.3 size one past the tag", 3, 41u, -1},
        {"v2.4 size 2^28 - 1", 4, 0x0FFFFFFFu, -1},
        {"v2.3, the file ends 20 bytes into the body", 3, 40u, 20},
        {"v2.4, the file ends where the body starts", 4, 40u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A declared size of 40 fits exactly, which makes 41 the smallest size that must be
        // refused.
        const uint32_t headerSize = 50;  // a 10-byte frame header and 40 bytes
        Bytes frame = {'A', 'P', 'I', 'C'};
        // Built by hand because id3v2Frame takes the size from the body, while this test needs a
        // declared size that disagrees with it.
        append(frame, c.majorVersion == 4 ? syncsafe(c.declaredSize) : bigEndian32(c.declaredSize));
        frame.push_back(0);
        frame.push_back(0);
        append(frame, Bytes(40, 0xEE));
        Bytes stream = id3v2Header(c.majorVersion, 0, headerSize);
        append(stream, frame);
        const bool fileIsShort = c.bodyBytesInFile >= 0;
        if (fileIsShort) {
            // Keeps the 10-byte tag header, the 10-byte frame header and the given part of the
            // body, so these files end at 40 and 20 bytes.
            stream.resize(10 + 10 + static_cast<size_t>(c.bodyBytesInFile));
        } else {
            append(stream, audioFrames(2));
        }
        auto opened = openCaptured<Mp3AudioDataReader>(stream);
        // The cast repeats the signed form expected in the log; the sizes used here stay positive
        // in 32 bits, so their digits do not change.
        const std::string exceeds = "[AST][WRN]ID3V2 frame APIC size " +
                                    std::to_string(static_cast<int32_t>(c.declaredSize)) +
                                    " exceeds the tag, stop walking.\n";
        if (fileIsShort) {
            EXPECT_TRUE(opened.reader->isInvalid()) << "no audio frame in the file";
            EXPECT_TRUE(
                contains(opened.log, "[AST][INF]Reached end of data:" + std::to_string(c.bodyBytesInFile) + ".\n"))
                << opened.log;
            EXPECT_FALSE(contains(opened.log, "exceeds the tag")) << opened.log;
        } else {
            ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
            // Offset 60 is the end of the tag as its own header declares it. The bad frame size
            // must not move it.
            EXPECT_EQ(opened.reader->getFirstFrameOffset(), static_cast<int32_t>(10 + headerSize));
            EXPECT_TRUE(contains(opened.log, exceeds)) << opened.log;
            EXPECT_TRUE(contains(opened.log, "[AST][INF]Skip fill bytes to find first data frame.\n"));
        }
    }
}

TEST(Mp3AudioDataReaderTest, Id3v1TagIsPrinted)
{
    // The title fills its 30-byte field with no zero behind it. A reader that looked for a
    // terminator would run on into "Artist", which starts at the next byte.
    Bytes stream = audioFrames(2);
    append(stream, id3v1Tag("A title of exactly thirty char", "1999", 7, 12));
    auto opened = openCaptured<Mp3AudioDataReader>(stream);
    ASSERT_FALSE(opened.reader->isInvalid());
    EXPECT_TRUE(contains(opened.log, "[AST][INF]ID3V1, title:A title of exactly thirty char\n"
                                     "[AST][INF]ID3V1, artist:Artist\n"
                                     "[AST][INF]ID3V1, album:\n"
                                     "[AST][INF]ID3V1, year:1999\n"
                                     "[AST][INF]ID3V1, comment:\n"
                                     "[AST][INF]ID3V1, track:7\n"
                                     "[AST][INF]ID3V1, genre:12\n"))
        << opened.log;
    // The reader went back to the first frame; the tag ends the stream.
    EXPECT_EQ(opened.reader->readFrame()->length, kMpeg1L3Length);
    EXPECT_EQ(opened.reader->readFrame()->length, kMpeg1L3Length);
    // Both frames have been read, so the next header is the tag itself; its 'T' 'A' gives the 2A2.
    testing::internal::CaptureStdout();
    EXPECT_EQ(opened.reader->readFrame()->length, 0);
    EXPECT_TRUE(contains(drainOutput(), "[AST][INF]MP3 file sync word mismatch(2A2 != 7FF).\n"));
}

TEST(Mp3AudioDataReaderTest, MissingId3v1TagIsReported)
{
    Bytes stream = audioFrames(2);
    auto opened = openCaptured<Mp3AudioDataReader>(stream);
    ASSERT_FALSE(opened.reader->isInvalid());
    // The stream is 834 bytes, so the tail starts at 706, which is position 289 of the second
    // frame. With seed 1 its bytes are 290 modulo 256 = 34 and the two after it, the characters
    // "#$ with the quote included. They are printable, so the log shows them unchanged.
    const uint8_t* tail = stream.data() + stream.size() - 128;
    const std::string line =
        std::string("[AST][ERR]Mismatched 'TAG' chunk:") + char(tail[0]) + char(tail[1]) + char(tail[2]) + "\n";
    EXPECT_TRUE(contains(opened.log, line)) << opened.log;
}

// Only printable ASCII and line ends: nothing from the file can drive a terminal.
bool printableLines(const std::string& log)
{
    for (char c : log) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u != '\n' && (u < 0x20 || u > 0x7E)) {
            return false;
        }
    }
    return true;
}

// Bytes from the file that are not printable ASCII appear in the log as dots, one for each byte.
// The title 1B 5B 32 4A 48 69 07 E9 9B must read ".[2JHi...".
TEST(Mp3AudioDataReaderTest, TagBytesReachTheLogOnlyAsPrintableCharacters)
{
    struct Case {
        const char* name;
        Bytes tail;  // the last 128 bytes of the file
        std::string line;
    };
    Bytes escape(128, 0);
    escape[0] = 0x1B;
    escape[1] = '[';
    escape[2] = '2';
    Bytes tag = id3v1Tag("", "1999", 1, 2);
    const Bytes title = {0x1B, '[', '2', 'J', 'H', 'i', 0x07, 0xE9, 0x9B};
    // Written over the zeroed title field, because the tag helper was called with an empty title.
    // The zero after the ninth byte ends the text.
    std::copy(title.begin(), title.end(), tag.begin() + 3);
    const Case cases[] = {
        {"no TAG, an escape sequence instead", escape, "[AST][ERR]Mismatched 'TAG' chunk:.[2\n"},
        {"title with control and high bytes", tag, "[AST][INF]ID3V1, title:.[2JHi...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = audioFrames(2);
        append(stream, c.tail);
        auto opened = openCaptured<Mp3AudioDataReader>(stream);
        ASSERT_FALSE(opened.reader->isInvalid()) << opened.log;
        EXPECT_TRUE(contains(opened.log, c.line)) << opened.log;
        // Covers the whole log of the open, not just the expected line, so a raw byte printed
        // elsewhere fails too.
        EXPECT_TRUE(printableLines(opened.log)) << opened.log;
    }
}

}  // namespace
