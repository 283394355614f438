// RealMedia headers over small built files: the chunk walk, the RealAudio
// stream description, the first payload's position, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "readers/RaAudioDataReader.h"

namespace {

// A chunk with a 10-byte header; size 0 means "as built".
Bytes chunk(const char* tag, const Bytes& body, uint32_t size = 0)
{
    Bytes out(tag, tag + 4);
    // The size field counts the 10 header bytes too: a body of 8 gives 18. A nonzero size is
    // written as given, which lets a test announce a length the body does not have.
    putBe(out, size != 0 ? size : 10 + body.size(), 4);
    putBe(out, 0, 2);
    append(out, body);
    return out;
}

// tagNumber is how many chunks the file claims to hold after this one. Nothing ties it to what a
// test really appends, so each caller has to count, or miscount on purpose.
Bytes fileHeader(uint32_t tagNumber)
{
    Bytes body;
    putBe(body, 0, 4);
    putBe(body, tagNumber, 4);
    return chunk(".RMF", body);
}

// The eight leading values are filler; dataOffset follows them, 32 bytes into the body. The chunk
// is 50 bytes long whatever the offset, and rmFile() relies on that.
Bytes prop(uint32_t dataOffset)
{
    Bytes body;
    for (int i = 0; i < 8; ++i) {
        putBe(body, 1000 + i, 4);
    }
    putBe(body, dataOffset, 4);
    putBe(body, 1, 2);
    putBe(body, 3, 2);
    return chunk("PROP", body);
}

// The fixed fields take 2 + 7 * 4 = 30 bytes, which puts the stream name's length byte at body
// offset 30, where RefusedFiles overwrites it. The whole chunk is 155 bytes.
Bytes audioMdpr(uint16_t sampleRate, uint16_t channels, uint32_t avgPacketSize = 20)
{
    Bytes body;
    putBe(body, 0, 2);  // streamNumber
    putBe(body, 8000, 4);
    putBe(body, 8000, 4);
    putBe(body, 1024, 4);
    putBe(body, avgPacketSize, 4);
    putBe(body, 0, 4);
    putBe(body, 0, 4);
    putBe(body, 0, 4);
    const std::string name = "The Audio Stream";
    const std::string mime = "audio/x-pn-realaudio";
    body.push_back(static_cast<uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(static_cast<uint8_t>(mime.size()));
    body.insert(body.end(), mime.begin(), mime.end());
    // 73 is the number of bytes from the ".ra" marker below to the end of the body. Adding or
    // removing a field there means changing this number as well.
    putBe(body, 73, 4);
    body.insert(body.end(), {'.', 'r', 'a', 0xFD});
    putBe(body, 4, 2);  // version
    putBe(body, 0, 2);  // reserved1
    body.insert(body.end(), {'.', 'r', 'a', '4'});
    putBe(body, 0x1B53530, 4);  // audioFileSize
    putBe(body, 4, 2);          // version2
    putBe(body, 0x39, 4);       // headerSize
    putBe(body, 3, 2);          // codecFlavor
    putBe(body, 20, 4);         // codedFrameSize
    putBe(body, 0x51540, 4);    // audioBytes
    putBe(body, 60000, 4);      // bytesPerMinute
    putBe(body, 60000, 4);      // reserved2
    putBe(body, 1, 2);          // subPacketH
    putBe(body, 20, 2);         // frameSize
    putBe(body, 0, 2);          // subPacketSize
    putBe(body, 0, 2);          // reserved3
    putBe(body, sampleRate, 2);
    putBe(body, 0, 2);   // reserved4
    putBe(body, 16, 2);  // sampleSize
    putBe(body, channels, 2);
    body.push_back(4);
    body.insert(body.end(), {'I', 'n', 't', '0'});
    body.push_back(4);
    body.insert(body.end(), {'l', 'p', 'c', 'J'});
    body.insert(body.end(), {0, 0, 0});
    putBe(body, 0, 4);
    return chunk("MDPR", body);
}

// The MIME type is what sets this chunk apart from an audio stream's. Version 0 passes quietly;
// another version is met with a warning, and the file stays valid.
Bytes logicalMdpr(uint16_t version)
{
    // These zeros fill the same 30 bytes that audioMdpr() writes as a stream number and seven
    // four-byte fields.
    Bytes body(30, 0);
    const std::string mime = "logical-fileinfo";
    body.push_back(0);
    body.push_back(static_cast<uint8_t>(mime.size()));
    body.insert(body.end(), mime.begin(), mime.end());
    putBe(body, 20, 4);
    putBe(body, 20, 4);  // signature (size)
    putBe(body, version, 2);
    putBe(body, 1, 2);  // streamCount
    body.resize(body.size() + 6, 0);
    putBe(body, 0, 2);  // ruleCount
    putBe(body, 1, 2);  // propertyCount
    putBe(body, 20, 4);
    putBe(body, 0, 2);
    body.push_back(4);
    body.insert(body.end(), {'n', 'a', 'm', 'e'});
    putBe(body, 2, 4);
    putBe(body, 2, 2);
    body.insert(body.end(), {'x', 0});
    return chunk("MDPR", body);
}

// Each packet has a 12-byte header and 20 bytes of payload, together the 32 written as its length.
// The first payload thus starts 10 + 8 + 12 = 30 bytes into the chunk: chunk header, the two
// counts, packet header.
Bytes dataChunk(uint32_t nextDataHeader = 0, uint32_t packets = 3)
{
    Bytes body;
    putBe(body, packets, 4);
    putBe(body, nextDataHeader, 4);
    for (uint32_t i = 0; i < packets; ++i) {
        putBe(body, 0, 2);
        putBe(body, 32, 2);
        putBe(body, 0, 2);
        putBe(body, i * 20, 4);
        putBe(body, 2, 2);
        body.resize(body.size() + 20, static_cast<uint8_t>(i));
    }
    return chunk("DATA", body);
}

// .RMF, then the chunks, with dataOffset pointing at the DATA chunk.
Bytes rmFile(uint32_t tagNumber, const std::vector<Bytes>& beforeData, const Bytes& data = dataChunk(),
             uint16_t rate = 44100, uint16_t channels = 2)
{
    Bytes head = fileHeader(tagNumber);
    // PROP comes before the chunks whose sizes decide its offset, so the sizes are added up first,
    // using chunks built only to be measured. With nothing in beforeData the offset is 18 + 50 +
    // 155 = 223.
    size_t offset = head.size() + prop(0).size() + audioMdpr(rate, channels).size();
    for (const Bytes& more : beforeData) {
        offset += more.size();
    }
    append(head, prop(static_cast<uint32_t>(offset)));
    append(head, audioMdpr(rate, channels));
    for (const Bytes& more : beforeData) {
        append(head, more);
    }
    append(head, data);
    return head;
}

// firstFrameLength starts at -1 so that "no frame was asked for" differs from the 0 of an empty
// frame.
struct ReaderRun {
    bool invalid = true;
    std::string log;
    int32_t sampleFrequency = 0;
    uint32_t channelMap = 0;
    int32_t dataPos = 0;
    int32_t firstFrameLength = -1;
    int32_t avgPacketSize = 0;
};

// The capture opens before the reader is built because the header walk prints during construction.
// The fields are read even from a refused file, but a frame is requested only from a valid one.
ReaderRun construct(const Bytes& bytes)
{
    ReaderRun run;
    testing::internal::CaptureStdout();
    {
        RaAudioDataReader reader(inMemory(bytes));
        run.invalid = reader.isInvalid();
        run.sampleFrequency = reader.getFormat()->sampleFrequency;
        run.channelMap = reader.getFormat()->channelMap;
        run.dataPos = reader.getDataPos();
        run.avgPacketSize = reader.getAvgPacketSize();
        if (!run.invalid) {
            run.firstFrameLength = reader.readFrame()->length;
        }
    }
    run.log = testing::internal::GetCapturedStdout();
    return run;
}

TEST(RaAudioDataReader, HeaderWalkFindsTheStreamAndTheFirstPayload)
{
    // dataOffset 400: the first payload is taken to start 30 bytes later,
    // wherever the walk met the DATA chunk.
    Bytes file = fileHeader(3);
    append(file, prop(400));
    append(file, audioMdpr(44100, 2));
    append(file, dataChunk());
    // The chunks end at byte 337, so the padding puts position 430 inside the file.
    file.resize(500, 0);
    ReaderRun run = construct(file);
    ASSERT_FALSE(run.invalid) << run.log;
    EXPECT_EQ(44100, run.sampleFrequency);
    EXPECT_EQ(2u, run.channelMap);
    // This is 400 + 30. The DATA chunk really starts at byte 223, so a position taken from the
    // walk would have been 253.
    EXPECT_EQ(430, run.dataPos);
    EXPECT_EQ(20, run.avgPacketSize);
    EXPECT_EQ(0, run.firstFrameLength);
    EXPECT_NE(std::string::npos, run.log.find("[AST][INF]dataPos=430\n")) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("[AST][INF]channelMap=2(1-Mono/2-Stereo)\n"));
}

TEST(RaAudioDataReader, WalkVariantsThatStayValid)
{
    struct Case {
        const char* name;
        Bytes file;
        const char* line;  // expected in the log, or null
        uint32_t channelMap;
    };
    // To match, the count must be 3, for PROP, MDPR and DATA, plus one for each extra chunk. A
    // line marked ERR does not by itself refuse the file: the unknown tag is logged and passed
    // over.
    const Case cases[] = {
        // Writers that count the file header too announce one chunk more
        // than follow it; the walk ends with the DATA chunk.
        {"count includes the file header", rmFile(5, {chunk("CONT", Bytes(8, 0))}), nullptr, 2},
        {"CONT and INDX are stepped over", rmFile(4, {chunk("CONT", Bytes(8, 0)), chunk("INDX", Bytes(10, 0))}),
         nullptr, 2},
        {"another tag is reported and skipped", rmFile(4, {chunk("ABCD", Bytes(3, 0))}),
         "[AST][ERR]Unexpected tag:0x0841424344.\n", 2},
        {"second data header announced", rmFile(3, {}, dataChunk(1234)),
         "[AST][WRN]Multiple data packet is unsupported so far.\n", 2},
        {"six channels", rmFile(3, {}, dataChunk(), 48000, 6), nullptr, 0},
        {"mono", rmFile(3, {}, dataChunk(), 8000, 1), nullptr, 1},
        {"logical-fileinfo stream", rmFile(4, {logicalMdpr(0)}), nullptr, 2},
        {"logical-fileinfo of another version", rmFile(4, {logicalMdpr(1)}),
         "[AST][WRN]Unsupported specific data logic version:1.\n", 2},
    };
    for (const Case& c : cases) {
        ReaderRun run = construct(c.file);
        EXPECT_FALSE(run.invalid) << c.name << "\n" << run.log;
        // One and two channels appear unchanged in the map, while six give 0.
        EXPECT_EQ(c.channelMap, run.channelMap) << c.name;
        EXPECT_EQ(0, run.firstFrameLength) << c.name;
        if (c.line != nullptr) {
            EXPECT_NE(std::string::npos, run.log.find(c.line)) << c.name << "\n" << run.log;
        }
    }
}

TEST(RaAudioDataReader, RefusedFiles)
{
    Bytes bare = {'.', 'r', 'a', 0xFD, 0, 4, 0, 0};
    Bytes other = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes shortHeader = chunk(".RMF", {}, 10);
    // Five chunks are announced and two follow, so the walk looks for a third header at the very
    // end of the file and finds 0 bytes.
    Bytes missingChunks = fileHeader(5);
    append(missingChunks, prop(0));
    append(missingChunks, audioMdpr(44100, 2));
    // A size of 10 is the chunk header alone, and the walk refuses a chunk with no body.
    Bytes tinyChunk = fileHeader(2);
    append(tinyChunk, chunk("PROP", {}, 10));
    Bytes hugeChunk = fileHeader(2);
    append(hugeChunk, chunk("CONT", Bytes(20, 0), 0x7FFFFFF0u));
    Bytes shortProp = fileHeader(2);
    append(shortProp, chunk("PROP", Bytes(12, 0)));
    Bytes badName = audioMdpr(44100, 2);
    // A 250-byte name starting at offset 41 would end at 291, well past the chunk's 155 bytes.
    badName[10 + 30] = 250;  // stream name longer than the chunk
    Bytes badNameFile = fileHeader(2);
    append(badNameFile, badName);
    Bytes cutAudio = audioMdpr(44100, 2);
    cutAudio.resize(cutAudio.size() - 10);
    // The size field, high byte first, is lowered from 155 to 145 to match the cut. Otherwise this
    // would be another chunk longer than the file, like hugeChunk, and not one too short for its
    // fields.
    cutAudio[7] = static_cast<uint8_t>(cutAudio.size());
    cutAudio[6] = static_cast<uint8_t>(cutAudio.size() >> 8);
    Bytes cutAudioFile = fileHeader(2);
    append(cutAudioFile, cutAudio);

    struct Case {
        const char* name;
        Bytes file;
        const char* line;
    };
    const Case cases[] = {
        {"bare RealAudio", bare, "[AST][WRN]RA old version is unsupported so far.\n"},
        {"other marker", other, "[AST][ERR]RA file marker error(marker=52494646).\n"},
        {"empty file", {}, "[AST][INF]Reached end of data:0.\n"},
        {"file header of 10 bytes", shortHeader, "[AST][ERR]Header length error:10.\n"},
        {"more chunks counted than the file holds", missingChunks, "[AST][INF]Reached end of data:0.\n"},
        {"chunk of 10 bytes", tinyChunk, "[AST][ERR]Invalid tag length:10.\n"},
        {"chunk longer than the file", hugeChunk, "[AST][INF]Reached end of data:20.\n"},
        {"PROP too short for its fields", shortProp, "[AST][ERR]Chunk too short for its fields:22.\n"},
        {"stream name past the chunk", badNameFile, "[AST][ERR]Chunk too short for its fields:"},
        {"RealAudio description cut short", cutAudioFile, "[AST][ERR]Chunk too short for its fields:"},
    };
    for (const Case& c : cases) {
        ReaderRun run = construct(c.file);
        EXPECT_TRUE(run.invalid) << c.name;
        // Finding the line anywhere in the log is enough, since the walk may print other lines
        // first. The last two cases leave out the length that ends their message.
        EXPECT_NE(std::string::npos, run.log.find(c.line)) << c.name << "\n" << run.log;
    }
}

}  // namespace
