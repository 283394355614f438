// Native FLAC over small built streams: metadata walk, the format, frame
// boundaries found by header search (false syncs, damaged frames, frames
// longer than the buffer, the last frame) and the files that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "access/Crc.h"
#include "readers/FlacAudioDataReader.h"

namespace {

// A maxFrameSize of 0 means unknown in STREAMINFO. The channel and bit counts are plain here and
// become "minus one" values when streamInfoBlock writes them.
struct StreamInfoFields {
    uint32_t maxFrameSize = 0;
    uint32_t samplingFrequency = 44100;
    uint8_t channels = 2;
    uint8_t bitPerSample = 16;
};

Bytes metadataBlockHeader(bool last, uint8_t type, uint32_t length)
{
    return BitWriter().put(1, last ? 1 : 0).put(7, type).put(24, length).take();
}

Bytes streamInfoBlock(const StreamInfoFields& s, bool last)
{
    // The block type is 0 and the length 34: the fields written below take 144 bits, or 18 bytes,
    // and the 16 bytes after them fill the place of the MD5 signature. A change to a field width
    // must keep that sum.
    Bytes block = metadataBlockHeader(last, 0, 34);
    BitWriter w;
    w.put(16, 4096).put(16, 4096).put(24, 0).put(24, s.maxFrameSize).put(20, s.samplingFrequency);
    w.put(3, s.channels - 1u).put(5, s.bitPerSample - 1u).put(36, 123456);
    for (int i = 0; i < 16; ++i) {
        w.put(8, 0xA0u + i);
    }
    append(block, w.take());
    return block;
}

// The filler 0x5A contains no 0xFF, so a reader that wrongly searched the block would find no
// frame sync in it.
Bytes otherBlock(bool last, uint8_t type, uint32_t length)
{
    Bytes block = metadataBlockHeader(last, type, length);
    block.resize(block.size() + length, 0x5A);
    return block;
}

// The two 16-bit fields at the end reach the header only when the matching index asks for them.
// blockSizeInSample is the coded value, one less than the block size: 191 stands for 192 samples.
struct FrameFields {
    bool variableBlockSize = false;
    uint8_t blockSizeInSampleIndex = 12;  // 4096 samples
    uint8_t samplingFrequencyIndex = 9;   // 44100 Hz
    uint8_t channelAssignmentIndex = 1;
    uint8_t sampleSizeIndex = 4;
    uint64_t number = 0;  // frame number, or sample number with variable block sizes
    uint16_t blockSizeInSample = 0;
    uint16_t samplingFrequency = 0;
};

// The FLAC variant of UTF-8 coding, up to 36 bits in 7 bytes.
Bytes codedNumber(uint64_t n)
{
    if (n < 0x80) {
        return {static_cast<uint8_t>(n)};
    }
    int bytes = 2;
    // A sequence of k bytes, from 2 up, carries 5 * k + 1 bits, so 0x7FF (11 bits) fits in two
    // bytes and 0x800 needs three. Seven bytes carry 36 bits, and n must not exceed that.
    while (bytes < 7 && n >= (uint64_t(1) << (5 * bytes + 1))) {
        ++bytes;
    }
    Bytes out;
    // The lead byte has as many high one bits as the sequence has bytes, and the rest go out six
    // at a time. For n = 0x80 two bytes are needed: 0xC0 | (0x80 >> 6) = 0xC2, then 0x80 | 0 =
    // 0x80.
    const uint8_t lead = bytes == 7 ? 0xFE : static_cast<uint8_t>(0xFF00u >> bytes);
    out.push_back(static_cast<uint8_t>(lead | (n >> (6 * (bytes - 1)))));
    for (int i = bytes - 2; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(0x80u | ((n >> (6 * i)) & 0x3F)));
    }
    return out;
}

// A frame header through its CRC-8 byte.
Bytes frameHeader(const FrameFields& f)
{
    BitWriter w;
    // Sync code, reserved bit and blocking flag make the first two bytes 0xFF 0xF8, or 0xFF 0xF9
    // with variable block sizes. The fixed part is 32 bits, so the shortest header is 4 + 1 + 1 =
    // 6 bytes.
    w.put(14, 0x3FFE).put(1, 0).put(1, f.variableBlockSize ? 1 : 0).put(4, f.blockSizeInSampleIndex);
    w.put(4, f.samplingFrequencyIndex).put(4, f.channelAssignmentIndex).put(3, f.sampleSizeIndex).put(1, 0);
    Bytes header = w.take();
    append(header, codedNumber(f.number));
    // The optional block size bytes must come before the optional rate bytes, both high byte
    // first. Indexes other than those tested here and below add nothing.
    if (f.blockSizeInSampleIndex == 6) {
        header.push_back(static_cast<uint8_t>(f.blockSizeInSample));
    } else if (f.blockSizeInSampleIndex == 7) {
        header.push_back(static_cast<uint8_t>(f.blockSizeInSample >> 8));
        header.push_back(static_cast<uint8_t>(f.blockSizeInSample));
    }
    if (f.samplingFrequencyIndex == 12) {
        header.push_back(static_cast<uint8_t>(f.samplingFrequency));
    } else if (f.samplingFrequencyIndex == 13 || f.samplingFrequencyIndex == 14) {
        header.push_back(static_cast<uint8_t>(f.samplingFrequency >> 8));
        header.push_back(static_cast<uint8_t>(f.samplingFrequency));
    }
    // The CRC-8 covers every byte before it, so it has to be computed after the coded number and
    // the optional fields are in place.
    header.push_back(crc8Smbus(header.data(), static_cast<uint32_t>(header.size())));
    return header;
}

void appendCrc16(Bytes& frame)
{
    // The checksum runs over the whole frame so far, header and its CRC-8 included, and is stored
    // high byte first. A body must be complete before this call.
    const uint16_t crc = crc16Umts(frame.data(), static_cast<uint32_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
}

// A whole frame of length bytes: header, a body without sync codes, CRC-16.
Bytes flacFrame(const FrameFields& f, size_t length, uint8_t seed = 1)
{
    Bytes frame = frameHeader(f);
    // The subtraction is unsigned, so length must be at least the header size plus the two CRC
    // bytes; a smaller value would wrap to a huge body. With a 6-byte header, length 9 leaves one
    // body byte.
    const size_t body = length - frame.size() - 2;
    for (size_t i = 0; i < body; ++i) {
        frame.push_back(static_cast<uint8_t>((seed + i * 7) & 0x7F));
    }
    appendCrc16(frame);
    return frame;
}

Bytes flacFile(const StreamInfoFields& info, const std::vector<Bytes>& frames)
{
    Bytes file = {'f', 'L', 'a', 'C'};
    append(file, streamInfoBlock(info, true));
    for (const Bytes& frame : frames) {
        append(file, frame);
    }
    return file;
}

// Reads every frame; log receives what the reader printed.
std::vector<Bytes> readAll(FlacAudioDataReader& reader, std::string* log = nullptr)
{
    // The reader prints when it meets the end of the data, so output is captured even when the
    // caller wants no log.
    testing::internal::CaptureStdout();
    std::vector<Bytes> frames = readFrames(reader, 10000);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (log != nullptr) {
        *log = printed;
    }
    return frames;
}

std::vector<Bytes> numberedFrames(size_t count, size_t firstLength)
{
    std::vector<Bytes> frames;
    for (size_t i = 0; i < count; ++i) {
        FrameFields f;
        f.number = i;
        // Lengths vary from frame to frame so that a boundary cannot be guessed from the one
        // before: with firstLength 40 they run 40, 77, 114 and so on, wrapping after frame 8 (336
        // bytes) to 73.
        frames.push_back(flacFrame(f, firstLength + (i * 37) % 300, static_cast<uint8_t>(i)));
    }
    return frames;
}

TEST(FlacAudioDataReaderTest, FramesComeOutWholeUpToTheLastOne)
{
    // Frame numbers 0..129 pass from 1-byte to 2-byte coded numbers at 128.
    const std::vector<Bytes> frames = numberedFrames(130, 40);
    // The 130 frames together are longer than the 16384 bytes the buffer starts with, so
    // boundaries must also survive a refill in the middle of the file.
    const Bytes file = flacFile({}, frames);
    FlacAudioDataReader reader(inMemory(file));
    ASSERT_FALSE(reader.isInvalid());
    std::string log;
    const std::vector<Bytes> got = readAll(reader, &log);
    ASSERT_EQ(frames.size(), got.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], got[i]) << "frame " << i;
    }
    EXPECT_EQ(0xFF, got[128][0]);
    EXPECT_EQ(std::string::npos, log.find("Failed to find header")) << log;
    EXPECT_NE(std::string::npos, log.find("[AST][INF]Reached end of data:0.\n")) << log;
}

TEST(FlacAudioDataReaderTest, EveryHeaderShapeIsFound)
{
    // Optional block size and rate fields, and coded numbers of 1 to 7 bytes.
    std::vector<FrameFields> shapes;
    // Apart from the two ends, the values come in pairs around each change of coded length, such
    // as 0x7F and 0x80. They are not consecutive, so a search that demanded the next number would
    // fail here.
    const uint64_t numbers[] = {0,        0x7F,     0x80,      0x7FF,     0x800,      0xFFFF,     0x10000,
                                0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFFFull};
    for (uint64_t n : numbers) {
        FrameFields f;
        f.variableBlockSize = true;
        f.number = n;
        shapes.push_back(f);
    }
    FrameFields blockSize8;
    blockSize8.blockSizeInSampleIndex = 6;
    blockSize8.blockSizeInSample = 191;
    FrameFields blockSize16;
    blockSize16.blockSizeInSampleIndex = 7;
    blockSize16.blockSizeInSample = 4607;
    blockSize16.samplingFrequencyIndex = 14;
    blockSize16.samplingFrequency = 4410;
    FrameFields sixBytes;  // no optional field: a 6-byte header
    sixBytes.blockSizeInSampleIndex = 13;
    FrameFields largest;  // 16 bytes
    largest.variableBlockSize = true;
    largest.number = 0xFFFFFFFFFull;
    largest.blockSizeInSampleIndex = 7;
    largest.blockSizeInSample = 65535;
    largest.samplingFrequencyIndex = 13;
    largest.samplingFrequency = 50000;
    // The shortest header comes straight after the longest, whose size is 4 + 7 + 2 + 2 + 1 = 16
    // bytes. The list also mixes fixed and variable block sizes, which the search has to accept.
    shapes.insert(shapes.end(), {blockSize8, blockSize16, sixBytes, largest, sixBytes});
    ASSERT_EQ(6u, frameHeader(sixBytes).size());
    ASSERT_EQ(16u, frameHeader(largest).size());

    std::vector<Bytes> frames;
    for (size_t i = 0; i < shapes.size(); ++i) {
        frames.push_back(flacFrame(shapes[i], 30 + i, static_cast<uint8_t>(i)));
    }
    const Bytes file = flacFile({}, frames);
    FlacAudioDataReader reader(inMemory(file));
    ASSERT_FALSE(reader.isInvalid());
    EXPECT_EQ(frames, readAll(reader));
}

TEST(FlacAudioDataReaderTest, FormatComesFromTheFirstFrameHeaderAndStreamInfo)
{
    struct Case {
        const char* name;
        uint8_t channels;
        uint8_t samplingFrequencyIndex;
        uint16_t samplingFrequency;
        int32_t expectedFrequency;
        uint32_t expectedChannelMap;
    };
    // Codes 12, 13 and 14 carry the rate in kHz, Hz and tens of Hz: 44 * 1000, 50000 and 4410 *
    // 10. The frames keep channelAssignmentIndex 1 in every case, so the differing channel maps
    // can only come from STREAMINFO.
    const Case cases[] = {
        {"stereo 44.1 kHz", 2, 9, 0, 44100, 2},
        {"mono 96 kHz", 1, 11, 0, 96000, 1},
        {"6 channels 48 kHz", 6, 10, 0, 48000, 0},
        {"88.2 kHz", 2, 1, 0, 88200, 2},
        {"kHz field 44", 2, 12, 44, 44000, 2},
        {"Hz field 50000", 2, 13, 50000, 50000, 2},
        {"tens of Hz field 4410", 2, 14, 4410, 44100, 2},
        {"rate from STREAMINFO", 2, 0, 0, 88201, 2},
        {"invalid rate code", 2, 15, 0, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamInfoFields info;
        info.channels = c.channels;
        // 88201 matches no rate code, so it can show up in the format only through code 0, which
        // refers back to STREAMINFO.
        info.samplingFrequency = 88201;
        FrameFields f;
        f.samplingFrequencyIndex = c.samplingFrequencyIndex;
        f.samplingFrequency = c.samplingFrequency;
        const Bytes file = flacFile(info, {flacFrame(f, 64), flacFrame(f, 64)});
        FlacAudioDataReader reader(inMemory(file));
        ASSERT_FALSE(reader.isInvalid());
        EXPECT_EQ(c.expectedFrequency, reader.getFormat()->sampleFrequency);
        EXPECT_EQ(c.expectedChannelMap, reader.getFormat()->channelMap);
    }
}

TEST(FlacAudioDataReaderTest, BufferFollowsMaxFrameSizeWithinWhatTheFileHolds)
{
    struct Case {
        const char* name;
        uint32_t maxFrameSize;
        size_t frames;
        int32_t capacity;
    };
    // The capacity is maxFrameSize, but not below 16384, and a size the file cannot hold is not
    // taken up. The first case therefore needs 200 frames, which make the file larger than 20000
    // bytes.
    const Case cases[] = {
        {"maxFrameSize 20000", 20000, 200, 20000},
        {"maxFrameSize 0", 0, 200, 16384},
        {"maxFrameSize below the minimum", 9000, 200, 16384},
        // A size that no frame of this 3 KB file can have allocates no 16 MiB.
        {"maxFrameSize beyond the file", 0xFFFFFF, 20, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamInfoFields info;
        info.maxFrameSize = c.maxFrameSize;
        const std::vector<Bytes> frames = numberedFrames(c.frames, 40);
        const Bytes file = flacFile(info, frames);
        FlacAudioDataReader reader(inMemory(file));
        ASSERT_FALSE(reader.isInvalid());
        testing::internal::CaptureStdout();
        EXPECT_EQ(frames[0], frameBytes(reader.readFrame()));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.capacity, reader.getFrameCapacity());
        // Frame 0 was already read to check the capacity, so the comparison starts at frame 1.
        EXPECT_EQ(std::vector<Bytes>(frames.begin() + 1, frames.end()), readAll(reader));
    }
}

TEST(FlacAudioDataReaderTest, FrameAsLongAsTheBufferOrLongerComesOutWhole)
{
    struct Case {
        const char* name;
        uint32_t maxFrameSize;
        size_t longFrame;
    };
    // A frame of 16380 bytes leaves 4 bytes of a 16384-byte buffer, too few for even a 6-byte
    // header. At 70000 bytes the frame itself outgrows the buffer, so the search has to go on with
    // a larger one.
    const Case cases[] = {
        // The largest frame is exactly maxFrameSize: its successor's header
        // lies past what the buffer searches.
        {"frame of maxFrameSize bytes", 20000, 20000},
        {"frame of 16380 bytes, no maxFrameSize", 0, 16380},
        {"frame of 70000 bytes, no maxFrameSize", 0, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamInfoFields info;
        info.maxFrameSize = c.maxFrameSize;
        std::vector<Bytes> frames = numberedFrames(6, 100);
        FrameFields f;
        f.number = 2;
        // The long frame keeps number 2 and has ordinary frames on both sides, so the reads after
        // it show whether the position is still right.
        frames[2] = flacFrame(f, c.longFrame, 9);
        const Bytes file = flacFile(info, frames);
        FlacAudioDataReader reader(inMemory(file));
        ASSERT_FALSE(reader.isInvalid());
        std::string log;
        EXPECT_EQ(frames, readAll(reader, &log));
        EXPECT_EQ(std::string::npos, log.find("Failed to find header")) << log;
    }
}

TEST(FlacAudioDataReaderTest, FalseSyncInsideAFrameDoesNotSplitIt)
{
    // The body of frame 1 holds a complete header that passes the CRC-8 test.
    FrameFields f;
    f.number = 1;
    FrameFields lookalike;
    lookalike.number = 2;
    Bytes frame1 = frameHeader(f);
    for (int i = 0; i < 200; ++i) {
        frame1.push_back(static_cast<uint8_t>(i & 0x7F));
    }
    // The false header sits at offset 6 + 200 = 206 and carries number 2, the same as the real
    // next frame. Neither its own checks nor its number give it away; the two bytes before it not
    // being the CRC-16 of the frame so far does.
    append(frame1, frameHeader(lookalike));
    for (int i = 0; i < 300; ++i) {
        frame1.push_back(static_cast<uint8_t>((i * 5) & 0x7F));
    }
    appendCrc16(frame1);
    std::vector<Bytes> frames = numberedFrames(4, 120);
    frames[1] = frame1;
    const Bytes file = flacFile({}, frames);
    FlacAudioDataReader reader(inMemory(file));
    ASSERT_FALSE(reader.isInvalid());
    EXPECT_EQ(frames, readAll(reader));
}

TEST(FlacAudioDataReaderTest, DamagedFramesEndWhereTheNextHeaderStarts)
{
    const std::vector<Bytes> frames = numberedFrames(5, 150);

    // A flipped bit in a body: no frame end matches its CRC-16, so the first
    // header that passes its own checks ends the frame as before.
    std::vector<Bytes> damagedBody = frames;
    // Byte 60 lies in the body, past the 6-byte header. Flipping 0x10 leaves the top bit clear, so
    // no sync code arises by accident.
    damagedBody[1][60] ^= 0x10;
    {
        const Bytes file = flacFile({}, damagedBody);
        FlacAudioDataReader reader(inMemory(file));
        ASSERT_FALSE(reader.isInvalid());
        EXPECT_EQ(damagedBody, readAll(reader));
    }

    // A damaged header fails its CRC-8: that position is skipped and the
    // frame before it runs on to the next header.
    std::vector<Bytes> damagedHeader = frames;
    // Byte 3 holds the channel assignment, the sample size code and a reserved bit. The flip turns
    // sample size code 4 into 5, which is also a valid code, so the CRC-8 is what rejects the
    // header.
    damagedHeader[2][3] ^= 0x02;
    {
        const Bytes file = flacFile({}, damagedHeader);
        FlacAudioDataReader reader(inMemory(file));
        ASSERT_FALSE(reader.isInvalid());
        std::string log;
        const std::vector<Bytes> got = readAll(reader, &log);
        // Frames 1 and 2 come out as one piece of 187 + 224 = 411 bytes. No byte is dropped, and
        // four frames are read instead of five.
        Bytes joined = damagedHeader[1];
        append(joined, damagedHeader[2]);
        EXPECT_EQ((std::vector<Bytes>{damagedHeader[0], joined, damagedHeader[3], damagedHeader[4]}), got);
        EXPECT_NE(std::string::npos, log.find("[AST][ERR]FLAC file CRC-8 check error(0x")) << log;
    }
}

TEST(FlacAudioDataReaderTest, ShortFramesAtTheEndOfTheFileAreHandedOutApart)
{
    // The last two frames are shorter than a full header search window.
    FrameFields tiny;
    tiny.number = 3;
    tiny.blockSizeInSampleIndex = 6;
    FrameFields tinier;
    tinier.number = 4;
    tinier.blockSizeInSampleIndex = 1;
    std::vector<Bytes> frames = numberedFrames(3, 500);
    // Twelve bytes are a 7-byte header, 3 of body and the CRC-16; nine are a 6-byte header, 1 of
    // body and the CRC-16. Both are below 16 bytes, the longest header, so the search must work
    // with fewer bytes than that.
    frames.push_back(flacFrame(tiny, 12));
    frames.push_back(flacFrame(tinier, 9));
    const Bytes file = flacFile({}, frames);
    FlacAudioDataReader reader(inMemory(file));
    ASSERT_FALSE(reader.isInvalid());
    EXPECT_EQ(frames, readAll(reader));
}

TEST(FlacAudioDataReaderTest, OnlyFrameOfTheFileIsHandedOut)
{
    // No second header exists to end this frame, so the end of the file has to do it.
    const Bytes frame = flacFrame(FrameFields{}, 300);
    const Bytes file = flacFile({}, {frame});
    FlacAudioDataReader reader(inMemory(file));
    ASSERT_FALSE(reader.isInvalid());
    EXPECT_EQ(std::vector<Bytes>{frame}, readAll(reader));
}

TEST(FlacAudioDataReaderTest, OtherMetadataBlocksAreSkipped)
{
    const std::vector<Bytes> frames = numberedFrames(3, 80);
    Bytes bytes = {'f', 'L', 'a', 'C'};
    append(bytes, streamInfoBlock({}, false));
    append(bytes, otherBlock(false, 3, 36));   // seek table
    append(bytes, otherBlock(false, 4, 40));   // comments
    append(bytes, otherBlock(false, 6, 300));  // picture
    append(bytes, otherBlock(false, 7, 10));   // reserved type
    // The padding block alone carries the last flag; frames start right after it. The blocks
    // before it must be stepped over by their lengths.
    append(bytes, otherBlock(true, 1, 4096));  // padding
    for (const Bytes& f : frames) {
        append(bytes, f);
    }
    testing::internal::CaptureStdout();
    FlacAudioDataReader reader(inMemory(bytes));
    // A reserved type earns a warning and is skipped like the others, unlike type 127, which is
    // refused further down.
    EXPECT_EQ("[AST][WRN]FLAC file metadata type is reserved(type=7).\n", testing::internal::GetCapturedStdout());
    ASSERT_FALSE(reader.isInvalid());
    EXPECT_EQ(frames, readAll(reader));
}

TEST(FlacAudioDataReaderTest, WithoutStreamInfoTheFrameHeadersStillServe)
{
    FrameFields f;
    f.samplingFrequencyIndex = 0;
    const std::vector<Bytes> frames = {flacFrame(f, 90), flacFrame(f, 70)};
    Bytes bytes = {'f', 'L', 'a', 'C'};
    append(bytes, otherBlock(true, 4, 8));
    for (const Bytes& frame : frames) {
        append(bytes, frame);
    }
    FlacAudioDataReader reader(inMemory(bytes));
    ASSERT_FALSE(reader.isInvalid());
    // Rate code 0 points to STREAMINFO, which is absent, so the rate stays 0 and not the -1 of an
    // invalid code. The channel count is stored minus one, so a zero field reads as one channel.
    EXPECT_EQ(0, reader.getFormat()->sampleFrequency);
    EXPECT_EQ(1u, reader.getFormat()->channelMap);
    EXPECT_EQ(frames, readAll(reader));
}

TEST(FlacAudioDataReaderTest, StreamInfoShorterThanItsRecordReadsOnlyItsOwnBytes)
{
    // 12 bytes of STREAMINFO: the fields past them count as zero (one channel).
    Bytes info = streamInfoBlock({}, true);
    const Bytes shortBlock = metadataBlockHeader(true, 0, 12);
    // Only the 4-byte block header is replaced, so the block now declares 12 bytes. These cover
    // the four size fields and the first 16 bits of the rate; the channel count would start in the
    // next byte.
    std::copy(shortBlock.begin(), shortBlock.end(), info.begin());
    info.resize(4 + 12);
    const std::vector<Bytes> frames = numberedFrames(3, 60);
    Bytes bytes = {'f', 'L', 'a', 'C'};
    append(bytes, info);
    for (const Bytes& frame : frames) {
        append(bytes, frame);
    }
    FlacAudioDataReader reader(inMemory(bytes));
    ASSERT_FALSE(reader.isInvalid());
    // Reading on into the first frame would take the channel bits from its 0xFF byte and give 7 +
    // 1 = 8 channels instead of one.
    EXPECT_EQ(1u, reader.getFormat()->channelMap);
    EXPECT_EQ(frames, readAll(reader));
}

TEST(FlacAudioDataReaderTest, RefusedFilesLeaveTheReaderInvalid)
{
    const Bytes frame = flacFrame(FrameFields{}, 100);
    auto withMagic = [](std::initializer_list<Bytes> parts) {
        Bytes bytes = {'f', 'L', 'a', 'C'};
        for (const Bytes& p : parts) {
            append(bytes, p);
        }
        return bytes;
    };
    Bytes badSync = frame;
    // With 0xF0 in place of 0xF8 the top 14 bits read 0x3FFC instead of 0x3FFE, the value in the
    // expected log.
    badSync[1] = 0xF0;
    Bytes hugeStreamInfo = withMagic({metadataBlockHeader(true, 0, 0xFFFFFF)});
    // The file ends at 200 bytes. After 4 bytes of magic and 4 of block header, 192 remain of the
    // 0xFFFFFF declared, hence the number in the log.
    hugeStreamInfo.resize(200, 0);

    const struct {
        const char* name;
        Bytes bytes;
        std::string log;
    } cases[] = {
        {"wrong magic", Bytes{'f', 'L', 'a', 'X', 0, 0, 0, 0},
         "[AST][ERR]FLAC file magic (fLaC) error(magic=664C6158).\n[AST][ERR]Failed to parse magic header.\n"},
        {"two bytes", Bytes{'f', 'L'}, "[AST][INF]Reached end of data:2.\n[AST][ERR]Failed to parse magic header.\n"},
        {"STREAMINFO and no frame", withMagic({streamInfoBlock({}, true)}), "[AST][INF]Reached end of data:0.\n"},
        {"metadata type 127", withMagic({otherBlock(true, 127, 4), frame}),
         "[AST][ERR]FLAC file metadata type error(type=127).\n[AST][ERR]Failed to parse meta header.\n"},
        {"STREAMINFO longer than the file", hugeStreamInfo, "[AST][INF]Reached end of data:192.\n"},
        {"first frame without sync", withMagic({streamInfoBlock({}, true), badSync}),
         "[AST][ERR]FLAC file sync word error(syncWord=3FFC).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& file = c.bytes;
        testing::internal::CaptureStdout();
        FlacAudioDataReader reader(inMemory(file));
        EXPECT_EQ(c.log, testing::internal::GetCapturedStdout());
        EXPECT_TRUE(reader.isInvalid());
    }
}

TEST(FlacAudioDataReaderTest, NoHeaderWithinTheLargestFrameEndsTheStream)
{
    // 4.5 MB without a sync code after the first header: no FLAC frame is
    // that long, so the search gives up instead of reading the whole file.
    Bytes bytes = flacFile({}, {flacFrame(FrameFields{}, 100)});
    // 4500 << 10 is 4608000 bytes, more than the 4194304 + 16 allowed for the buffer below, so the
    // limit is reached before the end of the file.
    bytes.resize(bytes.size() + (4500u << 10), 0x11);
    FlacAudioDataReader reader(inMemory(bytes));
    ASSERT_FALSE(reader.isInvalid());
    std::string log;
    // Even the valid first frame is not handed out: its matching CRC-16 does not end it without a
    // following header or the end of the data.
    EXPECT_TRUE(readAll(reader, &log).empty());
    EXPECT_EQ("[AST][ERR]Failed to find header, maybe file reading buffer is NOT enough.\n", log);
    EXPECT_LE(reader.getFrameCapacity(), (4 << 20) + 16);
}

}  // namespace
