// WMA in ASF over small built files: the header walk and the audio stream
// record, the data packet layouts (error correction, single and multiple
// payloads, padding) with the 8-byte frame header, and the refusal of
// header objects whose sizes do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "access/AsfGuids.h"
#include "readers/WmaAudioDataReader.h"

namespace {

// Column 0 of a table row holds the row's number, so the 16 GUID bytes are columns 1 to 16, and
// the end pointer is column 17.
void putGuid(Bytes& out, int row)
{
    out.insert(out.end(), &kAsfGuidTable[row][1], &kAsfGuidTable[row][17]);
}

// Row numbers in kAsfGuidTable, for use with putGuid. If the table were reordered the builders
// would write wrong objects; the AsfGuidTable test below ties rows 0, 1, 7 and 35 to fixed bytes.
enum {
    kHeader = 0,
    kData = 1,
    kFileProperties = 6,
    kStreamProperties = 7,
    kAudioMedia = 35,
    kVideoMedia = 36,
    kAudioSpread = 45
};

// The defaults are a stream the reader accepts; codec id 0x0160 instead of 0x0161 is refused. In
// packets with a single payload, blockAlignment is also the number of data bytes per frame, so
// payloads must be built to match it.
struct AudioRecord {
    uint16_t codecId = 0x0161;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint32_t avgBytesPerSecond = 16000;
    uint16_t blockAlignment = 743;
    uint16_t bitsPerSample = 16;
    uint32_t samplesPerBlock = 2048;
    uint16_t encodeOptions = 1;
};

// A stream properties object; cut drops bytes from its end (its size says so).
Bytes streamProperties(const AudioRecord& record, int streamType = kAudioMedia, size_t cut = 0)
{
    Bytes body;
    putGuid(body, streamType);
    putGuid(body, kAudioSpread);
    putLe(body, 0, 8);   // timeOffset
    // 18 bytes of WAVEFORMATEX and the 10 extra bytes its last field announces. The value stays 28
    // when cut shortens the object, which is how a test makes the record run past its object.
    putLe(body, 28, 4);  // typeSpecificDataLength
    putLe(body, 0, 4);   // errorCorrectionDataLength
    putLe(body, 1, 2);   // flags: stream 1
    putLe(body, 0, 4);   // reserved
    putLe(body, record.codecId, 2);
    putLe(body, record.channels, 2);
    putLe(body, record.rate, 4);
    putLe(body, record.avgBytesPerSecond, 4);
    putLe(body, record.blockAlignment, 2);
    putLe(body, record.bitsPerSample, 2);
    // The size of what follows the basic record: 4 + 2 + 4 bytes.
    putLe(body, 10, 2);
    putLe(body, record.samplesPerBlock, 4);
    putLe(body, record.encodeOptions, 2);
    putLe(body, 0, 4);
    // Cutting comes before the size is written, so the object itself stays consistent. The body is
    // 82 bytes, 54 of them fixed: cut 4 loses the end of the extra words, cut 20 leaves 8 of the
    // 18 WAVEFORMATEX bytes, and cut 40 reaches into the fixed part.
    body.resize(body.size() - cut);
    Bytes object;
    putGuid(object, kStreamProperties);
    putLe(object, 24 + body.size(), 8);
    object.insert(object.end(), body.begin(), body.end());
    return object;
}

// Any other header sub-object: a file properties object whose size field
// says size; it holds actual bytes (by default as many as it says, at least 24).
Bytes otherObject(size_t size, size_t actual = 0)
{
    Bytes object;
    putGuid(object, kFileProperties);
    putLe(object, size, 8);
    size_t length = actual != 0 ? actual : size;
    // At least the GUID and the size field are always kept. otherObject(0) is thus 24 bytes that
    // claim to be 0, and otherObject(5000, 40) is 40 bytes that claim to be 5000.
    object.resize(length < 24 ? 24 : length, 0);
    return object;
}

// The header object around the sub-objects; length and count 0 mean "as built".
Bytes headerObject(const std::vector<Bytes>& objects, uint64_t length = 0, uint32_t count = 0)
{
    Bytes body;
    for (const Bytes& object : objects) {
        body.insert(body.end(), object.begin(), object.end());
    }
    Bytes header;
    putGuid(header, kHeader);
    // The 30 bytes are the GUID (16), this length (8), the count (4) and the two bytes after it. A
    // length or count passed in is written as it is, even if it contradicts the objects.
    putLe(header, length != 0 ? length : 30 + body.size(), 8);
    putLe(header, count != 0 ? count : objects.size(), 4);
    header.push_back(0x01);
    header.push_back(0x02);
    header.insert(header.end(), body.begin(), body.end());
    return header;
}

// The result is 50 bytes long: 16 + 8 + 16 + 8 + 2. Its object size is left at 0, and the packet
// count is written as given, so it may promise more packets than the file holds.
Bytes dataObjectHeader(uint32_t packets)
{
    Bytes header;
    putGuid(header, kData);
    putLe(header, 0, 8);
    header.resize(header.size() + 16, 0xEE);  // file id
    putLe(header, packets, 8);
    header.push_back(0x01);
    header.push_back(0x01);
    return header;
}

// One payload as packetBytes writes it. In a packet with a single payload lengthField is not
// written, and the tests set it to 0 there.
struct Payload {
    uint8_t mediaObjectNumber;
    uint8_t replicatedDataLength;
    Bytes data;
    int16_t lengthField;  // the multiple-payload length field as written
};

// Describes a packet by its raw flags; packetBytes derives from them which fields exist and how
// wide they are. The defaults give one payload, a 2-byte padding length and no packet length
// field.
struct Packet {
    bool errorCorrection = true;
    uint8_t lengthTypeFlags = 0x10;  // padding length as 2 bytes, single payload
    uint8_t payloadFlags = 0;        // multiple payloads only
    uint32_t packetLength = 0;       // written when the flags ask for it
    // Above 64 the field still states this value but only 32 bytes of padding are written, so a
    // test can claim a huge padding without allocating it.
    uint32_t padding = 0;
    std::vector<Payload> payloads;
};

// Turns a two-bit length type into a field width in bytes; type 3 means 4 bytes, not 3. The mask
// drops the higher flag bits, so callers only have to shift.
uint8_t widthOf(uint32_t type)
{
    static const uint8_t widths[4] = {0, 1, 2, 4};
    return widths[type & 3];
}

Bytes packetBytes(const Packet& packet)
{
    Bytes out;
    if (packet.errorCorrection) {
        out.insert(out.end(), {0x82, 0x00, 0x00});
    }
    out.push_back(packet.lengthTypeFlags);
    out.push_back(0x5D);
    // Two length types share the flags byte: 0x10 >> 3 is 2, a 2-byte padding length, and 0x18 >>
    // 3 is 3, a 4-byte one. A type of 0 has width 0, so putLe writes nothing and the field is
    // absent.
    putLe(out, packet.packetLength, widthOf(packet.lengthTypeFlags >> 5));
    putLe(out, packet.padding, widthOf(packet.lengthTypeFlags >> 3));
    putLe(out, 1234, 4);  // sendTime
    putLe(out, 46, 2);    // duration
    // Bit 0 decides two things: whether the payload flags byte is there, and whether each payload
    // carries its own length.
    const bool multiple = (packet.lengthTypeFlags & 1) != 0;
    if (multiple) {
        out.push_back(packet.payloadFlags);
    }
    for (const Payload& payload : packet.payloads) {
        out.push_back(0x81);
        out.push_back(payload.mediaObjectNumber);
        putLe(out, 0, 4);
        out.push_back(payload.replicatedDataLength);
        // Only the length of this filler shows up in the expected frames, so a 0xAB in a frame
        // means that the replicated data was not skipped.
        out.resize(out.size() + payload.replicatedDataLength, 0xAB);
        if (multiple) {
            putLe(out, static_cast<uint16_t>(payload.lengthField), 2);
        }
        out.insert(out.end(), payload.data.begin(), payload.data.end());
    }
    // Padding up to the reader's 20-byte look-ahead at the end of the file.
    out.resize(out.size() + (packet.padding > 64 ? 32 : packet.padding), 0x00);
    return out;
}

// Puts the parts in file order: the header object, the data object header and the packets. The
// unrelated 104-byte object comes first, so the header walk has to step over it to reach the audio
// stream.
Bytes asfFile(const AudioRecord& record, const std::vector<Packet>& packets)
{
    Bytes file = headerObject({otherObject(104), streamProperties(record)});
    Bytes data = dataObjectHeader(static_cast<uint32_t>(packets.size()));
    file.insert(file.end(), data.begin(), data.end());
    for (const Packet& packet : packets) {
        Bytes bytes = packetBytes(packet);
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    return file;
}

struct ReaderRun {
    std::vector<Bytes> frames;
    std::string log;
};

// Construction and up to limit frames, with everything the reader printed.
ReaderRun readAll(const Bytes& bytes, bool* invalid = nullptr, int limit = 64)
{
    ReaderRun run;
    // Capturing starts before the reader exists because its constructor already prints while it
    // parses the header.
    testing::internal::CaptureStdout();
    {
        // The inner block destroys the reader before the capture ends, so anything printed on
        // destruction is in the log as well.
        WmaAudioDataReader reader(inMemory(bytes));
        if (invalid != nullptr) {
            *invalid = reader.isInvalid();
        }
        if (!reader.isInvalid()) {
            // The limit stops a reader that never returns an empty frame, such as one that parses
            // the same packet again and again.
            run.frames = readFrames(reader, static_cast<size_t>(limit));
        }
    }
    run.log = testing::internal::GetCapturedStdout();
    return run;
}

// The frame the reader must build: four sync bytes, the two payload values, the data length with
// its high byte first, then the data. 743 is 0x02E7, so its length bytes are 02 E7 and the frame
// is 751 bytes long.
Bytes frameOf(uint8_t mediaObjectNumber, uint8_t replicatedDataLength, const Bytes& data)
{
    Bytes frame = {0x55,
                   0x55,
                   0xAA,
                   0xAA,
                   mediaObjectNumber,
                   replicatedDataLength,
                   static_cast<uint8_t>(data.size() >> 8),
                   static_cast<uint8_t>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

TEST(AsfGuidTable, RowsAreNumberedDistinctAndHoldTheKnownObjects)
{
    const uint8_t header[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    const uint8_t streamProperties[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                          0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const uint8_t audioMedia[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                    0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    EXPECT_EQ(0, memcmp(&kAsfGuidTable[0][1], header, 16));
    EXPECT_EQ(0, memcmp(&kAsfGuidTable[7][1], streamProperties, 16));
    EXPECT_EQ(0, memcmp(&kAsfGuidTable[35][1], audioMedia, 16));
    // The data object differs from the header object in its first byte only.
    EXPECT_EQ(0x36, kAsfGuidTable[1][1]);
    EXPECT_EQ(0, memcmp(&kAsfGuidTable[1][2], header + 1, 15));

    std::set<std::string> seen;
    // Each row must carry its own index in column 0, and its GUID must not have occurred in an
    // earlier row.
    for (int row = 0; row < kAsfGuidRows; ++row) {
        EXPECT_EQ(row, kAsfGuidTable[row][0]);
        std::string guid(reinterpret_cast<const char*>(&kAsfGuidTable[row][1]), 16);
        if (row == 33) {
            // The compatibility object is listed with the header object's GUID.
            EXPECT_EQ(0, memcmp(&kAsfGuidTable[33][1], header, 16));
            // Row 33 repeats row 0 on purpose, so it skips the check for duplicates, which it
            // would fail.
            continue;
        }
        EXPECT_TRUE(seen.insert(guid).second) << "row " << row << " repeats an earlier GUID";
    }
    // This GUID is in rows 0 and 33; the match must give the first of them.
    const uint8_t* position = header;
    EXPECT_EQ(0, matchGuid(position, "objectId"));
}

TEST(WmaAudioDataReader, SinglePayloadPacketsSkipTheirPadding)
{
    AudioRecord record;
    Packet first;
    first.padding = 5;
    first.payloads = {{3, 8, countingBytes(743, 1, 7), 0}};
    // The copy keeps the 5 bytes of padding. Without the error correction bytes and the replicated
    // data, the second payload starts at a different offset in its packet, so fixed offsets in the
    // reader would fail here.
    Packet second = first;
    second.errorCorrection = false;
    second.payloads = {{4, 0, countingBytes(743, 9, 7), 0}};

    const Bytes file = asfFile(record, {first, second});
    testing::internal::CaptureStdout();
    WmaAudioDataReader reader(inMemory(file));
    ASSERT_FALSE(reader.isInvalid());
    const AudioDataFormat* format = reader.getFormat();
    EXPECT_EQ(44100, format->sampleFrequency);
    EXPECT_EQ(2u, format->channelMap);
    EXPECT_EQ(16, format->wma.bitsPerSample);
    EXPECT_EQ(743, format->wma.blockAlignment);
    EXPECT_EQ(16000u, format->wma.avgBytesPerSecond);
    EXPECT_EQ(2048u, format->wma.samplesPerBlock);
    EXPECT_EQ(1, format->wma.encodeOptions);

    // Each frame is checked before the next readFrame, because the test holds only a pointer to
    // what the reader returned.
    AudioFrame* frame = reader.readFrame();
    ASSERT_EQ(751, frame->length);
    // The header is spelled out once in full, so that the check does not rest on frameOf alone.
    const Bytes expectedHeader = {0x55, 0x55, 0xAA, 0xAA, 0x03, 0x08, 0x02, 0xE7};
    EXPECT_EQ(expectedHeader, Bytes(frame->data, frame->data + 8));
    EXPECT_EQ(frameOf(3, 8, countingBytes(743, 1, 7)), Bytes(frame->data, frame->data + frame->length));
    frame = reader.readFrame();
    ASSERT_EQ(751, frame->length);
    EXPECT_EQ(frameOf(4, 0, countingBytes(743, 9, 7)), Bytes(frame->data, frame->data + frame->length));
    // Two reads after the last packet: the end must be stable and not start another parse.
    EXPECT_EQ(0, reader.readFrame()->length);
    EXPECT_EQ(0, reader.readFrame()->length);
    std::string log = testing::internal::GetCapturedStdout();
    // A parse that missed the padding would read the second packet 5 bytes too early and take
    // padding for its flags.
    EXPECT_EQ(std::string::npos, log.find("illegal")) << log;
    EXPECT_NE(std::string::npos, log.find("[AST][WRN]No more frame to read.\n")) << log;
}

TEST(WmaAudioDataReader, MultiplePayloadPacketsDeliverEveryPayloadBeforeTheEnd)
{
    AudioRecord record;
    record.blockAlignment = 100;
    Packet first;
    first.lengthTypeFlags = 0x11;  // padding as 2 bytes, multiple payloads
    // The low bits count the payloads and the top two give the type of their length field: 0x80 |
    // 3 means three payloads, each with a 2-byte length.
    first.payloadFlags = 0x80 | 3;
    first.padding = 7;
    first.payloads = {{1, 8, countingBytes(100, 1, 7), 100},
                      {2, 8, countingBytes(100, 2, 7), 100},
                      {3, 0, countingBytes(100, 3, 7), 100}};
    // The packet count is used up once this packet has been opened, yet both of its payloads must
    // still be delivered.
    Packet last = first;
    last.payloadFlags = 0x80 | 2;
    last.payloads = {{4, 8, countingBytes(100, 4, 7), 100}, {5, 8, countingBytes(100, 5, 7), 100}};

    ReaderRun run = readAll(asfFile(record, {first, last}));
    ASSERT_EQ(5u, run.frames.size()) << run.log;
    for (size_t i = 0; i < run.frames.size(); ++i) {
        const uint8_t number = static_cast<uint8_t>(i + 1);
        // The third payload is the one without replicated data, so its frame has 0 in that header
        // byte.
        EXPECT_EQ(frameOf(number, i == 2 ? 0 : 8, countingBytes(100, number, 7)), run.frames[i]) << "frame " << i;
    }
    EXPECT_NE(std::string::npos, run.log.find("[AST][WRN]No more frame to read.\n"));
}

TEST(WmaAudioDataReader, PayloadLengthOverridesTheBlockWhenThePacketHasALength)
{
    AudioRecord record;  // block 743
    Packet packet;
    packet.errorCorrection = false;
    packet.lengthTypeFlags = 0x20 | 0x10 | 0x01;  // packet length 1 byte, padding 2 bytes, multiple
    // The stated 200 is less than the 500-byte payload. The payload's own length must win, over
    // both this value and the block of 743, and give a frame of 8 + 500 = 508 bytes.
    packet.packetLength = 200;
    packet.payloadFlags = 0x80 | 1;
    packet.payloads = {{6, 0, countingBytes(500, 3, 7), 500}};
    ReaderRun run = readAll(asfFile(record, {packet}));
    ASSERT_EQ(1u, run.frames.size()) << run.log;
    EXPECT_EQ(508u, run.frames[0].size());
    EXPECT_EQ(frameOf(6, 0, countingBytes(500, 3, 7)), run.frames[0]);
    EXPECT_NE(std::string::npos,
              run.log.find("[AST][WRN]Frame length conflict, force blockAlignment(743) to payloadLength(500)\n"));
    // The packet length type is not 0, which the parse warns about but accepts.
    EXPECT_NE(std::string::npos, run.log.find("[AST][WRN]ASF Payload Parsing Info field is illegal.\n"));
}

TEST(WmaAudioDataReader, PacketsThatEndTheRun)
{
    struct Case {
        const char* name;
        Packet packet;
        const char* line;
    };
    Packet compressed;
    // A replicated data length of 1 marks a compressed payload, which the reader reports and does
    // not deliver.
    compressed.payloads = {{1, 1, countingBytes(743, 1, 7), 0}};
    Packet noPayloads;
    // The next two packets list no payloads, so they end right after their flags byte. 0x80 means
    // zero payloads with a 2-byte length, and 0x02 means two payloads with no length field; the
    // reader must stop at either.
    noPayloads.lengthTypeFlags = 0x11;
    noPayloads.payloadFlags = 0x80;
    Packet noLengthType;
    noLengthType.lengthTypeFlags = 0x11;
    noLengthType.payloadFlags = 0x02;
    const Case cases[] = {
        {"compressed payload", compressed, "[AST][WRN]Not supported so far for compressed payload(s).\n"},
        {"no payloads", noPayloads, "[AST][ERR]Invalid multiple payload, numberOfPayloads=0, payloadLengthType=2\n"},
        {"no length type", noLengthType,
         "[AST][ERR]Invalid multiple payload, numberOfPayloads=2, payloadLengthType=0\n"},
    };
    for (const Case& c : cases) {
        Bytes file = asfFile(AudioRecord{}, {c.packet});
        file.resize(file.size() + 800, 0);  // room for what a wrong parse would read
        ReaderRun run = readAll(file);
        EXPECT_TRUE(run.frames.empty()) << c.name;
        EXPECT_NE(std::string::npos, run.log.find(c.line)) << c.name << "\n" << run.log;
    }
}

TEST(WmaAudioDataReader, PaddingLengthBeyondTheFileEndsTheRunCleanly)
{
    Packet packet;
    packet.lengthTypeFlags = 0x18;  // padding length as 4 bytes
    // Read as a signed number this is -16. A reader that added it to its position that way would
    // go back into the packet and could deliver the same data again.
    packet.padding = 0xFFFFFFF0u;   // negative as a 32-bit step
    packet.payloads = {{1, 0, countingBytes(743, 1, 7), 0}};
    Packet again = packet;
    Bytes file = asfFile(AudioRecord{}, {packet, again, again, again});
    // Three of the four packets are cut off again while the count stays 4, so only the missing
    // bytes can end the run, not the count.
    file.resize(file.size() - 3 * packetBytes(again).size());  // the header promises four packets
    ReaderRun run = readAll(file);
    // The first payload is complete and is delivered; the padding then leads past the end, and the
    // next read gets 0 bytes.
    ASSERT_EQ(1u, run.frames.size()) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("[AST][INF]Reached end of data:0.\n")) << run.log;
}

TEST(WmaAudioDataReader, LaterAudioStreamReplacesTheEarlierOne)
{
    AudioRecord mono;
    mono.channels = 1;
    mono.rate = 22050;
    mono.blockAlignment = 371;
    mono.avgBytesPerSecond = 8000;
    AudioRecord stereo;
    // An unrelated object stands between the two streams, so the walk has to go on after the first
    // audio stream it finds.
    Bytes file = headerObject({streamProperties(mono), otherObject(40), streamProperties(stereo)});
    // No packets are needed, since only the format is checked.
    Bytes data = dataObjectHeader(0);
    file.insert(file.end(), data.begin(), data.end());
    testing::internal::CaptureStdout();
    WmaAudioDataReader reader(inMemory(file));
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(reader.isInvalid()) << log;
    EXPECT_EQ(44100, reader.getFormat()->sampleFrequency);
    EXPECT_EQ(2u, reader.getFormat()->channelMap);
    EXPECT_EQ(743, reader.getFormat()->wma.blockAlignment);
    // The header object is everything before the 50 bytes of the data object header, so its length
    // is the file size less 50.
    EXPECT_NE(std::string::npos,
              log.find("[AST][INF]ASF top-level header object length:" + std::to_string(file.size() - 50) + "\n"));
}

TEST(WmaAudioDataReader, RefusedFiles)
{
    AudioRecord wma1;
    wma1.codecId = 0x0160;
    AudioRecord wma2;
    const Bytes data = dataObjectHeader(1);
    // Adds a data object for one packet and 100 zero bytes, so that the header is the only reason
    // to refuse the file.
    auto withData = [&](Bytes header) {
        header.insert(header.end(), data.begin(), data.end());
        header.resize(header.size() + 100, 0);
        return header;
    };
    Bytes notHeader = withData(headerObject({streamProperties(wma2)}));
    notHeader[0] ^= 0xFF;
    Bytes noDataObject = headerObject({streamProperties(wma2)});
    // 60 bytes are enough for the 50 of a data object header, so the refusal comes from the wrong
    // GUID and not from the end of the file.
    noDataObject.resize(noDataObject.size() + 60, 0x11);
    const Bytes audio = streamProperties(wma2);
    const size_t audioSize = audio.size();

    struct Case {
        const char* name;
        Bytes file;
        std::string line;
    };
    // A file with only a video stream leaves the codec id at 0, which is refused like a wrong one.
    // The 64-bit length has the true length in its low 32 bits, so it catches a reader that cuts
    // the value short. An object of size 0 would never move the walk forward. A line without a
    // newline is only the start of what is printed.
    const Case cases[] = {
        {"format tag 0x0160", withData(headerObject({streamProperties(wma1)})),
         "[AST][ERR]Unsupported WMA codec id:352\n"},
        {"video stream only", withData(headerObject({streamProperties(wma2, kVideoMedia)})),
         "[AST][ERR]Unsupported WMA codec id:0\n"},
        {"first object not the header", notHeader, "[AST][ERR]ASF top-level header object id error:62\n"},
        {"no data object", noDataObject, "[AST][ERR]ASF top-level data object id error:62\n"},
        {"empty file", Bytes{}, "[AST][INF]Reached end of data:0.\n"},
        // Sizes that do not fit: each gets an error line, nothing is read or allocated by them.
        {"header longer than the file", withData(headerObject({audio}, 0x7FFFFFF0u)),
         "[AST][ERR]ASF header object length error:2147483632"},
        {"header of 64-bit length", withData(headerObject({audio}, 0x100000000ull + 30 + audioSize)),
         "[AST][ERR]ASF header object length error:"},
        {"header shorter than 30 bytes", withData(headerObject({audio}, 20)),
         "[AST][ERR]ASF header object length error:20"},
        {"more sub-objects than the header holds", withData(headerObject({audio}, 0, 2)),
         "[AST][ERR]ASF header sub-object 1 of 2 lies outside the header object.\n"},
        {"sub-object of size 0", withData(headerObject({otherObject(0), audio})),
         "[AST][ERR]ASF header sub-object size error:0"},
        {"sub-object past the header", withData(headerObject({audio, otherObject(5000, 40)})),
         "[AST][ERR]ASF header sub-object size error:5000"},
        {"audio record cut inside WAVEFORMATEX", withData(headerObject({streamProperties(wma2, kAudioMedia, 20)})),
         "[AST][ERR]ASF audio stream record outside its object:"},
        {"audio record cut inside the WMA words", withData(headerObject({streamProperties(wma2, kAudioMedia, 4)})),
         "[AST][ERR]ASF audio stream record outside its object:"},
        {"stream properties shorter than its fixed part",
         withData(headerObject({streamProperties(wma2, kAudioMedia, 40)})),
         "[AST][ERR]ASF stream properties object too short:"},
    };
    for (const Case& c : cases) {
        bool invalid = false;
        ReaderRun run = readAll(c.file, &invalid);
        EXPECT_TRUE(invalid) << c.name;
        EXPECT_NE(std::string::npos, run.log.find(c.line)) << c.name << "\n" << run.log;
    }
}

TEST(WmaAudioDataReader, MissingFileIsInvalid)
{
    testing::internal::CaptureStdout();
    WmaAudioDataReader reader("/nonexistent/dir/x.wma");
    // The text is dropped because only the state of the reader matters here, but the capture must
    // be ended: GoogleTest allows one at a time, and the next test that starts one would abort.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reader.isInvalid());
}

}  // namespace
