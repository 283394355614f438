// APE headers built byte by byte: both layouts, the seek table and its
// faults, the chunking of frames with the "APEs" header and word reversal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "readers/ApeAudioDataReader.h"

namespace {

// A file of the descriptor layout (3980 and later) around the given frames.
struct DescriptorFile {
    uint16_t version = 3990;
    uint32_t descriptorLength = 52;
    uint32_t headerLength = 24;
    // Length of the seek table as declared in the descriptor. A value that disagrees with the
    // frame count gives a table with spare room or one that is too short.
    int32_t seekTableLength = -1;  // -1: 4 x the frame count
    uint32_t wavHeaderLength = 0;
    int32_t audioDataLength = -1;  // -1: the frames' total
    uint16_t compressionLevel = 2000;
    // Bit 0x20 says that no WAV header is stored. It overrides wavHeaderLength: with the bit set,
    // a declared length of 44 adds no bytes to the file.
    uint16_t formatFlags = 0x20;
    uint32_t blocksPerFrame = 73728;
    uint32_t finalFrameBlocks = 1000;
    int32_t totalFrames = -1;  // -1: the frame count
    uint16_t bitsPerSample = 16;
    uint16_t channelNum = 2;
    uint32_t sampleRate = 44100;
    std::vector<uint32_t> seekOverride;  // replaces the computed seek table
    // Lets the file hold fewer bytes than the declared table length, so a test can claim a 1 GiB
    // table without building it.
    int32_t writtenTableLength = -1;     // -1: all of it; else the bytes really written
    int32_t writtenWavHeader = -1;       // -1: all of it
    std::vector<Bytes> frames;
    Bytes trailer;

    size_t frameCount() const { return totalFrames >= 0 ? static_cast<size_t>(totalFrames) : frames.size(); }

    // Position of the first frame as the declared lengths give it, even where build() writes less.
    // Ten frames with default lengths give 52 + 24 + 40 = 116; a stored WAV header of 44 bytes
    // moves that to 160.
    size_t firstFrameOffset() const
    {
        size_t table = seekTableLength >= 0 ? static_cast<size_t>(seekTableLength) : 4 * frames.size();
        // Lengths below 52 and 24 count as those minimums, because build() writes the fixed fields
        // in full and pads only beyond them.
        return (descriptorLength > 52 ? descriptorLength : 52) + (headerLength > 24 ? headerLength : 24) + table +
               ((formatFlags & 0x20) ? 0 : wavHeaderLength);
    }

    // Writes descriptor, header, seek table, optional WAV header, frames and trailer in that
    // order, little-endian. The declared lengths and the bytes written can be set apart, and that
    // is how the broken files are made.
    Bytes build() const
    {
        Bytes b = {'M', 'A', 'C', ' '};
        putLe(b, version, 2);
        size_t total = 0;
        for (const Bytes& f : frames) {
            total += f.size();
        }
        size_t table = seekTableLength >= 0 ? static_cast<size_t>(seekTableLength) : 4 * frames.size();
        putLe(b, 0, 2);  // padding
        putLe(b, descriptorLength, 4);
        putLe(b, headerLength, 4);
        putLe(b, static_cast<uint32_t>(table), 4);
        putLe(b, wavHeaderLength, 4);
        putLe(b, audioDataLength >= 0 ? static_cast<uint32_t>(audioDataLength) : static_cast<uint32_t>(total), 4);
        putLe(b, 0, 4);  // audioDataLengthHigh
        putLe(b, 0, 4);  // wavTailLength
        // These 16 bytes complete the 52-byte descriptor: 8 for magic, version and padding, 28 for
        // seven length fields, 16 here.
        append(b, Bytes(16, 0xAB));
        // Padding of 0xEE instead of zeros makes a reader that ignores the declared length pick up
        // wrong header values.
        b.resize(b.size() + (descriptorLength > 52 ? descriptorLength - 52 : 0), 0xEE);
        putLe(b, compressionLevel, 2);
        putLe(b, formatFlags, 2);
        putLe(b, blocksPerFrame, 4);
        putLe(b, finalFrameBlocks, 4);
        putLe(b, static_cast<uint32_t>(frameCount()), 4);
        putLe(b, bitsPerSample, 2);
        putLe(b, channelNum, 2);
        putLe(b, sampleRate, 4);
        b.resize(b.size() + (headerLength > 24 ? headerLength - 24 : 0), 0xEE);
        size_t tableStart = b.size();
        uint32_t offset = static_cast<uint32_t>(firstFrameOffset());
        // Writes an entry only while it fits the declared table. The running offset advances by
        // the true frame size even when an entry is overridden, so later computed entries stay
        // right.
        for (size_t i = 0; i < frames.size() && 4 * (i + 1) <= table; ++i) {
            putLe(b, i < seekOverride.size() ? seekOverride[i] : offset, 4);
            offset += static_cast<uint32_t>(frames[i].size());
        }
        // Brings the table to its final length, with zeros for spare room or a cut to
        // writtenTableLength. A table of 48 bytes for ten frames ends in 8 zero bytes.
        b.resize(tableStart + (writtenTableLength >= 0 ? static_cast<size_t>(writtenTableLength) : table), 0);
        if ((formatFlags & 0x20) == 0) {
            b.resize(b.size() + (writtenWavHeader >= 0 ? static_cast<size_t>(writtenWavHeader) : wavHeaderLength),
                     0x57);
        }
        for (const Bytes& f : frames) {
            append(b, f);
        }
        append(b, trailer);
        return b;
    }
};

// Reverses the bytes in each complete group of four, so 1 2 3 4 5 6 becomes 4 3 2 1 5 6. One to
// three bytes left at the end stay as they are, so a caller whose data ends inside a word has to
// supply the bytes that follow it.
Bytes reversedWords(const Bytes& data)
{
    Bytes out = data;
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

uint32_t be32(const uint8_t* p)
{
    // The casts come before the shifts because a uint8_t is promoted to int, and a byte of 0x80 or
    // more shifted left by 24 would not fit there.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

struct Chunk {
    Bytes header;  // 20 bytes on a frame's first chunk, else empty
    Bytes data;
};

// What a run leaves behind, copied out so that it outlives the reader. The defaults describe a
// failed run, so a value that was never filled in does not pass for a good one.
struct Drained {
    bool invalid = true;
    int32_t firstFrame = -1;
    uint32_t blocksPerFrame = 0;
    uint16_t bitsPerSample = 0;
    uint32_t channelMap = 0;
    std::vector<Chunk> chunks;
    std::string log;
};

// Reads the file to its end and splits the output into chunks, taking the 20-byte header off the
// first chunk of each frame. The loop ends at the first empty frame, which is also how a broken
// stream ends.
Drained drain(const Bytes& file)
{
    testing::internal::CaptureStdout();
    Drained out;
    {
        ApeAudioDataReader reader(inMemory(file));
        out.invalid = reader.isInvalid();
        out.firstFrame = reader.getFirstFrameOffset();
        out.blocksPerFrame = reader.getBlocksPerFrame();
        out.bitsPerSample = reader.getBitsPerSample();
        out.channelMap = reader.getFormat()->channelMap;
        // Every frame starts with a header; the reader says how long it is.
        size_t remaining = 0;
        // The cap on chunks ends the test if the reader never returns an empty frame.
        while (!out.invalid && out.chunks.size() < 10000) {
            AudioFrame* f = reader.readFrame();
            if (f->data == nullptr || f->length < 1) {
                break;
            }
            // The checks here are EXPECT macros because an ASSERT returns without a value and does
            // not compile in a function that returns Drained.
            EXPECT_LE(f->length, ApeAudioDataReader::kChunkSize);
            Chunk chunk;
            size_t at = 0;
            // Zero bytes outstanding means that the previous frame is complete and this chunk
            // opens a new one.
            if (remaining == 0) {
                EXPECT_GE(f->length, ApeAudioDataReader::kFrameHeaderLength);
                chunk.header.assign(f->data, f->data + ApeAudioDataReader::kFrameHeaderLength);
                // The top bit of the size field marks the last frame and is masked off to leave
                // the length. For 2500 bytes the count goes 2500, 1496 after the first 1004 data
                // bytes, 472, then 0.
                remaining = be32(f->data + 4) & 0x7FFFFFFF;
                at = ApeAudioDataReader::kFrameHeaderLength;
            }
            chunk.data.assign(f->data + at, f->data + f->length);
            // Subtracts at most what is outstanding. The count is unsigned, so a chunk longer than
            // its frame would otherwise wrap it to a huge value and hide the next header.
            remaining -= chunk.data.size() < remaining ? chunk.data.size() : remaining;
            out.chunks.push_back(chunk);
        }
    }
    out.log = drainOutput();
    return out;
}

// The data of all chunks, joined.
Bytes joined(const Drained& d)
{
    Bytes all;
    for (const Chunk& c : d.chunks) {
        append(all, c.data);
    }
    return all;
}

TEST(ApeAudioDataReaderTest, FindsTheFirstFrameOfTheDescriptorLayout)
{
    struct Case {
        const char* name;
        uint32_t descriptorLength;
        uint32_t headerLength;
        uint16_t formatFlags;
        uint32_t wavHeaderLength;
        int32_t seekTableLength;
        size_t firstFrame;
    };
    // The last column is the sum of the parts: 52 + 24 + 40 = 116, plus 44 = 160 with a stored WAV
    // header, 60 + 32 + 40 = 132 for the longer blocks, and 52 + 24 + 48 = 124 when the table has
    // two spare entries.
    const Case cases[] = {
        {"plain, 10 frames", 52, 24, 0x20, 0, 40, 116},
        {"stored WAV header", 52, 24, 0x00, 44, 40, 160},
        {"WAV header flagged absent", 52, 24, 0x20, 44, 40, 116},
        {"longer descriptor and header", 60, 32, 0x20, 0, 40, 132},
        {"seek table with spare room", 52, 24, 0x20, 0, 48, 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptorFile f;
        f.descriptorLength = c.descriptorLength;
        f.headerLength = c.headerLength;
        f.formatFlags = c.formatFlags;
        f.wavHeaderLength = c.wavHeaderLength;
        f.seekTableLength = c.seekTableLength;
        for (int i = 0; i < 10; ++i) {
            f.frames.push_back(countingBytes(8, static_cast<uint8_t>(i), 7));
        }
        Drained d = drain(f.build());
        ASSERT_FALSE(d.invalid) << d.log;
        EXPECT_EQ(static_cast<int32_t>(c.firstFrame), d.firstFrame);
        EXPECT_EQ(10u, d.chunks.size());
        Bytes all;
        for (const Bytes& frame : f.frames) {
            append(all, frame);
        }
        // Ten frames of 8 bytes end on a word boundary, so the reversal covers all the data and no
        // trailer is needed.
        EXPECT_EQ(reversedWords(all), joined(d));
        EXPECT_NE(std::string::npos, d.log.find("[AST][INF]parseApeHeader:\n[AST][INF]sampleFrequency=44100\n"
                                                "[AST][INF]channelMap=2(1-Mono/2-Stereo)\n"));
    }
}

TEST(ApeAudioDataReaderTest, RefusesBrokenHeaders)
{
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> lines;
    };
    // Eleven frames need 44 bytes of seek table, and the declared length is 40.
    DescriptorFile tooMany;
    tooMany.frames = std::vector<Bytes>(10, countingBytes(8, 1, 7));
    tooMany.totalFrames = 11;
    tooMany.seekTableLength = 40;
    DescriptorFile none;
    none.totalFrames = 0;
    // A seek table that its length field allows but that the file cannot hold.
    DescriptorFile huge;
    // 0x10000000 entries of 4 bytes match the declared table length exactly, so the length check
    // alone lets them through. The file has 12 bytes left at that point, 4 of table and 8 of
    // frame, and that comparison must refuse it.
    huge.frames = {countingBytes(8, 1, 7)};
    huge.totalFrames = 0x10000000;
    huge.seekTableLength = 0x40000000;
    huge.writtenTableLength = 4;
    DescriptorFile farSkip;
    farSkip.frames = {countingBytes(8, 1, 7)};
    // The skip over the WAV header would land 2147483632 bytes further on in a file that stores
    // none of it, so the seek itself has to fail.
    farSkip.wavHeaderLength = 0x7FFFFFF0;
    farSkip.formatFlags = 0;
    farSkip.writtenWavHeader = 0;
    Bytes farSkipFile = farSkip.build();

    // A 10-byte ID3 tag header with an APE start right behind it. The reader does not search past
    // the tag: the first four bytes, 49 44 33 04, are reported as the wrong magic.
    Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 'M', 'A', 'C', ' ', 0x96, 0x0F};
    const Case cases[] = {
        {"ID3 tag first",
         id3,
         {"[AST][ERR]APE file magic (MAC ) error(magic=49443304).\n", "[AST][ERR]Parse magic header fail.\n"}},
        {"short magic",
         {'M', 'A', 'C'},
         {"[AST][INF]Reached end of data:3.\n", "[AST][ERR]Parse magic header fail.\n"}},
        {"seek table larger than its space",
         tooMany.build(),
         {"[AST][ERR]APE seek info error, seekNumber=11, seekTableBytes=44, seekTableLength=40, totalFrames=11.\n",
          "[AST][ERR]Parse header fail, length3980=-1.\n"}},
        {"no frames",
         none.build(),
         {"[AST][ERR]APE seek info error, seekNumber=0, seekTableBytes=0, seekTableLength=0, totalFrames=0.\n"}},
        {"seek table beyond the file",
         huge.build(),
         {"[AST][ERR]APE seek table beyond the end of the file, seekTableBytes=1073741824, bytesLeft=12.\n",
          "[AST][ERR]Parse header fail, length3980=-1.\n"}},
        {"WAV header beyond the file",
         farSkipFile,
         {"[AST][ERR]Failed to seek to 2147483632 from 1, ret=0.\n", "[AST][ERR]Parse header fail, length3980=-1.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drained d = drain(c.file);
        EXPECT_TRUE(d.invalid);
        for (const std::string& line : c.lines) {
            EXPECT_NE(std::string::npos, d.log.find(line)) << d.log;
        }
    }
}

// An older-layout file (below 3980): 26-byte header, optional fields, WAV
// header, seek table, frames.
Bytes olderFile(uint16_t version, uint16_t level, uint16_t flags, uint32_t frames, uint32_t seekElements,
                uint32_t writtenFrames)
{
    // The fixed part is 32 bytes in all: 6 for magic and version, then the 26-byte header.
    Bytes b = {'M', 'A', 'C', ' '};
    putLe(b, version, 2);
    putLe(b, level, 2);
    putLe(b, flags, 2);
    putLe(b, 2, 2);  // channelNum
    putLe(b, 44100, 4);
    putLe(b, 12, 4);  // wavHeaderLength
    putLe(b, 0, 4);   // wavTailLength
    putLe(b, frames, 4);
    putLe(b, 500, 4);  // finalFrameBlocks
    // The peak level and the seek count are present only when their flag bits are set. Each moves
    // what follows by 4 bytes, so a reader that misses one finds the wrong table.
    if (flags & 0x4) {
        putLe(b, 0x7FFF, 4);
    }
    if (flags & 0x10) {
        putLe(b, seekElements, 4);
    }
    if ((flags & 0x20) == 0) {
        b.resize(b.size() + 12, 0x57);
    }
    // The first frame lies behind a table of writtenFrames entries, and the frames are 16 bytes
    // each. The declared number of frames is a separate argument, so a header can promise more
    // than the file stores.
    uint32_t offset = static_cast<uint32_t>(b.size() + 4 * writtenFrames);
    for (uint32_t i = 0; i < writtenFrames; ++i) {
        putLe(b, offset + 16 * i, 4);
    }
    for (uint32_t i = 0; i < writtenFrames; ++i) {
        append(b, countingBytes(16, static_cast<uint8_t>(i), 7));
    }
    return b;
}

TEST(ApeAudioDataReaderTest, OlderLayoutParameters)
{
    struct Case {
        const char* name;
        uint16_t version;
        uint16_t level;
        uint16_t flags;
        uint32_t blocksPerFrame;
        uint16_t bitsPerSample;
        int32_t firstFrame;
    };
    // Flag 0x01 gives 8 bits per sample, 0x08 gives 24 and neither gives 16. The two rows for 3810
    // differ in blocks per frame because of the level. In the offsets, 36 is nine seek entries, 12
    // the WAV header that flag 0x20 drops, and 8 the two optional fields.
    const Case cases[] = {
        {"3970, flags 0", 3970, 2000, 0x00, 294912, 16, 32 + 12 + 36},
        {"3950", 3950, 1000, 0x00, 294912, 16, 32 + 12 + 36},
        {"3900", 3900, 1000, 0x01, 73728, 8, 32 + 12 + 36},
        {"3810, level 4000", 3810, 4000, 0x08, 73728, 24, 32 + 12 + 36},
        {"3810, level 3000", 3810, 3000, 0x20, 9216, 16, 32 + 36},
        {"3700, level 5000", 3700, 5000, 0x00, 9216, 16, 32 + 12 + 36},
        {"peak level and seek count", 3970, 2000, 0x14, 294912, 16, 32 + 8 + 12 + 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drained d = drain(olderFile(c.version, c.level, c.flags, 9, 9, 9));
        ASSERT_FALSE(d.invalid) << d.log;
        EXPECT_EQ(c.blocksPerFrame, d.blocksPerFrame);
        EXPECT_EQ(c.bitsPerSample, d.bitsPerSample);
        EXPECT_EQ(c.firstFrame, d.firstFrame);
        ASSERT_EQ(9u, d.chunks.size());
        // No seek entry follows the last frame, so its size comes from the end of the file: 16
        // bytes, with the top bit set as the last-frame mark.
        EXPECT_EQ(0x80000010u, be32(d.chunks[8].header.data() + 4)) << "the last frame runs to the end of the file";
    }
    // Flag 0x10 stores a seek count of 8 next to 9 frames. The two numbers must agree, even though
    // the table written has all nine entries.
    Drained mismatch = drain(olderFile(3970, 2000, 0x10, 9, 8, 9));
    EXPECT_TRUE(mismatch.invalid);
    EXPECT_NE(std::string::npos,
              mismatch.log.find("[AST][ERR]APE seek table length error, seekNumber=8, totalFrames=9.\n"));
    // Here the two counts agree, but 0x20000000 entries take 0x80000000 bytes, one more than a
    // signed 32-bit length can express, and the file has a single frame.
    Drained hugeCount = drain(olderFile(3970, 2000, 0x10, 0x20000000, 0x20000000, 1));
    EXPECT_TRUE(hugeCount.invalid) << "a seek table the file cannot hold is not allocated";
}

TEST(ApeAudioDataReaderTest, SplitsFramesIntoReversedChunks)
{
    DescriptorFile f;
    // The second frame starts on a word boundary, since 2500 is a multiple of four. The third
    // starts one byte into a word (3500 + 1) and the fourth three bytes in, so the reversal has to
    // run across frame borders.
    f.frames = {countingBytes(2500, 1, 7), countingBytes(1001, 2, 7), countingBytes(6, 3, 7),
                countingBytes(1000, 4, 7)};
    f.blocksPerFrame = 4608;
    f.finalFrameBlocks = 77;
    // The declared audio length leaves these 32 bytes out, so they must not count toward the size
    // of the last frame.
    f.trailer = countingBytes(32, 9, 7);  // a tag after the frames
    Drained d = drain(f.build());
    ASSERT_FALSE(d.invalid) << d.log;

    // 2500 bytes: header + 1004, 1024, 472. The others fit in one chunk each.
    std::vector<size_t> sizes;
    for (const Chunk& c : d.chunks) {
        sizes.push_back(c.data.size() + c.header.size());
    }
    // A new frame begins a new chunk even when the previous one has room left: 1001, 6 and 1000
    // data bytes plus 20 of header give 1021, 26 and 1020.
    EXPECT_EQ((std::vector<size_t>{1024, 1024, 472, 1021, 26, 1020}), sizes);

    // The stream's last word takes its fourth byte from the tag behind the frames.
    Bytes all;
    for (const Bytes& frame : f.frames) {
        append(all, frame);
    }
    size_t frameBytes = all.size();
    // The frames total 4507 bytes, three past a word boundary. Reversing with the trailer attached
    // completes that last word, and the cut afterwards drops the trailer's remaining bytes from
    // the expectation.
    append(all, f.trailer);
    Bytes expected = reversedWords(all);
    expected.resize(frameBytes);
    EXPECT_EQ(expected, joined(d)) << "the words stay on the grid of the first frame";

    struct Header {
        size_t chunk;
        uint32_t frameSize;
        uint32_t frameBlock;
    };
    // Chunks 1 and 2 continue the first frame, so headers appear at 0, 3, 4 and 5. The last frame
    // has 1000 bytes, 0x3E8, with the top bit set, and carries finalFrameBlocks where the others
    // carry blocksPerFrame.
    const Header headers[] = {{0, 2500, 4608}, {3, 1001, 4608}, {4, 6, 4608}, {5, 0x800003E8u, 77}};
    for (const Header& h : headers) {
        SCOPED_TRACE(h.chunk);
        const Bytes& header = d.chunks[h.chunk].header;
        ASSERT_EQ(20u, header.size());
        EXPECT_EQ(0x41504573u, be32(&header[0]));
        EXPECT_EQ(h.frameSize, be32(&header[4]));
        // Version 3990 and compression level 2000, big-endian here although the file stores them
        // little-endian.
        EXPECT_EQ((Bytes{0x0F, 0x96, 0x07, 0xD0}), Bytes(header.begin() + 8, header.begin() + 12));
        EXPECT_EQ(h.frameBlock, be32(&header[12]));
        EXPECT_EQ((Bytes{16, 0x20, 0xAC, 0x44}), Bytes(header.begin() + 16, header.end()));
    }
    EXPECT_TRUE(d.chunks[1].header.empty());
    EXPECT_TRUE(d.chunks[2].header.empty());
    EXPECT_NE(std::string::npos, d.log.find("[AST][INF]File reached the last audio frame.\n"));
}

TEST(ApeAudioDataReaderTest, BrokenSeekTableEndsTheStream)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> seekTable;  // relative to the first frame; filled up to 3 entries
        size_t chunksBefore;
    };
    // A frame's length is the next entry minus its own. With {0, 100, 50} the first frame gets 100
    // bytes and the second -50. In the third case the difference of 16 looks normal, but the frame
    // starts beyond the file, so the start must be checked as well.
    const Case cases[] = {
        {"entry running backwards", {0, 100, 50}, 1},
        {"entry past the end of the file", {0, 100, 0x7FFFFF00}, 1},
        {"first entry past the end", {0x40000000, 0x40000010, 0x40000020}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptorFile f;
        f.frames = {countingBytes(100, 1, 7), countingBytes(100, 2, 7), countingBytes(100, 3, 7)};
        size_t base = f.firstFrameOffset();
        for (uint32_t entry : c.seekTable) {
            f.seekOverride.push_back(static_cast<uint32_t>(entry + base > 0xFFFFFFFFu ? entry : entry + base));
        }
        Drained d = drain(f.build());
        // Opening the file succeeds; the bad entry comes to light when the frame that uses it is
        // read, so the good frames before it are still delivered.
        ASSERT_FALSE(d.invalid) << d.log;
        EXPECT_EQ(c.chunksBefore, d.chunks.size());
        EXPECT_NE(std::string::npos, d.log.find("[AST][ERR]Invalid frame length.\n")) << d.log;
    }
}

TEST(ApeAudioDataReaderTest, AfterTheLastFrameEveryCallIsEmpty)
{
    DescriptorFile f;
    f.frames = {countingBytes(40, 1, 7)};
    const Bytes ape = f.build();
    testing::internal::CaptureStdout();
    ApeAudioDataReader reader(inMemory(ape));
    ASSERT_FALSE(reader.isInvalid());
    // 20 bytes of header and 40 of data.
    EXPECT_EQ(60, reader.readFrame()->length);
    // Ends the capture begun before the constructor. Only one capture of stdout can run at a time,
    // and the loop needs a fresh one so that it compares the output of a single call.
    drainOutput();
    for (int i = 0; i < 3; ++i) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, reader.readFrame()->length);
        // The comparison covers the whole text, so a repeated read at the end must log this one
        // line and nothing else.
        EXPECT_EQ("[AST][INF]File reached the last audio frame.\n", drainOutput());
    }
}

// A file cut inside a frame delivers that frame's bytes up to the cut, the
// last frame or one before it; the stream ends there.
TEST(ApeAudioDataReaderTest, FileCutInsideAFrame)
{
    struct Case {
        const char* name;
        std::vector<size_t> frameLengths;
        size_t cutFromEnd;
        uint32_t cutFrameSize;  // the cut frame's "frameSize"
    };
    // Both cuts leave 300 of the 600 bytes of the second frame. In the second case 700 bytes go:
    // the third frame's 400 and 300 more. The header still states the full 600, 0x258, because
    // that size comes from the declared layout and not from the bytes found.
    const Case cases[] = {
        {"inside the last frame", {100, 600}, 300, 0x80000258u},
        {"inside the frame before the last", {100, 600, 400}, 700, 0x258u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptorFile f;
        Bytes all;
        for (size_t i = 0; i < c.frameLengths.size(); ++i) {
            f.frames.push_back(countingBytes(c.frameLengths[i], static_cast<uint8_t>(i + 1), 7));
            append(all, f.frames.back());
        }
        Bytes file = f.build();
        file.resize(file.size() - c.cutFromEnd);
        // The expected data gets the same cut. 400 bytes remain, a multiple of four, so no word is
        // left incomplete.
        all.resize(all.size() - c.cutFromEnd);
        Drained d = drain(file);
        ASSERT_FALSE(d.invalid);
        ASSERT_EQ(2u, d.chunks.size()) << d.log;
        EXPECT_EQ(300u, d.chunks[1].data.size());
        EXPECT_EQ(c.cutFrameSize, be32(d.chunks[1].header.data() + 4));
        EXPECT_EQ(reversedWords(all), joined(d));
        EXPECT_NE(std::string::npos, d.log.find("[AST][INF]Reached end of data:300.\n[AST][WRN]File read reached "
                                                "unexpexted flow.\n"))
            << d.log;
        // A cut file must not be reported as a bad seek table, since its entries are in order.
        EXPECT_EQ(std::string::npos, d.log.find("[AST][ERR]Invalid frame length.\n")) << d.log;
    }
}

TEST(ApeAudioDataReaderTest, ChannelCodesAndHeaderBits)
{
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint32_t channelMap;
        Bytes bits;
    };
    // The high half of the first byte holds the channel count and the last two bytes the rate, for
    // example 8000 = 0x1F40. Three channels appear in the frame header as 3, while the channel map
    // has no code for them and stays 0.
    const Case cases[] = {
        {2, 44100, 2, {0x20, 0xAC, 0x44}},
        {1, 8000, 1, {0x10, 0x1F, 0x40}},
        {3, 48000, 0, {0x30, 0xBB, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        DescriptorFile f;
        f.channelNum = c.channels;
        f.sampleRate = c.rate;
        f.frames = {countingBytes(12, 1, 7)};
        Drained d = drain(f.build());
        ASSERT_FALSE(d.invalid);
        EXPECT_EQ(c.channelMap, d.channelMap);
        ASSERT_EQ(1u, d.chunks.size());
        EXPECT_EQ(c.bits, Bytes(d.chunks[0].header.begin() + 17, d.chunks[0].header.end()));
    }
}

}  // namespace
