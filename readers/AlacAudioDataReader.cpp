/*
 * Finds the decoder configuration, the frame sizes and the start of the media data in one pass
 * over the atom tree, then serves frames in strict sequence. walkTopAtoms descends into 'moov'
 * through walkMoovAtoms, which passes the table atoms to parseTableAtom; the results land in
 * config, table and mdatOffset. The constructor turns them into a header template and leaves the
 * input at the first media byte. From there readFrame relies on the file position alone, so
 * nothing else may move it between calls.
 */
#include "AlacAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "access/FieldCursor.h"
#include "access/FieldReader.h"

namespace {

constexpr uint32_t kMoov = fourcc("moov");
constexpr uint32_t kMdat = fourcc("mdat");
constexpr uint32_t kTrak = fourcc("trak");
constexpr uint32_t kMdia = fourcc("mdia");
constexpr uint32_t kMinf = fourcc("minf");
constexpr uint32_t kStbl = fourcc("stbl");
constexpr uint32_t kStsd = fourcc("stsd");
constexpr uint32_t kStsz = fourcc("stsz");
constexpr uint32_t kStz2 = fourcc("stz2");
constexpr uint32_t kAlac = fourcc("alac");
constexpr uint32_t kSyncword = fourcc("ALAC");

// Top-level atoms that are expected and stepped over.
bool isKnownTopAtom(uint32_t type)
{
    static const uint32_t known[] = {
        fourcc("ftyp"), fourcc("free"), fourcc("meco"), fourcc("meta"),
        fourcc("mfra"), fourcc("moof"), fourcc("pdin"), fourcc("skip"),
    };
    for (uint32_t k : known) {
        if (k == type) {
            return true;
        }
    }
    return false;
}

// Offsets in the 'stsd' body.
constexpr int64_t kStsdMinimumAtomSize = 88;
constexpr uint32_t kStsdFormatEnd = 16;    // version, flags, count, entry size, format
constexpr uint32_t kStsdConfigStart = 52;  // the ALAC configuration
// The configuration is 28 bytes long, so 52 + 28 = 80; an 8-byte atom header on top makes the
// minimum atom size of 88.
constexpr int64_t kStsdConfigEnd = 80;     // last byte of the ALAC configuration + 1
// Offsets in the 'stsz' / 'stz2' body: version and flags, constant size or
// field size, count, then the entries.
constexpr int64_t kSampleSizeFixedLength = 12;
// 8 bytes of atom header and the 12 fixed bytes, so a table without entries passes.
constexpr int64_t kSampleSizeMinimumAtomSize = 20;
constexpr int64_t kMaxSkip = 0x7FFFFFFF;

}  // namespace

AlacAudioDataReader::AlacAudioDataReader(const char* path) : AlacAudioDataReader(openInput(path)) {}

AlacAudioDataReader::AlacAudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), config{}, table{}, frameIndex(0), mdatOffset(0), frameHeader{}
{
    if (!access->isOpen()) {
        return;
    }
    if (!walkTopAtoms()) {
        return;
    }
    if (mdatOffset <= 0) {
        printf("[AST][ERR]No 'mdat' atom found.\n");
        return;
    }
    // Cleared here and not earlier, so that the early returns above leave the flag as the base
    // class set it.
    invalid = false;
    // The 16 bytes are syncword 4, packet size 4, bits per sample 1, rate 3 and samples per frame
    // 4. writeBytes moves position on, so just the packet size needs a step by hand.
    uint8_t* position = frameHeader;
    writeBytes(position, 4, kSyncword, 1, "syncword", 1);
    position += 4;  // packetSize, per frame
    writeBytes(position, 1, config.sampleSize, 1, "bitPerSample", 0);
    writeBytes(position, 3, config.sampleRate & 0xFFFFFF, 1, "sampleRate", 0);
    writeBytes(position, 4, config.maxSamplePerFrame, 1, "maxSamplePerFrame", 0);

    printf("[AST][INF]parseAlacHeader:\n");
    printf("[AST][INF]sampleFrequency=%d\n", format.sampleFrequency);
    printf("[AST][INF]channelMap=%d(1-Mono/2-Stereo)\n", static_cast<int>(format.channelMap));
    // The walk stopped wherever the atoms ended, and readFrame does not seek. If this fails, the
    // reader is marked invalid again.
    if (!seekOrReport(mdatOffset, ACCESS_SEEK_SET)) {
        invalid = true;
    }
}

AlacAudioDataReader::~AlacAudioDataReader()
{
    delete[] table.frameSizes;
    table.frameSizes = nullptr;
}

// On ATOM the input stands at the first body byte. END_OF_WALK is a successful end and FAILED an
// error; with either, the lengths in atom may be unset.
AlacAudioDataReader::AtomRead AlacAudioDataReader::readAtomHeader(AtomHeader& atom, const char* lastAtomLine)
{
    uint8_t header[8];
    int32_t count = access->read(header, 8);
    // Running out of file is how the walk over the top atoms normally ends, so a short read at the
    // end of the file does not count as a failure.
    if (count != 8) {
        reportShortRead(count);
        return access->isEof() ? AtomRead::END_OF_WALK : AtomRead::FAILED;
    }
    FieldReader fields(header, sizeof header);
    uint32_t atomSize = fields.be(4, "atomSize");
    atom.type = fields.be(4, "atomType", kHexField);
    if (atomSize == 0) {
        printf("%s", lastAtomLine);
        return AtomRead::END_OF_WALK;
    }
    atom.headerLength = 8;
    atom.size = atomSize;
    // Size 1 marks a 64-bit size in the next 8 bytes, which belong to the header: 8 + 8 = 16.
    if (atomSize == 1) {
        uint8_t large[8];
        count = access->read(large, 8);
        if (count != 8) {
            reportShortRead(count);
            return access->isEof() ? AtomRead::END_OF_WALK : AtomRead::FAILED;
        }
        FieldReader largeFields(large, sizeof large);
        uint64_t high = largeFields.be(4, "atomLargeSizeHigh32");
        uint64_t low = largeFields.be(4, "atomLargeSizeLow32");
        atom.headerLength = 16;
        // Bodies of 2 GiB or more cannot be stepped over with a 32-bit seek.
        atom.size = (high != 0) ? kMaxSkip + 16 + 1 : static_cast<int64_t>(low);
    }
    printf("[AST][INF]atom:%c%c%c%c\n", printableChar(static_cast<uint8_t>(atom.type >> 24)),
           printableChar(static_cast<uint8_t>(atom.type >> 16)), printableChar(static_cast<uint8_t>(atom.type >> 8)),
           printableChar(static_cast<uint8_t>(atom.type)));
    // A size smaller than its header gives a negative body: 5 - 8 = -3. A 64-bit size with a
    // nonzero high half was set to kMaxSkip + 17, which gives a body of kMaxSkip + 1, so the same
    // test refuses it.
    atom.bodyLength = atom.size - atom.headerLength;
    if (atom.bodyLength < 0 || atom.bodyLength > kMaxSkip) {
        printf("[AST][ERR]Atom size out of range:%lld.\n", static_cast<long long>(atom.size));
        return AtomRead::FAILED;
    }
    return AtomRead::ATOM;
}

// Steps relative to the current position, so the input must stand at the first byte of the body.
bool AlacAudioDataReader::skipBody(int64_t bodyLength)
{
    // bodyLength was checked against the 32-bit range when the header was read.
    return seekOrReport(static_cast<int32_t>(bodyLength), ACCESS_SEEK_CUR);
}

bool AlacAudioDataReader::walkTopAtoms()
{
    for (;;) {
        AtomHeader atom{};
        AtomRead got = readAtomHeader(atom, "[AST][INF]Last top atom reached.\n");
        if (got != AtomRead::ATOM) {
            return got == AtomRead::END_OF_WALK;
        }
        bool ok = true;
        if (atom.type == kMoov) {
            // The inner walk may stop before the end of 'moov'. Going back to the start of the
            // body lets the common skipBody below land on the next top atom.
            int32_t position = tellOrReport();
            if (position < 0) {
                ok = false;
            } else if (!walkMoovAtoms(atom.bodyLength) || !seekOrReport(position, ACCESS_SEEK_SET)) {
                return false;
            }
        } else if (atom.type == kMdat) {
            // The first byte behind the header, where the frames begin. With several 'mdat' atoms
            // the last one counts.
            int32_t position = tellOrReport();
            if (position < 0) {
                ok = false;
            } else {
                mdatOffset = position;
            }
        } else if (!isKnownTopAtom(atom.type)) {
            // The warning is the sole difference: an unknown atom is stepped over like a known
            // one.
            printf("[AST][WRN]Unexpecte top atom.\n");
        }
        if (!skipBody(atom.bodyLength) || !ok) {
            return false;
        }
    }
}

// Flattens the tree: one loop and one counter serve all levels, remaining being the bytes of
// 'moov' not yet passed.
bool AlacAudioDataReader::walkMoovAtoms(int64_t remaining)
{
    while (remaining > 0) {
        AtomHeader atom{};
        AtomRead got = readAtomHeader(atom, "[AST][INF]Last moov child atom reached.\n");
        if (got != AtomRead::ATOM) {
            return got == AtomRead::END_OF_WALK;
        }
        // A child never reaches past the end of 'moov'.
        if (atom.size > remaining) {
            printf("[AST][ERR]Atom size out of range:%lld (moov has %lld bytes left).\n",
                   static_cast<long long>(atom.size), static_cast<long long>(remaining));
            return false;
        }
        // A container gives up just its header, and the next turns of the loop read its children.
        // With 200 bytes left and a 'trak' of 100, remaining becomes 192; once its 92 bytes of
        // children are taken off it is 100, as if the atom had been skipped whole.
        if (atom.type == kTrak || atom.type == kMdia || atom.type == kMinf || atom.type == kStbl) {
            remaining -= atom.headerLength;
            continue;
        }
        if (atom.type == kStsd || atom.type == kStsz || atom.type == kStz2) {
            // Parsing reads the body and moves the input, so the position is restored before the
            // body is stepped over.
            int32_t position = tellOrReport();
            if (position < 0) {
                return false;
            }
            if (!parseTableAtom(atom) || !seekOrReport(position, ACCESS_SEEK_SET) || !skipBody(atom.bodyLength)) {
                return false;
            }
        } else if (!skipBody(atom.bodyLength)) {
            return false;
        }
        remaining -= atom.size;
    }
    return true;
}

std::unique_ptr<uint8_t[]> AlacAudioDataReader::readBody(int64_t bodyLength)
{
    bool outOfMemory = false;
    // A null result can have more than one reason; the flag singles out the failed allocation,
    // which gets its line here.
    std::unique_ptr<uint8_t[]> body = readBlock(bodyLength, &outOfMemory);
    if (outOfMemory) {
        printf("[AST][ERR]Out of memory for an atom body of %lld bytes.\n", static_cast<long long>(bodyLength));
    }
    return body;
}

bool AlacAudioDataReader::parseTableAtom(const AtomHeader& atom)
{
    const bool description = atom.type == kStsd;
    const int64_t minimumSize = description ? kStsdMinimumAtomSize : kSampleSizeMinimumAtomSize;
    const int64_t minimumBody = description ? kStsdConfigEnd : kSampleSizeFixedLength;
    // Both lengths are tested because the header may take 16 bytes: an 'stsd' of 88 bytes then has
    // a body of 72, too short for a configuration that ends at 80.
    if (atom.size < minimumSize || atom.bodyLength < minimumBody) {
        printf("[AST][ERR]Unexpected 'stsd' atom length.\n");
        return false;
    }
    const std::unique_ptr<uint8_t[]> body = readBody(atom.bodyLength);
    if (body == nullptr) {
        return false;
    }
    FieldReader fields(body.get(), static_cast<uint32_t>(atom.bodyLength));
    fields.skip(4);  // version and flags
    return description ? parseSampleDescription(fields) : parseSampleSizes(atom.type, fields);
}

// Accepts a single sample entry of format 'alac'. Another description is refused, which ends the
// atom walk with a failure.
bool AlacAudioDataReader::parseSampleDescription(FieldReader& fields)
{
    uint32_t count = fields.be(4, "count");
    fields.skip(4);  // sample entry size
    uint32_t entryFormat = fields.be(4, "format", kHexField);
    if (count != 1 || entryFormat != kAlac) {
        printf("[AST][ERR]Found no 'ALAC' audio format.\n");
        return false;
    }
    // 52 - 16 = 36 bytes: 28 left of the audio sample entry and the 8-byte header of the atom
    // around the configuration.
    fields.skip(kStsdConfigStart - kStsdFormatEnd);
    config.parse(fields);
    setSampleFrequency(static_cast<int32_t>(config.sampleRate));
    setChannelMap(config.channels);
    return true;
}

// Takes 28 bytes in file order. The sequence of calls is the layout, so none of them can be moved
// or dropped.
void AlacAudioDataReader::AlacConfig::parse(FieldReader& fields)
{
    reserved1 = fields.be(4, "reserved1", kHexField);
    maxSamplePerFrame = fields.be(4, "maxSamplePerFrame");
    reserved2 = static_cast<uint8_t>(fields.be(1, "reserved2"));
    sampleSize = static_cast<uint8_t>(fields.be(1, "sampleSize"));
    riceHistoryMult = static_cast<uint8_t>(fields.be(1, "riceHistoryMult"));
    riceInitialHistory = static_cast<uint8_t>(fields.be(1, "riceInitialHistory"));
    riceKmodifier = static_cast<uint8_t>(fields.be(1, "riceKmodifier"));
    channels = static_cast<uint8_t>(fields.be(1, "channels"));
    reserved3 = static_cast<uint8_t>(fields.be(1, "reserved3"));
    reserved4 = static_cast<uint8_t>(fields.be(1, "reserved4"));
    maxCodedFrameSize = fields.be(4, "maxCodedFrameSize");
    bitRate = fields.be(4, "bitRate");
    sampleRate = fields.be(4, "sampleRate");
}

bool AlacAudioDataReader::parseSampleSizes(uint32_t type, FieldReader& fields)
{
    // 'stz2' packs its entries in 4, 8 or 16 bits (field size in the low
    // byte of this field); 32 bits reads like 'stsz'.
    const uint32_t constantOrFieldSize = fields.be(4, "sampleSize");
    uint32_t fieldBits = 32;
    if (type == kStz2) {
        fieldBits = constantOrFieldSize & 0xFF;
        if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16 && fieldBits != 32) {
            printf("[AST][ERR]Unsupported 'stz2' field size:%u.\n", fieldBits);
            return false;
        }
    }
    uint32_t totalFrames = fields.be(4, "totalFrames");
    // The table must lie inside the atom (so inside the file) before it sizes an allocation.
    const uint64_t tableBytes = (static_cast<uint64_t>(totalFrames) * fieldBits + 7) / 8;
    // frameCount is signed, so counts from 0x80000000 up are refused. Bits round up to whole
    // bytes: five 4-bit entries need (20 + 7) / 8 = 3. The product is formed in 64 bits, as
    // 0x10000000 entries of 32 bits would overflow 32.
    if (static_cast<int32_t>(totalFrames) < 0 || fields.left() < tableBytes) {
        printf("[AST][ERR]Unexpected 'stsd' atom length.\n");
        return false;
    }
    // An empty table still gets one element; frameCount stays 0, and readFrame then reports that
    // no frame is left.
    int32_t* sizes = new (std::nothrow) int32_t[totalFrames == 0 ? 1 : totalFrames];
    if (sizes == nullptr) {
        printf("[AST][ERR]Out of memory for %u frame sizes.\n", totalFrames);
        return false;
    }
    for (uint32_t i = 0; i < totalFrames; ++i) {
        if (fieldBits == 32) {
            // A size with its top bit set turns negative here, and readFrame answers it with an
            // empty frame.
            sizes[i] = static_cast<int32_t>(fields.be(4, "frameSize"));
        } else {
            sizes[i] = static_cast<int32_t>(fields.bits(static_cast<uint8_t>(fieldBits), "frameSize"));
        }
    }
    // The new table is complete before the old one is freed, so a second size atom in 'moov'
    // replaces the first without a leak.
    delete[] table.frameSizes;
    table.frameSizes = sizes;
    table.frameCount = static_cast<int32_t>(totalFrames);
    return true;
}

// Gives the size without the 16-byte header, or -1 past the end or without a table. It changes no
// state.
int32_t AlacAudioDataReader::getFrameLength()
{
    if (table.frameSizes == nullptr || frameIndex < 0 || frameIndex >= table.frameCount) {
        return -1;
    }
    return table.frameSizes[frameIndex];
}

AudioFrame* AlacAudioDataReader::readFrame()
{
    // Cleared first, so that the early returns below hand out an empty frame.
    frame.length = 0;
    if (frameIndex >= table.frameCount) {
        printf("[AST][WRN]No more frame to read.\n");
        return &frame;
    }
    const int32_t n = getFrameLength();
    if (n <= 0) {
        return &frame;
    }
    // A frame that the file cannot hold is not allocated for: the run ends
    // as a short read would, with the count that the read would return.
    if (!holdsOrReport(n)) {
        return &frame;
    }
    // Fills the gap that the constructor left at offset 4. The size excludes the header: 1000
    // bytes of data give packetSize 1000 and a frame.length of 1016.
    uint8_t* position = frameHeader + 4;
    writeBytes(position, 4, static_cast<uint32_t>(n) & 0x7FFFFFFFu, 1, "packetSize", 0);
    if (!reserveFrame(n + kFrameHeaderLength)) {
        printf("[AST][ERR]Out of memory for a frame of %d bytes.\n", n + kFrameHeaderLength);
        return &frame;
    }
    memcpy(frame.data, frameHeader, kFrameHeaderLength);
    if (!readExactly(frame.data + kFrameHeaderLength, n)) {
        return &frame;
    }
    frame.length = n + kFrameHeaderLength;
    // Moves on after a complete read, so after a failure the index still names the frame that
    // failed.
    frameIndex += 1;
    return &frame;
}
