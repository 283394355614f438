// ALAC in MP4 over small built files: both atom layouts, the 16-byte frame
// header, the sample description and sample size checks, the compact 'stz2'
// tables, and sizes that the file cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "readers/AlacAudioDataReader.h"

namespace {

// Stream parameters shared by both sides of a test: stsd() writes them into the file and
// expectedFrame() puts them into the wanted frame header. A test that changes one must pass the
// same Config to both.
struct Config {
    const char* format = "alac";
    uint32_t frameLength = 4096;
    uint8_t bitDepth = 16;
    uint8_t channels = 2;
    uint32_t sampleRate = 44100;
    size_t extra = 0;  // bytes behind the configuration
};

// Builds an 'stsd' atom with one sample entry and the decoder configuration inside it. Without
// extra bytes the body is 80 bytes, 8 for flags and count and 72 for the entry; the 8-byte atom
// header makes it 88.
Bytes stsd(const Config& config)
{
    Bytes body;
    putBe(body, 0, 4);  // version and flags
    putBe(body, 1, 4);  // count
    // Size of the sample entry: 36 bytes for the entry itself, then 36 for the inner box, which is
    // an 8-byte header, 4 reserved bytes and 24 bytes of configuration.
    putBe(body, 72, 4);
    body.insert(body.end(), config.format, config.format + 4);
    // The inner box's size and type stay zero here, and files built this way still have to parse,
    // so the reader must not depend on those two fields.
    body.resize(body.size() + 36, 0);  // rest of the sample entry, inner box size and type
    putBe(body, 0, 4);                 // reserved1
    putBe(body, config.frameLength, 4);
    body.push_back(0);
    body.push_back(config.bitDepth);
    body.push_back(40);
    body.push_back(10);
    body.push_back(14);
    body.push_back(config.channels);
    body.push_back(0);
    body.push_back(255);
    putBe(body, 0, 4);
    putBe(body, 0, 4);
    putBe(body, config.sampleRate, 4);
    body.resize(body.size() + config.extra, 0);
    return atom("stsd", body);
}

// Builds an 'stsz' atom with 32-bit entries. A count of zero or more replaces the true number of
// entries in the header while the table stays as it is, which lets a test claim more samples than
// it stores.
Bytes stsz(const std::vector<uint32_t>& sizes, int64_t count = -1)
{
    Bytes body;
    putBe(body, 0, 4);
    // The constant sample size. Zero means that the sizes differ and are listed in the table
    // behind the count.
    putBe(body, 0, 4);
    // The parameter is 64 bits wide so that 0x80000000 arrives as a positive number and is written
    // as it stands; as a 32-bit int it would be negative and be taken for the default.
    putBe(body, count >= 0 ? static_cast<uint64_t>(count) : sizes.size(), 4);
    for (uint32_t size : sizes) {
        putBe(body, size, 4);
    }
    return atom("stsz", body);
}

// Builds the compact form of the size table, with fields of 4, 8, 16 or 32 bits. A value that does
// not fit its field is cut, so the sizes must suit the width.
Bytes stz2(unsigned fieldBits, const std::vector<uint32_t>& sizes)
{
    Bytes body;
    putBe(body, 0, 4);
    putBe(body, fieldBits, 4);  // 3 reserved bytes, then the field size
    putBe(body, sizes.size(), 4);
    if (fieldBits == 4) {
        for (size_t i = 0; i < sizes.size(); i += 2) {
            // Two sizes share a byte, the earlier one in the high half. {3, 15, 7, 1, 9} becomes
            // 0x3F, 0x71, 0x90: with an odd number of sizes the last low half is zero padding,
            // which the count field keeps from being read as a sample.
            uint32_t low = i + 1 < sizes.size() ? sizes[i + 1] : 0;
            body.push_back(static_cast<uint8_t>((sizes[i] << 4) | low));
        }
    } else {
        for (uint32_t size : sizes) {
            // A width of 7 gives 7 / 8 = 0 bytes per entry, so that table stays empty and the
            // field size alone has to get the file refused.
            putBe(body, size, static_cast<int>(fieldBits / 8));
        }
    }
    return atom("stz2", body);
}

// Wraps the children of 'stbl' in the nesting trak, mdia, minf, stbl. The inner atoms are built
// first because each atom's size covers its finished body. The header atoms are zero-filled, so
// stream values have to come from 'stsd'.
Bytes moov(const Bytes& stblChildren)
{
    Bytes tkhd = atom("tkhd", Bytes(84, 0));
    Bytes stbl = atom("stbl", stblChildren);
    Bytes minf = atom("minf", stbl);
    Bytes mdhd = atom("mdhd", Bytes(24, 0));
    Bytes mdiaBody = mdhd;
    append(mdiaBody, minf);
    Bytes trakBody = tkhd;
    append(trakBody, atom("mdia", mdiaBody));
    Bytes mvhd = atom("mvhd", Bytes(100, 0));
    Bytes body = mvhd;
    append(body, atom("trak", trakBody));
    return atom("moov", body);
}

// Packs the frames back to back with no lengths between them, so the reader can split them only by
// the size table. The seed is the frame's index, which makes a swapped or shifted frame show up in
// the comparison.
Bytes mdat(const std::vector<uint32_t>& sizes)
{
    Bytes body;
    for (size_t i = 0; i < sizes.size(); ++i) {
        append(body, countingBytes(sizes[i], static_cast<uint8_t>(i), 3));
    }
    return atom("mdat", body);
}

// Joins the top-level atoms. The extra bytes go between 'ftyp' and the other two, so the reader
// meets them before it has seen either 'moov' or 'mdat'.
Bytes mp4(const Bytes& moovAtom, const Bytes& mdatAtom, bool moovFirst, const Bytes& more = {})
{
    Bytes out = atom("ftyp", {'M', '4', 'A', ' ', 0, 0, 2, 0});
    append(out, more);
    append(out, moovFirst ? moovAtom : mdatAtom);
    append(out, moovFirst ? mdatAtom : moovAtom);
    return out;
}

Bytes standardFile(const std::vector<uint32_t>& sizes, bool moovFirst, const Config& config = Config{})
{
    Bytes children = stsd(config);
    append(children, stsz(sizes));
    return mp4(moov(children), mdat(sizes), moovFirst);
}

struct ReaderRun {
    bool invalid = true;
    std::vector<Bytes> frames;
    std::string log;
    uint32_t sampleFrequency = 0;
    uint32_t channelMap = 0;
};

// Runs a reader over the file and collects its state, frames and log. The limit of 64 frames stops
// a reader that would never report its end; tests that expect the closing log line need fewer
// frames than that.
ReaderRun readAll(const Bytes& bytes, int limit = 64)
{
    ReaderRun run;
    testing::internal::CaptureStdout();
    {
        // The inner block destroys the reader before the capture ends, so output from its
        // destructor lands in the log too.
        AlacAudioDataReader reader(inMemory(bytes));
        run.invalid = reader.isInvalid();
        run.sampleFrequency = static_cast<uint32_t>(reader.getFormat()->sampleFrequency);
        run.channelMap = reader.getFormat()->channelMap;
        if (!run.invalid) {
            run.frames = readFrames(reader, static_cast<size_t>(limit));
        }
    }
    run.log = testing::internal::GetCapturedStdout();
    return run;
}

// The wanted output for one frame: a 16-byte big-endian header, then the payload. Length and seed
// must match what mdat() used for that frame.
Bytes expectedFrame(uint32_t length, uint8_t seed, const Config& config = Config{})
{
    Bytes frame = {'A', 'L', 'A', 'C'};
    putBe(frame, length, 4);
    frame.push_back(config.bitDepth);
    // The sample rate has three bytes in the header; 96000 is 0x017700 and still fits.
    putBe(frame, config.sampleRate & 0xFFFFFF, 3);
    putBe(frame, config.frameLength, 4);
    append(frame, countingBytes(length, seed, 3));
    return frame;
}

TEST(AlacAudioDataReader, BothAtomLayoutsHandOutTheFramesFromTheMediaData)
{
    const std::vector<uint32_t> sizes = {4096, 17, 1000};
    for (bool moovFirst : {true, false}) {
        ReaderRun run = readAll(standardFile(sizes, moovFirst));
        ASSERT_FALSE(run.invalid) << run.log;
        EXPECT_EQ(44100u, run.sampleFrequency);
        EXPECT_EQ(2u, run.channelMap);
        ASSERT_EQ(sizes.size(), run.frames.size()) << run.log;
        for (size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(expectedFrame(sizes[i], static_cast<uint8_t>(i)), run.frames[i]) << "frame " << i;
        }
        // The same header spelled out, so that a mistake shared by expectedFrame() and the reader
        // would show: "ALAC", payload length 0x1000 = 4096, 16 bits, rate 0x00AC44 = 44100, frame
        // length 0x1000. The length leaves out the header itself, hence 4112 bytes in all.
        const Bytes header = {0x41, 0x4C, 0x41, 0x43, 0x00, 0x00, 0x10, 0x00, 16, 0x00, 0xAC, 0x44, 0, 0, 0x10, 0};
        EXPECT_EQ(header, Bytes(run.frames[0].begin(), run.frames[0].begin() + 16));
        EXPECT_EQ(4112u, run.frames[0].size());
        EXPECT_NE(std::string::npos, run.log.find("[AST][WRN]No more frame to read.\n"));
        EXPECT_NE(std::string::npos, run.log.find("[AST][INF]channelMap=2(1-Mono/2-Stereo)\n"));
    }
}

TEST(AlacAudioDataReader, StreamDescriptions)
{
    Config six;
    six.channels = 6;
    six.bitDepth = 24;
    six.sampleRate = 96000;
    ReaderRun run = readAll(standardFile({100}, true, six));
    ASSERT_FALSE(run.invalid) << run.log;
    EXPECT_EQ(96000u, run.sampleFrequency);
    // Six channels have no code in the channel map, which is 0 here, yet the stream is still
    // accepted and its frame delivered.
    EXPECT_EQ(0u, run.channelMap);
    ASSERT_EQ(1u, run.frames.size());
    EXPECT_EQ(expectedFrame(100, 0, six), run.frames[0]);

    // A 'uuid' top-level atom is unexpected but stepped over.
    Bytes children = stsd(Config{});
    append(children, stsz({10}));
    run = readAll(mp4(moov(children), mdat({10}), true, atom("uuid", Bytes(20, 7))));
    EXPECT_FALSE(run.invalid) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("[AST][WRN]Unexpecte top atom.\n"));
    EXPECT_EQ(1u, run.frames.size());

    // 'stsd' of 88 bytes is the shortest that parses; an empty 'stsz' ends at once.
    children = stsd(Config{});
    ASSERT_EQ(88u, children.size());
    append(children, stsz({}));
    run = readAll(mp4(moov(children), mdat({}), false));
    EXPECT_FALSE(run.invalid) << run.log;
    EXPECT_TRUE(run.frames.empty());
    EXPECT_NE(std::string::npos, run.log.find("[AST][WRN]No more frame to read.\n"));
}

TEST(AlacAudioDataReader, CompactSampleSizeTables)
{
    // Sizes for the 4-bit fields, so none may exceed 15. The odd number of entries covers the
    // half-filled last byte.
    const std::vector<uint32_t> small = {3, 15, 7, 1, 9};
    const std::vector<uint32_t> medium = {200, 1, 255};
    const std::vector<uint32_t> large = {4096, 300, 65535};
    struct Case {
        unsigned bits;
        std::vector<uint32_t> sizes;
    };
    // A width of 32 is accepted as well, read as four bytes per entry.
    for (const Case& c : {Case{4, small}, Case{8, medium}, Case{16, large}, Case{32, medium}}) {
        Bytes children = stsd(Config{});
        append(children, stz2(c.bits, c.sizes));
        ReaderRun run = readAll(mp4(moov(children), mdat(c.sizes), true));
        ASSERT_FALSE(run.invalid) << c.bits << "\n" << run.log;
        ASSERT_EQ(c.sizes.size(), run.frames.size()) << c.bits;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(expectedFrame(c.sizes[i], static_cast<uint8_t>(i)), run.frames[i]) << c.bits << " frame " << i;
        }
    }
    Bytes children = stsd(Config{});
    append(children, stz2(7, medium));
    ReaderRun run = readAll(mp4(moov(children), mdat(medium), true));
    EXPECT_TRUE(run.invalid);
    EXPECT_NE(std::string::npos, run.log.find("[AST][ERR]Unsupported 'stz2' field size:7.\n")) << run.log;
}

TEST(AlacAudioDataReader, RefusedFiles)
{
    Config mp4a;
    mp4a.format = "mp4a";
    // Puts one description and one size table into an otherwise sound file, so a refusal comes
    // from the table under test.
    auto withTables = [](const Bytes& description, const Bytes& sizes) {
        Bytes children = description;
        append(children, sizes);
        return mp4(moov(children), mdat({16}), true);
    };
    Bytes shortStsd = stsd(Config{});
    // Dropping a byte and lowering the atom's own size from 88 to 87 keeps the two in step. The
    // enclosing atoms are sized afterwards, so the short configuration is the sole difference.
    shortStsd.pop_back();
    shortStsd[3] = 87;
    Bytes hugeStsz = stsz({16});
    hugeStsz[0] = 0x40;  // claims 1 GiB inside a small 'moov'
    Bytes longMoov = moov(stsd(Config{}));
    longMoov[0] = 0x40;  // 'moov' and its 'stsz' claim more than the file holds
    // Its claimed size, 0x3F000018, is below the 0x40000168 that 'moov' claims. The child
    // therefore passes the check against its parent, and the end of the file is what stops the
    // read.
    Bytes bigChild = stsz({16});
    bigChild[0] = 0x3F;
    append(longMoov, bigChild);
    Bytes tinyAtom = atom("free", {}, 4);
    Bytes largeAtom;
    // A 32-bit size of 1 announces a 64-bit size behind the type. 0x100000010 is the 16-byte
    // header plus a body of 4 GiB, which does not fit in 32 bits.
    putBe(largeAtom, 1, 4);
    largeAtom.insert(largeAtom.end(), {'f', 'r', 'e', 'e'});
    putBe(largeAtom, 0x100000010ull, 8);

    struct Case {
        const char* name;
        Bytes file;
        const char* line;
    };
    // The fixed part of 'stsz' takes 20 bytes, so 19 is one short. 0x3FFFFFFF entries need
    // 0xFFFFFFFC bytes, which is -4 as a signed 32-bit number, and 0x80000000 is itself negative
    // in that type; both counts must be refused despite such wrapping.
    const Case cases[] = {
        {"mp4a sample entry", withTables(stsd(mp4a), stsz({16})), "[AST][ERR]Found no 'ALAC' audio format.\n"},
        {"stsd of 87 bytes", withTables(shortStsd, stsz({16})), "[AST][ERR]Unexpected 'stsd' atom length.\n"},
        {"stsz of 19 bytes", withTables(stsd(Config{}), atom("stsz", Bytes(11, 0))),
         "[AST][ERR]Unexpected 'stsd' atom length.\n"},
        {"stsz count past its table", withTables(stsd(Config{}), stsz({16}, 0x3FFFFFFF)),
         "[AST][ERR]Unexpected 'stsd' atom length.\n"},
        {"stsz negative count", withTables(stsd(Config{}), stsz({16}, 0x80000000u)),
         "[AST][ERR]Unexpected 'stsd' atom length.\n"},
        {"stsz constant size only", withTables(stsd(Config{}), stsz({}, 5)),
         "[AST][ERR]Unexpected 'stsd' atom length.\n"},
        {"child larger than moov", withTables(stsd(Config{}), hugeStsz), "[AST][ERR]Atom size out of range:"},
        {"body larger than the file", mp4(longMoov, mdat({16}), true), "[AST][INF]Reached end of data:"},
        {"atom smaller than its header", mp4(moov(stsd(Config{})), tinyAtom, true),
         "[AST][ERR]Atom size out of range:4.\n"},
        {"body of 4 GiB", mp4(moov(stsd(Config{})), largeAtom, true), "[AST][ERR]Atom size out of range:"},
        {"no mdat", mp4(moov(stsd(Config{})), {}, true), "[AST][ERR]No 'mdat' atom found.\n"},
    };
    for (const Case& c : cases) {
        ReaderRun run = readAll(c.file);
        EXPECT_TRUE(run.invalid) << c.name;
        EXPECT_NE(std::string::npos, run.log.find(c.line)) << c.name << "\n" << run.log;
    }
}

TEST(AlacAudioDataReader, FrameLargerThanTheFileEndsTheRunWithoutAllocating)
{
    Bytes children = stsd(Config{});
    append(children, stsz({16, 0x7FFFFFF0u}));
    // 'mdat' comes last and holds 16 + 8 bytes, so the first frame is whole and the second finds 8
    // bytes before the end of the file.
    ReaderRun run = readAll(mp4(moov(children), mdat({16, 8}), true));
    ASSERT_FALSE(run.invalid) << run.log;
    ASSERT_EQ(1u, run.frames.size());
    // 8 bytes are left where the table promises 2 GiB.
    EXPECT_NE(std::string::npos, run.log.find("[AST][INF]Reached end of data:8.\n")) << run.log;
}

TEST(AlacAudioDataReader, TruncatedLastFrameGivesTheEndOfDataLine)
{
    Bytes file = standardFile({40, 40}, true);
    // The cut takes 10 bytes from the second frame, leaving 30 of 40, while the size of 'mdat'
    // still claims all 80. The file opens normally, and the incomplete frame is not handed out.
    file.resize(file.size() - 10);
    ReaderRun run = readAll(file);
    ASSERT_FALSE(run.invalid);
    EXPECT_EQ(1u, run.frames.size());
    EXPECT_NE(std::string::npos, run.log.find("[AST][INF]Reached end of data:30.\n")) << run.log;
}

TEST(AlacAudioDataReader, AtomTypesReachTheLogOnlyAsPrintableCharacters)
{
    // A top-level atom whose type is ESC [ 2 J, the sequence that clears a terminal.
    Bytes children = stsd(Config{});
    append(children, stsz({10}));
    // The hex escape ends at '[', which is no hex digit, so the type has exactly four characters.
    // The log must show the first as '.' and the other three unchanged.
    Bytes crafted = atom("\x1B[2J", Bytes(4, 0));
    ReaderRun run = readAll(mp4(moov(children), mdat({10}), true, crafted));
    EXPECT_FALSE(run.invalid) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("[AST][INF]atom:.[2J\n")) << run.log;
    EXPECT_EQ(std::string::npos, run.log.find('\x1B'));
    EXPECT_EQ(1u, run.frames.size());
}

}  // namespace
