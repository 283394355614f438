// Ogg pages built byte by byte: packet re-assembly across lacing values and
// pages, the "vbsI" frame header, packets too long for it, and the page
// faults that end a stream; and the stream's end found in encoders' files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "access/Crc.h"
#include "readers/OggAudioDataReader.h"

namespace {

// One page: the 27-byte header, the lacing values and the body.
Bytes page(const Bytes& lacing, const Bytes& body, uint32_t sequence = 0)
{
    // Bytes 4 and 5, the version and the header type, are both 0, so a page built here carries
    // neither the continued-packet flag 0x01 nor the end-of-stream flag 0x04. Joining packets
    // across such pages therefore rests on the lacing values alone.
    Bytes p = {'O', 'g', 'g', 'S', 0, 0};
    for (int i = 0; i < 8; ++i) {
        p.push_back(static_cast<uint8_t>(0x10 + i));  // granule position
    }
    putLe(p, 0x1234, 4);    // streamSerialNumber
    putLe(p, sequence, 4);  // pageSequenceNumber
    // The checksum is left at 0 and not computed. Packets are read from such pages all the same,
    // but finding the stream's end takes a matching checksum, which reseal() writes.
    putLe(p, 0, 4);         // crc32
    // The count is a single byte, so callers must pass at most 255 lacing values; packetPages()
    // splits longer tables.
    p.push_back(static_cast<uint8_t>(lacing.size()));
    append(p, lacing);
    append(p, body);
    return p;
}

// Lacing values of one whole packet of n bytes (ends below 255).
Bytes lacingFor(size_t n)
{
    // The closing value is written even when it is 0, because only a value below 255 ends a
    // packet: 300 gives 255, 45; 510 gives 255, 255, 0; and 0 gives a single 0.
    Bytes lacing(n / 255, 255);
    lacing.push_back(static_cast<uint8_t>(n % 255));
    return lacing;
}

// The pages of one packet of n bytes, at most 255 lacing values per page.
Bytes packetPages(const Bytes& packet)
{
    Bytes lacing = lacingFor(packet.size());
    Bytes out;
    size_t used = 0;
    size_t offset = 0;
    // 200000 bytes need 784 values of 255 and a closing 80, so the 785 values go out on pages of
    // 255, 255, 255 and 20. used counts lacing values and offset counts body bytes; they advance
    // separately because the closing value covers fewer than 255 bytes.
    while (used < lacing.size()) {
        size_t count = lacing.size() - used < 255 ? lacing.size() - used : 255;
        Bytes part(lacing.begin() + static_cast<long>(used), lacing.begin() + static_cast<long>(used + count));
        size_t bytes = 0;
        for (uint8_t v : part) {
            bytes += v;
        }
        append(out, page(part, Bytes(packet.begin() + static_cast<long>(offset),
                                     packet.begin() + static_cast<long>(offset + bytes))));
        used += count;
        offset += bytes;
    }
    return out;
}

// The search resumes one character after each hit, so overlapping matches count too. Tests use it
// where a log line must appear exactly once, which a plain find() could not show.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// A frame taken apart: after "vbsI" come packetSize and riscCnt, each 16 bits with the high byte
// first. packetSize includes the 8 header bytes, so a 10-byte packet gives 18, while packet holds
// only what follows the header.
struct Frame {
    uint16_t packetSize;
    uint16_t riscCnt;
    Bytes packet;
};

// Reads every frame (up to a limit) and the log printed meanwhile.
struct Drained {
    bool invalid = true;
    std::vector<Frame> frames;
    std::string log;
};

// Reads until the first empty frame. The limit stops a reader that never runs dry, and must stay
// above the 65537 frames of the wrap test. For a refused file the result has no frames, only
// invalid and the log.
Drained drain(const Bytes& file, size_t limit = 100000)
{
    testing::internal::CaptureStdout();
    Drained out;
    {
        // The inner block ends the reader's life before the log is collected, so output from
        // construction, reading and destruction is all in it.
        OggAudioDataReader reader(inMemory(file));
        out.invalid = reader.isInvalid();
        while (!out.invalid && out.frames.size() < limit) {
            AudioFrame* f = reader.readFrame();
            // An empty packet is not mistaken for the end here, since its frame still has the 8
            // header bytes.
            if (f->data == nullptr || f->length < 1) {
                break;
            }
            EXPECT_GE(f->length, 8);
            EXPECT_EQ(0, memcmp(f->data, "vbsI", 4));
            Frame frame;
            frame.packetSize = static_cast<uint16_t>((f->data[4] << 8) | f->data[5]);
            frame.riscCnt = static_cast<uint16_t>((f->data[6] << 8) | f->data[7]);
            // The bytes are copied so that the frames can still be compared once the reader is
            // gone.
            frame.packet.assign(f->data + 8, f->data + f->length);
            EXPECT_EQ(frame.packetSize, f->length);
            out.frames.push_back(frame);
        }
    }
    out.log = drainOutput();
    return out;
}

// The whole log is compared, so each fault must print its own line and nothing else. The ID3 case
// is 31 bytes long, enough for a page header, so it fails on the magic and not on its length, and
// the "OggS" further on does not rescue it.
TEST(OggAudioDataReaderTest, RefusesFilesThatDoNotStartWithAPage)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* line;
    };
    Bytes noLacing = page({}, {});
    const Case cases[] = {
        {"ID3 tag first",
         {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "[AST][ERR]OGG file magic (OggS) error(magic=49443303).\n"},
        {"zero lacing values", noLacing, "[AST][ERR]OGG file segment number error:0\n"},
        {"short header", {'O', 'g', 'g', 'S', 0, 0}, "[AST][INF]Reached end of data:6.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drained d = drain(c.bytes);
        EXPECT_TRUE(d.invalid);
        EXPECT_EQ(c.line, d.log);
    }
}

// A page whose last lacing value is 255 leaves its packet open. Here 255 + 510 + 7 = 772 bytes
// become one packet, closed by the 7, and the frame's size is 780.
TEST(OggAudioDataReaderTest, JoinsAPacketSpreadOverThreePages)
{
    Bytes a = countingBytes(255, 1), b = countingBytes(510, 2), c = countingBytes(7, 3);
    Bytes file = page({255}, a);
    append(file, page({255, 255}, b));
    append(file, page({7}, c));
    Drained d = drain(file);
    ASSERT_FALSE(d.invalid);
    ASSERT_EQ(1u, d.frames.size());
    Bytes whole = a;
    append(whole, b);
    append(whole, c);
    EXPECT_EQ(whole, d.frames[0].packet);
    EXPECT_EQ(whole.size() + 8, d.frames[0].packetSize);
}

// The first page's five lacing values describe packets of 10, 255 + 45 = 300 and 0 bytes, then 255
// bytes of a packet still open. The second page's single 5 closes it.
TEST(OggAudioDataReaderTest, HandsOutEveryPacketOfAPageAndCompletesTheOpenOne)
{
    Bytes p1 = countingBytes(10, 1), p2 = countingBytes(300, 2), p3 = countingBytes(0, 3);
    Bytes p4a = countingBytes(255, 4), p4b = countingBytes(5, 5);
    Bytes body = p1;
    append(body, p2);
    append(body, p4a);
    Bytes file = page({10, 255, 45, 0, 255}, body);
    append(file, page({5}, p4b));
    testing::internal::CaptureStdout();
    OggAudioDataReader reader(inMemory(file));
    drainOutput();
    ASSERT_FALSE(reader.isInvalid());
    // The first three packets come from the first page alone.
    Bytes expected[] = {p1, p2, p3};
    for (int i = 0; i < 3; ++i) {
        AudioFrame* f = reader.readFrame();
        ASSERT_EQ(static_cast<int32_t>(expected[i].size() + 8), f->length);
        EXPECT_EQ(expected[i], Bytes(f->data + 8, f->data + f->length));
        // The counts run 3, 2, 1. The page makes four pieces, one per packet: 255 and 45 share a
        // piece, and the empty packet has one of its own.
        EXPECT_EQ(static_cast<size_t>(3 - i), reader.getPieceCount()) << "the open packet's piece stays behind";
    }
    // Only this read needs the second page: the waiting 255 bytes and the new 5 make a packet of
    // 260, and no piece is left over.
    AudioFrame* f = reader.readFrame();
    Bytes p4 = p4a;
    append(p4, p4b);
    ASSERT_EQ(static_cast<int32_t>(p4.size() + 8), f->length);
    EXPECT_EQ(p4, Bytes(f->data + 8, f->data + f->length));
    EXPECT_EQ(0u, reader.getPieceCount());
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, reader.readFrame()->length);
    drainOutput();
}

// The first 0 closes the 510-byte packet. The second 0 both opens and closes a packet, so four
// lacing values yield two frames.
TEST(OggAudioDataReaderTest, PacketLengthsOnLacingBoundaries)
{
    Bytes full = countingBytes(510, 9);
    Bytes file = page({255, 255, 0, 0}, full);
    Drained d = drain(file);
    ASSERT_EQ(2u, d.frames.size());
    EXPECT_EQ(full, d.frames[0].packet) << "lacing 255, 255, 0 ends a 510-byte packet";
    EXPECT_EQ(8, d.frames[1].packetSize) << "a lone lacing value 0 is an empty packet";
    EXPECT_TRUE(d.frames[1].packet.empty());
}

TEST(OggAudioDataReaderTest, RunningFrameNumberWrapsAfter65536Frames)
{
    // 65537 empty packets, 255 to a page.
    Bytes file;
    // 257 full pages hold 65535 packets and a last page holds the other two. That is one more
    // packet than riscCnt has values, so the final frame must show 0 again.
    size_t left = 65537;
    while (left > 0) {
        size_t count = left < 255 ? left : 255;
        append(file, page(Bytes(count, 0), {}));
        left -= count;
    }
    Drained d = drain(file);
    ASSERT_EQ(65537u, d.frames.size());
    EXPECT_EQ(0, d.frames[0].riscCnt);
    EXPECT_EQ(1, d.frames[1].riscCnt);
    EXPECT_EQ(65535, d.frames[65535].riscCnt);
    EXPECT_EQ(0, d.frames[65536].riscCnt);
}

// Reading past the end may be repeated: each call gives length 0 and prints the line again. The 0
// in that line is the number of bytes found where the next page header was due.
TEST(OggAudioDataReaderTest, EndOfFileGivesEmptyFramesWithTheEndLine)
{
    const Bytes ogg = page({3}, countingBytes(3, 1));
    testing::internal::CaptureStdout();
    OggAudioDataReader reader(inMemory(ogg));
    ASSERT_FALSE(reader.isInvalid());
    EXPECT_EQ(11, reader.readFrame()->length);
    drainOutput();
    for (int i = 0; i < 3; ++i) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, reader.readFrame()->length);
        EXPECT_EQ("[AST][INF]Reached end of data:0.\n", drainOutput());
    }
}

// Each faulty page follows a sound one with packets of 2 and 3 bytes. The sound page keeps the
// reader valid, and the fault must not cost any packet already complete.
TEST(OggAudioDataReaderTest, PacketsBeforeABrokenPageComeOutFirst)
{
    struct Case {
        const char* name;
        Bytes tail;
        size_t frames;  // a body cut short still completes its first packet
        const char* line;
    };
    Bytes badMagic = page({4}, countingBytes(4, 1));
    badMagic[0] = 'X';
    // The table announces 4 + 200 bytes but the body has 50. The first packet gets its 4; the
    // second finds 46 of its 200, the number in the log line, and is not delivered.
    Bytes cutBody = page({4, 200}, countingBytes(50, 1));
    Bytes cutTable = page({1, 2, 3}, {});
    // 28 bytes are the header and just one of the three lacing values, hence the 1 in the log
    // line.
    cutTable.resize(28);
    const Case cases[] = {
        {"bad magic", badMagic, 2, "[AST][ERR]OGG file magic (OggS) error(magic=58676753).\n"},
        {"body cut short", cutBody, 3, "[AST][INF]Reached end of data:46.\n"},
        {"segment table cut short", cutTable, 2, "[AST][INF]Reached end of data:1.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = page({2, 3}, countingBytes(5, 7));
        append(file, c.tail);
        Drained d = drain(file);
        ASSERT_FALSE(d.invalid);
        ASSERT_EQ(c.frames, d.frames.size());
        Bytes firstPage = countingBytes(5, 7);
        EXPECT_EQ(Bytes(firstPage.begin(), firstPage.begin() + 2), d.frames[0].packet);
        EXPECT_EQ(Bytes(firstPage.begin() + 2, firstPage.end()), d.frames[1].packet);
        if (c.frames == 3) {
            EXPECT_EQ(countingBytes(4, 1), d.frames[2].packet);
        }
        EXPECT_EQ(1u, countOf(d.log, c.line)) << d.log;
    }
}

// packetSize is 16 bits wide and includes the 8-byte header, so the longest packet that fits is
// 65535 - 8 = 65527 bytes. A longer one is dropped whole, with a single warning, and the packets
// around it still arrive.
TEST(OggAudioDataReaderTest, SkipsPacketsTooLongForTheFrameHeader)
{
    struct Case {
        size_t length;
        bool delivered;
    };
    const Case cases[] = {
        {OggAudioDataReader::kMaxPacketLength, true},
        {OggAudioDataReader::kMaxPacketLength + 1, false},
        {200000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes before = countingBytes(30, 1), big = countingBytes(c.length, 2), after = countingBytes(40, 3);
        Bytes file = page({30}, before);
        append(file, packetPages(big));
        append(file, page({40}, after));
        Drained d = drain(file);
        ASSERT_FALSE(d.invalid);
        std::vector<Bytes> expected = {before};
        if (c.delivered) {
            expected.push_back(big);
        }
        expected.push_back(after);
        ASSERT_EQ(expected.size(), d.frames.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i], d.frames[i].packet) << "frame " << i;
            // A skipped packet uses up no number: the packet after it is frame 1 when the long one
            // is dropped and frame 2 when it is delivered.
            EXPECT_EQ(i, d.frames[i].riscCnt);
        }
        if (c.delivered) {
            EXPECT_EQ(0xFFFF, d.frames[1].packetSize);
            EXPECT_EQ(std::string::npos, d.log.find("[AST][WRN]"));
        } else {
            std::string line =
                "[AST][WRN]OGG packet of " + std::to_string(c.length) + " bytes is longer than 65527, skipped.\n";
            EXPECT_EQ(1u, countOf(d.log, "[AST][WRN]"));
            EXPECT_EQ(1u, countOf(d.log, line)) << d.log;
        }
    }
}

TEST(OggAudioDataReaderTest, LongPacketSharingAPageWithShortOnes)
{
    // A short packet, then a long one that starts on the same page and ends on
    // a later page together with another short packet.
    Bytes small1 = countingBytes(20, 1), small2 = countingBytes(25, 4);
    Bytes big = countingBytes(70000, 2);
    Bytes lacing = lacingFor(big.size());
    Bytes first = {20};
    // The 20 and the long packet's first 254 values fill the table to 255. Those 254 values cover
    // 64770 bytes, and the packet stays open at the end of the page.
    first.insert(first.end(), lacing.begin(), lacing.begin() + 254);
    Bytes firstBody = small1;
    append(firstBody, Bytes(big.begin(), big.begin() + 254 * 255));
    Bytes file = page(first, firstBody);
    size_t used = 254, offset = 254 * 255;
    while (used < lacing.size()) {
        // Taking at most 254 values leaves room in the table for the short packet's 25. The 70000
        // bytes have 275 values, so one pass takes the remaining 21, which cover 5230 bytes.
        size_t count = lacing.size() - used < 254 ? lacing.size() - used : 254;
        Bytes part(lacing.begin() + static_cast<long>(used), lacing.begin() + static_cast<long>(used + count));
        size_t bytes = 0;
        for (uint8_t v : part) {
            bytes += v;
        }
        Bytes body(big.begin() + static_cast<long>(offset), big.begin() + static_cast<long>(offset + bytes));
        used += count;
        offset += bytes;
        if (used == lacing.size()) {
            part.push_back(25);
            append(body, small2);
        }
        append(file, page(part, body));
    }
    Drained d = drain(file);
    ASSERT_EQ(2u, d.frames.size());
    EXPECT_EQ(small1, d.frames[0].packet);
    EXPECT_EQ(small2, d.frames[1].packet);
    EXPECT_EQ(1u, countOf(d.log, "[AST][WRN]OGG packet of 70000 bytes"));
}

Bytes oggFixture(const char* name)
{
    // Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that
    // cannot be opened gives empty Bytes and no error, so it shows up only in the tests' own size
    // and page-count checks.
    std::ifstream in(std::string(VANTREL_TEST_DATA) + "/ogg/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where each page of an encoder's file starts.
std::vector<size_t> pageStarts(const Bytes& file)
{
    std::vector<size_t> starts;
    size_t at = 0;
    // Byte 26 holds the number of lacing values, and their sum is the body's length, so each page
    // leads to the next. The walk stops where no full header with the magic follows. It expects
    // whole pages, as it reads the table as far as byte 26 says.
    while (at + 27 <= file.size() && memcmp(file.data() + at, "OggS", 4) == 0) {
        starts.push_back(at);
        size_t length = 27 + file[at + 26];
        for (size_t i = 0; i < file[at + 26]; ++i) {
            length += file[at + 27 + i];
        }
        at += length;
    }
    return starts;
}

// Rewrites the checksum of the page at start, after an edit.
void reseal(Bytes& file, size_t start)
{
    size_t length = 27 + file[start + 26];
    for (size_t i = 0; i < file[start + 26]; ++i) {
        length += file[start + 27 + i];
    }
    // An Ogg checksum covers the whole page with its own four bytes taken as zero, so they are
    // cleared before the computation. It is stored low byte first. Any edit to the page has to
    // come before this call.
    memset(file.data() + start + 22, 0, 4);
    const uint32_t crc = crc32Ogg(file.data() + start, static_cast<uint32_t>(length));
    for (int i = 0; i < 4; ++i) {
        file[start + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

// The trim a reader found in file, with what its construction printed.
struct FoundTrim {
    bool invalid = true;
    StreamTrim trim{};
    std::string log;
};

// No frame is read, so the end must be known without going through the packets.
FoundTrim trimOf(const Bytes& file)
{
    FoundTrim found;
    testing::internal::CaptureStdout();
    {
        OggAudioDataReader reader(inMemory(file));
        found.invalid = reader.isInvalid();
        found.trim = reader.getStreamTrim();
    }
    found.log = drainOutput();
    return found;
}

TEST(OggAudioDataReaderTest, StreamEndIsTheLastPagesGranulePosition)
{
    struct Case {
        const char* file;
        uint64_t granule;  // of the last page, as the encoder wrote it
    };
    // Opus granule positions also count the pre-skip samples, so for the Opus files the expected
    // end includes them and is not the playing length.
    const Case cases[] = {{"vorbis_stereo.ogg", 66150}, {"vorbis_mono.ogg", 22050}, {"vorbis_cover.ogg", 44100},
                          {"opus_stereo.ogg", 72312},   {"opus_51.ogg", 48312},     {"flac_stereo.ogg", 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = oggFixture(c.file);
        ASSERT_GT(file.size(), 1000u);
        const FoundTrim found = trimOf(file);
        ASSERT_FALSE(found.invalid);
        EXPECT_TRUE(found.trim.endKnown);
        EXPECT_EQ(c.granule, found.trim.endSample);
        EXPECT_EQ(0u, found.trim.startSkip) << "the codec's own header gives the pre-skip";
        EXPECT_EQ("", found.log) << "finding the end prints nothing";
    }
}

TEST(OggAudioDataReaderTest, StreamEndUnknownUnlessTheLastPageEndsTheFirstPagesStream)
{
    const Bytes original = oggFixture("opus_stereo.ogg");
    const std::vector<size_t> starts = pageStarts(original);
    // With at least three pages, the edits to the last one leave the stream's opening pages
    // untouched, and the reader must stay valid in every case.
    ASSERT_GE(starts.size(), 3u);
    const size_t last = starts.back();

    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    cases.push_back({"cut inside the last page", Bytes(original.begin(), original.end() - 10)});
    cases.push_back({"cut before the last page", Bytes(original.begin(), original.begin() + static_cast<long>(last))});
    Bytes badChecksum = original;
    // Byte 22 begins the stored checksum. This case and the next are deliberately not resealed, so
    // that page and checksum disagree.
    badChecksum[last + 22] ^= 0x01;
    cases.push_back({"last page's checksum wrong", badChecksum});
    Bytes badBody = original;
    badBody.back() ^= 0x40;
    cases.push_back({"last page's body changed", badBody});
    Bytes otherSerial = original;
    // Byte 14 begins the serial number. From here on the edited pages are resealed, so a wrong
    // checksum cannot be what hides the end.
    otherSerial[last + 14] ^= 0x01;
    reseal(otherSerial, last);
    cases.push_back({"last page of another stream", otherSerial});
    Bytes notLast = original;
    notLast[last + 5] &= static_cast<uint8_t>(~0x04);
    reseal(notLast, last);
    cases.push_back({"no end-of-stream flag", notLast});
    Bytes noGranule = original;
    // Bytes 6 to 13 are the granule position. All ones is -1, which Ogg uses for a page on which
    // no packet ends, so the page gives no position.
    memset(noGranule.data() + last + 6, 0xFF, 8);
    reseal(noGranule, last);
    cases.push_back({"granule position -1", noGranule});
    // A second stream chained behind the first: its own serial number on every page.
    Bytes chained = original;
    Bytes link = oggFixture("vorbis_mono.ogg");
    for (size_t start : pageStarts(link)) {
        // The same change on each page keeps the second stream whole. The file then closes with
        // that stream's last page, whose serial number is not the first page's.
        link[start + 14] ^= 0x5A;
        reseal(link, start);
    }
    append(chained, link);
    cases.push_back({"chained file", chained});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FoundTrim found = trimOf(c.file);
        ASSERT_FALSE(found.invalid);
        EXPECT_FALSE(found.trim.endKnown);
        EXPECT_EQ(0u, found.trim.endSample);
        EXPECT_EQ("", found.log);
    }

    // The edits themselves are sound: resealed unchanged, the page still ends the stream.
    Bytes resealed = original;
    reseal(resealed, last);
    EXPECT_EQ(original, resealed);
}

TEST(OggAudioDataReaderTest, PagesAfterTheEndOfStreamPageEndNothing)
{
    // A valid empty end-of-stream page of the same stream appended after the real one.
    const Bytes original = oggFixture("vorbis_stereo.ogg");
    const size_t last = pageStarts(original).back();
    // Copying the header brings the stream's serial number along; with another one the page would
    // not count as this stream's end.
    Bytes stray(original.begin() + static_cast<long>(last), original.begin() + static_cast<long>(last) + 27);
    stray[5] = 0x04;
    for (int i = 0; i < 8; ++i) {
        // Low byte first, 0xE8 and 0x03 give 232 + 768 = 1000, far from the real end at 66150, so
        // the result tells which page was used.
        stray[6 + static_cast<size_t>(i)] = i == 0 ? 0xE8 : i == 1 ? 0x03 : 0;  // granule 1000
    }
    stray[18] = static_cast<uint8_t>(stray[18] + 1);  // the next sequence number
    stray[26] = 1;
    stray.push_back(0);  // one empty packet
    // Sealing comes last because the checksum covers the flags, the granule position and the
    // lacing value just added.
    reseal(stray, 0);
    Bytes file = original;
    append(file, stray);
    append(file, stray);
    const FoundTrim found = trimOf(file);
    ASSERT_FALSE(found.invalid);
    EXPECT_TRUE(found.trim.endKnown);
    EXPECT_EQ(66150u, found.trim.endSample) << "the first end-of-stream page ends the stream";

    // Alone behind a page that does not end the stream, that page is the end.
    Bytes open = original;
    // Clearing the flag on the real last page makes the appended page the first one that ends the
    // stream, so its 1000 is now expected.
    open[last + 5] &= static_cast<uint8_t>(~0x04);
    reseal(open, last);
    append(open, stray);
    EXPECT_EQ(1000u, trimOf(open).trim.endSample);
}

}  // namespace
