// AAC in MP4 over small built files: access units found through the sample
// tables behind a second track and across chunks, the ADTS header built for
// each, the gapless facts (edit list, iTunSMPB), and tables or descriptors
// that do not fit; and the AudioSpecificConfig parse with HE-AAC signalling.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "readers/AacConfig.h"
#include "readers/Mp4AacAudioDataReader.h"

namespace {

// Version and flags share the first four bytes, version on top, in front of the box's own fields.
Bytes fullBox(const char* type, uint32_t versionAndFlags, const Bytes& rest)
{
    Bytes body;
    putBe(body, versionAndFlags, 4);
    append(body, rest);
    return atom(type, body);
}

// A descriptor of an 'esds' box, its length in the four-byte form.
Bytes descriptor(uint8_t tag, const Bytes& body)
{
    // Bytes with the top bit set say that more length bytes follow, so 80 80 80 and one final byte
    // make the four. Just the final byte carries the size, which limits body to 127 bytes.
    Bytes out = {tag, 0x80, 0x80, 0x80, static_cast<uint8_t>(body.size())};
    append(out, body);
    return out;
}

// The settings a test can bend. By default samples 0 and 1 go into the first chunk and sample 2
// into the second, so reading all three needs both chunk offsets. The tests start from this valid
// movie and change the fields they are about.
struct Movie {
    // The bits are 00010 0100 0010 000: object type 2, frequency index 4, channel configuration 2,
    // then three zero flags.
    Bytes asc = {0x12, 0x10};  // AAC LC, 44100 Hz, stereo
    uint8_t objectTypeIndication = 0x40;
    std::vector<uint32_t> sizes = {5, 6, 7};
    // firstChunk, samplesPerChunk, sampleDescriptionIndex
    std::vector<std::array<uint32_t, 3>> stsc = {{1, 2, 1}};
    uint32_t chunks = 2;     // chunk offsets written
    uint32_t gap = 9;        // bytes of another track between two chunks
    uint64_t badOffset = 0;  // when not 0, the last chunk's offset
    int64_t stszCount = -1;  // when not -1, the count written
    bool co64 = false;       // 64-bit chunk offsets
    bool editList = true;
    uint32_t movieTimescale = 1000;
    uint32_t mediaTimescale = 44100;
    // In movieTimescale units, while mediaTime is in mediaTimescale units: 500 / 1000 s is 22050
    // samples at 44.1 kHz.
    uint32_t segmentDuration = 500;
    int32_t mediaTime = 1024;
    std::string smpb;  // an iTunSMPB text, when not empty
};

// The descriptors nest, so they are built from the inside out: the AudioSpecificConfig (5) goes
// into the decoder configuration (4), which goes into the ES descriptor (3).
Bytes sampleEntry(const Movie& movie)
{
    Bytes decoderConfig = {movie.objectTypeIndication, 0x15, 0, 0, 0};
    putBe(decoderConfig, 96000, 4);
    putBe(decoderConfig, 96000, 4);
    append(decoderConfig, descriptor(5, movie.asc));
    Bytes es = {0, 1, 0};  // ES_ID, flags
    append(es, descriptor(4, decoderConfig));
    append(es, descriptor(6, {2}));
    Bytes entry(6, 0);
    putBe(entry, 1, 2);  // data reference index
    putBe(entry, 0, 8);  // version, revision, vendor
    // Channels, sample size and rate of the entry stay at 2, 16 and 44100 whatever asc says. Tests
    // that expect another rate therefore show that it was taken from the AudioSpecificConfig.
    putBe(entry, 2, 2);
    putBe(entry, 16, 2);
    putBe(entry, 0, 4);
    // The rate is 16.16 fixed point. 44100 << 16 does not fit a signed 32-bit integer, hence the
    // unsigned literal.
    putBe(entry, 44100u << 16, 4);
    append(entry, fullBox("esds", 0, descriptor(3, es)));
    Bytes stsd;
    putBe(stsd, 1, 4);
    append(stsd, atom("mp4a", entry));
    return fullBox("stsd", 0, stsd);
}

// handler must have four characters; it is what tells the sound track from the video track.
// trakExtra goes between 'tkhd' and 'mdia', the place of an edit list.
Bytes track(const char* handler, const Bytes& stblChildren, const Bytes& trakExtra, uint32_t mediaTimescale)
{
    Bytes hdlr(4, 0);
    hdlr.insert(hdlr.end(), handler, handler + 4);
    hdlr.resize(hdlr.size() + 13, 0);
    // Version 0 layout: 8 bytes of creation and modification time, the timescale, then duration,
    // language and a last field as 8 zero bytes.
    Bytes mdhd(8, 0);
    putBe(mdhd, mediaTimescale, 4);
    putBe(mdhd, 0, 8);
    Bytes mdia = fullBox("mdhd", 0, mdhd);
    append(mdia, fullBox("hdlr", 0, hdlr));
    append(mdia, atom("minf", atom("stbl", stblChildren)));
    Bytes trak = atom("tkhd", Bytes(84, 0));
    append(trak, trakExtra);
    append(trak, atom("mdia", mdia));
    return atom("trak", trak);
}

// ftyp, mdat, moov: the video track's 4 bytes, the audio chunks with a gap
// of another track's bytes between them; sample i holds bytes counting up
// from i.
Bytes build(const Movie& movie)
{
    Bytes out = atom("ftyp", {'M', '4', 'A', ' ', 0, 0, 2, 0});
    // Offsets in the tables count from the start of the file. 'ftyp' takes 16 bytes and the 'mdat'
    // header 8, so the media bytes start at 24. Because 'mdat' comes before 'moov', the offsets
    // are fixed before the tables are written.
    const uint64_t mdatBody = out.size() + 8;
    Bytes media = {0xEE, 0xEE, 0xEE, 0xEE};  // the video track's sample
    std::vector<uint64_t> chunkOffsets;
    uint32_t sample = 0;
    // With the defaults the first chunk starts at 28, behind the 4 video bytes. It holds 5 + 6
    // bytes up to 39, and after the 9-byte gap the second starts at 48. A reader that ignored the
    // chunk table would read sample 2 out of the gap.
    for (uint32_t chunk = 0; chunk < movie.chunks; ++chunk) {
        if (chunk > 0) {
            media.resize(media.size() + movie.gap, 0xDD);
        }
        chunkOffsets.push_back(mdatBody + media.size());
        // The last 'stsc' entry counts for all chunks, so the media matches the tables only when
        // stsc has a single entry. With no entry the chunks stay empty although their offsets are
        // still recorded.
        const uint32_t perChunk = movie.stsc.empty() ? 0 : movie.stsc.back()[1];
        for (uint32_t i = 0; i < perChunk && sample < movie.sizes.size(); ++i, ++sample) {
            append(media, countingBytes(movie.sizes[sample], static_cast<uint8_t>(sample)));
        }
    }
    // Changed only after the media has been laid out: the sample bytes stay where they belong and
    // just the table entry is wrong.
    if (movie.badOffset != 0 && !chunkOffsets.empty()) {
        chunkOffsets.back() = movie.badOffset;
    }
    append(out, atom("mdat", media));

    Bytes stsz;
    // A common sample size of 0 means that the sizes differ and one entry for each sample follows.
    putBe(stsz, 0, 4);
    // stszCount replaces only the count; the entries written below still follow sizes, so the two
    // can contradict each other.
    putBe(stsz, movie.stszCount >= 0 ? static_cast<uint64_t>(movie.stszCount) : movie.sizes.size(), 4);
    for (uint32_t size : movie.sizes) {
        putBe(stsz, size, 4);
    }
    Bytes stsc;
    putBe(stsc, movie.stsc.size(), 4);
    for (const auto& entry : movie.stsc) {
        for (uint32_t value : entry) {
            putBe(stsc, value, 4);
        }
    }
    Bytes stco;
    putBe(stco, chunkOffsets.size(), 4);
    for (uint64_t offset : chunkOffsets) {
        // The entry width has to agree with the box name chosen further down, 8 bytes for 'co64'
        // and 4 for 'stco'.
        putBe(stco, offset, movie.co64 ? 8 : 4);
    }
    Bytes stbl = sampleEntry(movie);
    append(stbl, fullBox("stsz", 0, stsz));
    append(stbl, fullBox("stsc", 0, stsc));
    append(stbl, fullBox(movie.co64 ? "co64" : "stco", 0, stco));
    Bytes edts;
    if (movie.editList) {
        Bytes elst;
        putBe(elst, 1, 4);
        putBe(elst, movie.segmentDuration, 4);
        // A mediaTime of -1 becomes FFFFFFFF, which marks an empty edit.
        putBe(elst, static_cast<uint32_t>(movie.mediaTime), 4);
        // A playback rate of 1.0 in 16.16 fixed point.
        putBe(elst, 0x10000, 4);
        edts = atom("edts", fullBox("elst", 0, elst));
    }
    Bytes mvhd(8, 0);
    putBe(mvhd, movie.movieTimescale, 4);
    // Zero fill up to the full version 0 size: 96 bytes here and 4 of version and flags.
    mvhd.resize(96, 0);
    Bytes moov = fullBox("mvhd", 0, mvhd);
    // A video track first, as cover art is stored.
    Bytes videoStsd;
    putBe(videoStsd, 1, 4);
    append(videoStsd, atom("png ", Bytes(78, 0)));
    // This track has a sample description but no sample tables, so the reader must pass over it
    // and go on to the 'soun' track.
    append(moov, track("vide", fullBox("stsd", 0, videoStsd), {}, 1000));
    append(moov, track("soun", stbl, edts, movie.mediaTimescale));
    if (!movie.smpb.empty()) {
        Bytes name = {'i', 'T', 'u', 'n', 'S', 'M', 'P', 'B'};
        // Type 1, which is UTF-8 text, and a zero locale stand in front of the characters.
        Bytes data = {0, 0, 0, 1, 0, 0, 0, 0};
        data.insert(data.end(), movie.smpb.begin(), movie.smpb.end());
        // A free-form item is named by two boxes, the domain in 'mean' and the key in 'name'; the
        // value follows in 'data'.
        Bytes item =
            fullBox("mean", 0, {'c', 'o', 'm', '.', 'a', 'p', 'p', 'l', 'e', '.', 'i', 'T', 'u', 'n', 'e', 's'});
        append(item, fullBox("name", 0, name));
        append(item, atom("data", data));
        Bytes meta = fullBox("hdlr", 0, Bytes(21, 0));
        append(meta, atom("ilst", atom("----", item)));
        append(moov, atom("udta", fullBox("meta", 0, meta)));
    }
    append(out, atom("moov", moov));
    return out;
}

struct ReaderRun {
    bool invalid = true;
    std::vector<Bytes> frames;
    std::string log;
    int32_t sampleFrequency = 0;
    uint32_t channelMap = 0;
    StreamTrim trim{};
};

// Opens the bytes and collects what the tests look at. Format and trim are read even from an
// invalid reader, frames only from a valid one. The inner scope destroys the reader while output
// is still captured, so anything it logs on the way out lands in this log too.
ReaderRun readAll(const Bytes& bytes)
{
    ReaderRun run;
    testing::internal::CaptureStdout();
    {
        Mp4AacAudioDataReader reader(inMemory(bytes));
        run.invalid = reader.isInvalid();
        run.sampleFrequency = reader.getFormat()->sampleFrequency;
        run.channelMap = reader.getFormat()->channelMap;
        run.trim = reader.getStreamTrim();
        if (!run.invalid) {
            run.frames = readFrames(reader, 64);
        }
    }
    run.log = drainOutput();
    return run;
}

// The ADTS header of an AAC LC 44.1 kHz stereo access unit of n bytes.
Bytes lcStereoHeader(uint32_t n)
{
    // The ADTS length field includes the 7 header bytes. For n = 5 it is 12, which gives the last
    // four bytes 80 01 9F FC. Byte 2, 0x50, is profile 1 (object type 2 minus 1) with frequency
    // index 4.
    const uint32_t length = n + 7;
    return {0xFF,
            0xF1,
            0x50,
            static_cast<uint8_t>(0x80 | (length >> 11)),
            static_cast<uint8_t>(length >> 3),
            static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
            0xFC};
}

TEST(Mp4AacAudioDataReader, AccessUnitsComeThroughTheTablesBehindAnAdtsHeader)
{
    // Both offset widths must lead to the same frames, headers and trim.
    for (bool co64 : {false, true}) {
        Movie movie;
        movie.co64 = co64;
        ReaderRun run = readAll(build(movie));
        ASSERT_FALSE(run.invalid) << run.log;
        EXPECT_EQ(44100, run.sampleFrequency);
        EXPECT_EQ(2u, run.channelMap);
        ASSERT_EQ(movie.sizes.size(), run.frames.size()) << run.log;
        for (size_t i = 0; i < movie.sizes.size(); ++i) {
            Bytes expected = lcStereoHeader(movie.sizes[i]);
            append(expected, countingBytes(movie.sizes[i], static_cast<uint8_t>(i)));
            EXPECT_EQ(expected, run.frames[i]) << "frame " << i;
        }
        EXPECT_NE(std::string::npos, run.log.find("[AST][INF]sampleFrequency=44100\n"));
        EXPECT_NE(std::string::npos, run.log.find("[AST][WRN]No more frame to read.\n"));
        // The edit list: 1024 priming samples, 500 ms at 44.1 kHz.
        EXPECT_EQ(1024u, run.trim.startSkip);
        EXPECT_TRUE(run.trim.endKnown);
        EXPECT_EQ(1024u + 22050u, run.trim.endSample);
    }
}

// Start and end of the audible samples, from either source. An edit list's end is its start plus
// its duration, so both have to be brought to the output rate before they are added.
TEST(Mp4AacAudioDataReader, GaplessFacts)
{
    struct Case {
        const char* name;
        Movie movie;
        uint32_t startSkip;
        bool endKnown;
        uint64_t endSample;
    } cases[] = {
        {"no edit list, no iTunSMPB", Movie{}, 0, false, 0},
        {"iTunSMPB", Movie{}, 2112, true, 2112 + 0x5622},
        {"edit list in other timescales", Movie{}, 1024, true, 1024 + 22050},
        {"empty edit list entry", Movie{}, 0, false, 0},
    };
    cases[0].movie.editList = false;
    cases[1].movie.editList = false;
    // After the first field come the start delay 0x840 = 2112, the end padding 0x1CA = 458 and the
    // length 0x5622 = 22050. The expected end is delay plus length, 24162; the padding does not
    // enter it.
    cases[1].movie.smpb = " 00000000 00000840 000001CA 0000000000005622 00000000 00000000";
    // 300 / 600 s is again half a second, 22050 samples, and 2048 at 88200 Hz is 1024 at 44100.
    // The timescale is twice the core rate here as well, yet the expected counts stay at 44.1 kHz.
    cases[2].movie.movieTimescale = 600;
    cases[2].movie.segmentDuration = 300;
    cases[2].movie.mediaTimescale = 88200;
    cases[2].movie.mediaTime = 2048;
    // An empty edit names no media position, so neither a start nor an end may be derived from it,
    // in spite of the 500 ms duration.
    cases[3].movie.mediaTime = -1;
    for (const Case& c : cases) {
        ReaderRun run = readAll(build(c.movie));
        ASSERT_FALSE(run.invalid) << c.name << run.log;
        EXPECT_EQ(c.startSkip, run.trim.startSkip) << c.name;
        EXPECT_EQ(c.endKnown, run.trim.endKnown) << c.name;
        EXPECT_EQ(c.endSample, run.trim.endSample) << c.name;
    }
}

// HE-AAC signalled explicitly: the edit list is converted to output samples
// at the SBR rate, twice the core rate.
TEST(Mp4AacAudioDataReader, HeAacTrimIsInOutputSamples)
{
    Movie movie;
    // SBR (5), 24000 Hz core (6), stereo, 48000 Hz output (3), core LC (2).
    BitWriter asc;
    asc.put(5, 5).put(4, 6).put(4, 2).put(4, 3).put(5, 2).put(3, 0);
    movie.asc = asc.take();
    movie.mediaTimescale = 48000;
    movie.mediaTime = 2048;
    ReaderRun run = readAll(build(movie));
    ASSERT_FALSE(run.invalid) << run.log;
    // Two rates are in play: the format keeps the core rate of 24000, while the trim below counts
    // at 48000, where half a second is 24000 samples.
    EXPECT_EQ(24000, run.sampleFrequency);  // the ADTS header's (core) rate
    EXPECT_EQ(2048u, run.trim.startSkip);
    EXPECT_EQ(2048u + 24000u, run.trim.endSample);
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(0x58, run.frames[0][2]);  // LC, index 6, as ADTS carries HE-AAC

    // Not signalled, but the track's timescale is twice the 22.05 kHz core
    // rate: implicit SBR, counted at 44.1 kHz. Signalled absent: the core rate.
    Movie implicit;
    implicit.asc = {0x13, 0x90};  // LC, index 7, stereo
    implicit.mediaTimescale = 44100;
    implicit.mediaTime = 2048;
    run = readAll(build(implicit));
    ASSERT_FALSE(run.invalid) << run.log;
    EXPECT_EQ(2048u, run.trim.startSkip);
    EXPECT_EQ(2048u + 22050u, run.trim.endSample);
    // The added bits are the sync word 0x2B7, object type 5 and a present flag of 0. With SBR
    // ruled out the trim counts at 22050 Hz, so 2048 at 44100 becomes 1024 and half a second
    // 11025.
    implicit.asc = {0x13, 0x90, 0x56, 0xE5, 0x00};
    run = readAll(build(implicit));
    EXPECT_EQ(1024u, run.trim.startSkip);
    EXPECT_EQ(1024u + 11025u, run.trim.endSample);
}

// These files open, since their descriptions are sound, and the fault shows only while reading.
// Samples in front of it are still delivered. An empty sample is the exception that does not end
// the stream: samples 0 and 2 both come through.
TEST(Mp4AacAudioDataReader, TablesThatDoNotFitEndTheStreamWithALine)
{
    struct Case {
        const char* name;
        Movie movie;
        size_t frames;
        const char* line;
    } cases[] = {
        {"chunk offset past the end", Movie{}, 2, "[AST][ERR]Sample 2 at 100000 (7 bytes) lies outside the file"},
        {"sample-to-chunk runs out", Movie{}, 2, "[AST][ERR]Sample 2 lies beyond the chunk tables (1 chunks).\n"},
        {"zero-size sample", Movie{}, 2, "[AST][WRN]Sample 1 is empty, skipped.\n"},
        {"sample larger than ADTS holds", Movie{}, 0, "[AST][ERR]Sample 0 of 9000 bytes is larger than an ADTS"},
    };
    cases[0].movie.badOffset = 100000;
    // One chunk of two samples covers samples 0 and 1, so sample 2 has no offset.
    cases[1].movie.chunks = 1;
    cases[2].movie.sizes = {5, 0, 7};
    // The ADTS length field has 13 bits, at most 8191 with the header. An access unit can thus
    // have 8184 bytes, and 9000 does not fit.
    cases[3].movie.sizes = {9000};
    for (const Case& c : cases) {
        ReaderRun run = readAll(build(c.movie));
        ASSERT_FALSE(run.invalid) << c.name << run.log;
        EXPECT_EQ(c.frames, run.frames.size()) << c.name << run.log;
        EXPECT_NE(std::string::npos, run.log.find(c.line)) << c.name << run.log;
    }
}

// Unlike the faults met while reading, these are found when the file is opened: the reader stays
// invalid, no frame is read, and the log has to name the reason.
TEST(Mp4AacAudioDataReader, RefusedDescriptionsLeaveTheReaderInvalid)
{
    struct Case {
        const char* name;
        Movie movie;
        const char* line;
    } cases[] = {
        {"reserved frequency index", Movie{}, "a reserved sampling frequency index.\n"},
        {"AAC SSR", Movie{}, "audioObjectType=3, samplingFrequencyIndex=4, channelConfiguration=2): an audio object"},
        {"ER AAC LD", Movie{}, "audioObjectType=23"},
        {"MP3 in MP4", Movie{}, "[AST][ERR]Found no 'ALAC' audio format.\n"},
        {"sample sizes past their atom", Movie{}, "[AST][ERR]Sample size table does not fit its atom (1000 samples)"},
        {"cut AudioSpecificConfig", Movie{}, "cut short.\n"},
        {"no sample-to-chunk entry", Movie{}, "[AST][ERR]3 samples without a sample-to-chunk"},
    };
    cases[0].movie.asc = {0x16, 0x90};  // LC, index 13
    // The top five bits of the first byte are the object type: 0x1A gives 3, and 0xBA in the next
    // case gives 23.
    cases[1].movie.asc = {0x1A, 0x10};
    cases[2].movie.asc = {0xBA, 0x10};
    cases[3].movie.objectTypeIndication = 0x6B;
    // The table claims 1000 entries but its box holds only three.
    cases[4].movie.stszCount = 1000;
    // One byte holds the object type and just three of the four frequency index bits.
    cases[5].movie.asc = {0x12};
    cases[6].movie.stsc = {};
    for (const Case& c : cases) {
        ReaderRun run = readAll(build(c.movie));
        EXPECT_TRUE(run.invalid) << c.name;
        EXPECT_NE(std::string::npos, run.log.find(c.line)) << c.name << run.log;
    }
}

// sbr and ps have three states: -1 when the configuration says nothing, 0 when it says absent, 1
// when present. The two object types differ only for hierarchical signalling, where 5 or 29 wraps
// the core's 2; the backward-compatible form keeps 2 in both. extensionFrequency is 0 where no
// extension rate is given.
struct AscCase {
    const char* name;
    Bytes bytes;
    AscResult result;
    int32_t audioObjectType;
    int32_t coreObjectType;
    int32_t samplingFrequency;
    uint8_t channelConfiguration;
    int8_t sbr;
    int8_t ps;
    int32_t extensionFrequency;
};

TEST(AacConfig, ParsesCoreAndHeAacSignalling)
{
    // Failing cases check the fields as well, since parsing leaves what it has read so far. The
    // cut case reports 96000, the rate of index 0, although its three remaining bits would begin
    // index 4. The escaped type is 32 + 7 = 39. In 12 14 the first flag behind the channels is
    // set, which selects 960-sample frames.
    const AscCase cases[] = {
        {"LC 44.1 kHz stereo", {0x12, 0x10}, AscResult::OK, 2, 2, 44100, 2, -1, -1, 0},
        {"LC with SBR signalled absent", {0x12, 0x10, 0x56, 0xE5, 0x00}, AscResult::OK, 2, 2, 44100, 2, 0, -1, 0},
        // 5, index 6, stereo, index 3, core LC, GA flags.
        {"explicit hierarchical SBR", BitWriter().put(5, 5).put(4, 6).put(4, 2).put(4, 3).put(5, 2).put(3, 0).take(),
         AscResult::OK, 5, 2, 24000, 2, 1, -1, 48000},
        // 29 (PS), index 6, mono, index 3, core LC.
        {"explicit hierarchical PS", BitWriter().put(5, 29).put(4, 6).put(4, 1).put(4, 3).put(5, 2).put(3, 0).take(),
         AscResult::OK, 29, 2, 24000, 1, 1, 1, 48000},
        // LC, index 8, mono, GA, 0x2B7, SBR, present, index 5, 0x548, PS present.
        {"backward-compatible SBR and PS",
         BitWriter()
             .put(5, 2)
             .put(4, 8)
             .put(4, 1)
             .put(3, 0)
             .put(11, 0x2B7)
             .put(5, 5)
             .put(1, 1)
             .put(4, 5)
             .put(11, 0x548)
             .put(1, 1)
             .put(4, 0)
             .take(),
         AscResult::OK, 2, 2, 16000, 1, 1, 1, 32000},
        {"explicit 24-bit rate from the table",
         BitWriter().put(5, 2).put(4, 15).put(24, 44100).put(4, 2).put(3, 0).take(), AscResult::OK, 2, 2, 44100, 2, -1,
         -1, 0},
        {"explicit rate outside the table", BitWriter().put(5, 2).put(4, 15).put(24, 44000).put(4, 2).put(3, 0).take(),
         AscResult::UNSUPPORTED_FREQUENCY, 2, 2, 44000, 2, -1, -1, 0},
        {"escaped object type (ELD)", BitWriter().put(5, 31).put(6, 7).put(4, 3).put(4, 2).put(5, 0).take(),
         AscResult::UNSUPPORTED_OBJECT_TYPE, 39, 39, 48000, 2, -1, -1, 0},
        {"reserved index 14", BitWriter().put(5, 2).put(4, 14).put(4, 2).put(3, 0).take(),
         AscResult::RESERVED_FREQUENCY_INDEX, 2, 2, 0, 2, -1, -1, 0},
        {"program config element", {0x12, 0x00}, AscResult::UNSUPPORTED_CHANNELS, 2, 2, 44100, 0, -1, -1, 0},
        {"960-sample frames", {0x12, 0x14}, AscResult::UNSUPPORTED_FRAME_LENGTH, 2, 2, 44100, 2, -1, -1, 0},
        {"cut inside the frequency index", {0x12}, AscResult::TRUNCATED, 2, 2, 96000, 0, -1, -1, 0},
    };
    for (const AscCase& c : cases) {
        // A fresh configuration for each case, so a field left unset cannot carry a value over
        // from the case before.
        AacConfig config{};
        const AscResult result = parseAacConfig(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &config);
        EXPECT_EQ(c.result, result) << c.name << ": " << ascResultText(result);
        EXPECT_EQ(c.audioObjectType, config.audioObjectType) << c.name;
        EXPECT_EQ(c.coreObjectType, config.coreObjectType) << c.name;
        EXPECT_EQ(c.samplingFrequency, config.samplingFrequency) << c.name;
        EXPECT_EQ(c.channelConfiguration, config.channelConfiguration) << c.name;
        EXPECT_EQ(c.sbr, config.sbrPresentFlag) << c.name;
        EXPECT_EQ(c.ps, config.psPresentFlag) << c.name;
        EXPECT_EQ(c.extensionFrequency, config.extensionSamplingFrequency) << c.name;
    }
}

// The header built for an access unit equals the one ffmpeg's ADTS muxer
// wrote in front of the same stream's first frame.
TEST(AacConfig, AdtsHeaderMatchesFfmpegs)
{
    const std::string path = std::string(VANTREL_TEST_DATA) + "/aac/adts-lc-stereo.aac";
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, file) << path;
    uint8_t theirs[kAdtsHeaderLength] = {};
    const size_t got = fread(theirs, 1, sizeof theirs, file);
    fclose(file);
    ASSERT_EQ(sizeof theirs, got);
    // Joins the 13-bit length from the low two bits of byte 3, the whole of byte 4 and the top
    // three bits of byte 5.
    const uint32_t frameLength = (theirs[3] & 0x03u) << 11 | theirs[4] << 3 | theirs[5] >> 5;
    AacConfig config{};
    // Written out here, not taken from the fixture: 00010 0011 0010 is object type 2, index 3, two
    // channels. Only the length comes from the file, so the comparison really tests the other
    // header fields.
    const Bytes asc = {0x11, 0x90};  // LC, 48000 Hz, stereo
    ASSERT_EQ(AscResult::OK, parseAacConfig(asc.data(), 2, &config));
    uint8_t ours[kAdtsHeaderLength] = {};
    // The length read from the file includes the header, while buildAdtsHeader wants that of the
    // access unit alone.
    buildAdtsHeader(config, frameLength - kAdtsHeaderLength, ours);
    EXPECT_EQ(Bytes(theirs, theirs + kAdtsHeaderLength), Bytes(ours, ours + kAdtsHeaderLength));
}

}  // namespace
