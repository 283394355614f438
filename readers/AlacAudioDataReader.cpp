#include "AlacAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "FieldCursor.h"

namespace {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

constexpr uint32_t kMoov = fourcc('m', 'o', 'o', 'v');
constexpr uint32_t kMdat = fourcc('m', 'd', 'a', 't');
constexpr uint32_t kTrak = fourcc('t', 'r', 'a', 'k');
constexpr uint32_t kMdia = fourcc('m', 'd', 'i', 'a');
constexpr uint32_t kMinf = fourcc('m', 'i', 'n', 'f');
constexpr uint32_t kStbl = fourcc('s', 't', 'b', 'l');
constexpr uint32_t kStsd = fourcc('s', 't', 's', 'd');
constexpr uint32_t kStsz = fourcc('s', 't', 's', 'z');
constexpr uint32_t kStz2 = fourcc('s', 't', 'z', '2');
constexpr uint32_t kAlac = fourcc('a', 'l', 'a', 'c');
constexpr uint32_t kSyncword = fourcc('A', 'L', 'A', 'C');

// Top-level atoms that are expected and stepped over.
bool isKnownTopAtom(uint32_t type)
{
    static const uint32_t known[] = {
        fourcc('f', 't', 'y', 'p'), fourcc('f', 'r', 'e', 'e'), fourcc('m', 'e', 'c', 'o'), fourcc('m', 'e', 't', 'a'),
        fourcc('m', 'f', 'r', 'a'), fourcc('m', 'o', 'o', 'f'), fourcc('p', 'd', 'i', 'n'), fourcc('s', 'k', 'i', 'p'),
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
constexpr int64_t kStsdConfigEnd = 80;  // last byte of the ALAC configuration + 1
// Offsets in the 'stsz' / 'stz2' body: version and flags, constant size or
// field size, count, then the entries.
constexpr int64_t kSampleSizeFixedLength = 12;
constexpr int64_t kMaxSkip = 0x7FFFFFFF;

}  // namespace

AlacAudioDataReader::AlacAudioDataReader(const char* path)
    : AudioDataReader(path), reserved1(0), maxSamplePerFrame(0), reserved2(0), sampleSize(0), riceHistoryMult(0),
      riceInitialHistory(0), riceKmodifier(0), channels(0), reserved3(0), reserved4(0), maxCodedFrameSize(0),
      bitRate(0), sampleRate(0), frameCount(0), frameIndex(0), frameSizes(nullptr), mdatOffset(0), frameHeader{}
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
    invalid = false;
    uint8_t* position = frameHeader;
    writeBytes(position, 4, kSyncword, 1, "syncword", 1);
    position += 4;  // packetSize, per frame
    writeBytes(position, 1, sampleSize, 1, "bitPerSample", 0);
    writeBytes(position, 3, sampleRate & 0xFFFFFF, 1, "sampleRate", 0);
    writeBytes(position, 4, maxSamplePerFrame, 1, "maxSamplePerFrame", 0);

    printf("[AST][INF]parseAlacHeader:\n");
    printf("[AST][INF]sampleFrequency=%d\n", format.sampleFrequency);
    printf("[AST][INF]channelMap=%d(1-Mono/2-Stereo)\n", static_cast<int>(format.channelMap));
    if (!seekOrReport(mdatOffset, ACCESS_SEEK_SET)) {
        invalid = true;
    }
}

AlacAudioDataReader::~AlacAudioDataReader()
{
    delete[] frameSizes;
    frameSizes = nullptr;
}

AlacAudioDataReader::AtomRead AlacAudioDataReader::readAtomHeader(AtomHeader& atom, const char* lastAtomLine)
{
    uint8_t header[8];
    int32_t count = access->read(header, 8);
    if (count != 8) {
        reportShortRead(count);
        return access->isEof() ? AtomRead::END_OF_WALK : AtomRead::FAILED;
    }
    const uint8_t* position = header;
    uint32_t atomSize = readBytes(position, 4, 1, "atomSize", 0);
    atom.type = readBytes(position, 4, 1, "atomType", 1);
    if (atomSize == 0) {
        printf("%s", lastAtomLine);
        return AtomRead::END_OF_WALK;
    }
    atom.headerLength = 8;
    atom.size = atomSize;
    if (atomSize == 1) {
        uint8_t large[8];
        count = access->read(large, 8);
        if (count != 8) {
            reportShortRead(count);
            return access->isEof() ? AtomRead::END_OF_WALK : AtomRead::FAILED;
        }
        position = large;
        uint64_t high = readBytes(position, 4, 1, "atomLargeSizeHigh32", 0);
        uint64_t low = readBytes(position, 4, 1, "atomLargeSizeLow32", 0);
        atom.headerLength = 16;
        // Bodies of 2 GiB or more cannot be stepped over with a 32-bit seek.
        atom.size = (high != 0) ? kMaxSkip + 16 + 1 : static_cast<int64_t>(low);
    }
    printf("[AST][INF]atom:%c%c%c%c\n", printableChar(static_cast<uint8_t>(atom.type >> 24)),
           printableChar(static_cast<uint8_t>(atom.type >> 16)), printableChar(static_cast<uint8_t>(atom.type >> 8)),
           printableChar(static_cast<uint8_t>(atom.type)));
    atom.bodyLength = atom.size - atom.headerLength;
    if (atom.bodyLength < 0 || atom.bodyLength > kMaxSkip) {
        printf("[AST][ERR]Atom size out of range:%lld.\n", static_cast<long long>(atom.size));
        return AtomRead::FAILED;
    }
    return AtomRead::ATOM;
}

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
            int32_t position = tellOrReport();
            if (position < 0) {
                ok = false;
            } else if (!walkMoovAtoms(atom.bodyLength) || !seekOrReport(position, ACCESS_SEEK_SET)) {
                return false;
            }
        } else if (atom.type == kMdat) {
            int32_t position = tellOrReport();
            if (position < 0) {
                ok = false;
            } else {
                mdatOffset = position;
            }
        } else if (!isKnownTopAtom(atom.type)) {
            printf("[AST][WRN]Unexpecte top atom.\n");
        }
        if (!skipBody(atom.bodyLength) || !ok) {
            return false;
        }
    }
}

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
        if (atom.type == kTrak || atom.type == kMdia || atom.type == kMinf || atom.type == kStbl) {
            remaining -= atom.headerLength;
            continue;
        }
        if (atom.type == kStsd || atom.type == kStsz || atom.type == kStz2) {
            int32_t position = tellOrReport();
            if (position < 0) {
                return false;
            }
            bool parsed = (atom.type == kStsd) ? parseSampleDescription(atom.size, atom.bodyLength)
                                               : parseSampleSizes(atom.type, atom.size, atom.bodyLength);
            if (!parsed || !seekOrReport(position, ACCESS_SEEK_SET) || !skipBody(atom.bodyLength)) {
                return false;
            }
        } else if (!skipBody(atom.bodyLength)) {
            return false;
        }
        remaining -= atom.size;
    }
    return true;
}

uint8_t* AlacAudioDataReader::readBody(int64_t bodyLength)
{
    bool outOfMemory = false;
    uint8_t* body = readBlock(bodyLength, &outOfMemory);
    if (outOfMemory) {
        printf("[AST][ERR]Out of memory for an atom body of %lld bytes.\n", static_cast<long long>(bodyLength));
    }
    return body;
}

bool AlacAudioDataReader::parseSampleDescription(int64_t atomSize, int64_t bodyLength)
{
    if (atomSize < kStsdMinimumAtomSize || bodyLength < kStsdConfigEnd) {
        printf("[AST][ERR]Unexpected 'stsd' atom length.\n");
        return false;
    }
    uint8_t* body = readBody(bodyLength);
    if (body == nullptr) {
        return false;
    }
    const uint8_t* position = body + 4;
    uint32_t count = readBytes(position, 4, 1, "count", 0);
    position += 4;  // sample entry size
    uint32_t entryFormat = readBytes(position, 4, 1, "format", 1);
    if (count != 1 || entryFormat != kAlac) {
        printf("[AST][ERR]Found no 'ALAC' audio format.\n");
        delete[] body;
        return false;
    }
    position = body + 52;
    reserved1 = readBytes(position, 4, 1, "reserved1", 1);
    maxSamplePerFrame = readBytes(position, 4, 1, "maxSamplePerFrame", 0);
    reserved2 = static_cast<uint8_t>(readBytes(position, 1, 1, "reserved2", 0));
    sampleSize = static_cast<uint8_t>(readBytes(position, 1, 1, "sampleSize", 0));
    riceHistoryMult = static_cast<uint8_t>(readBytes(position, 1, 1, "riceHistoryMult", 0));
    riceInitialHistory = static_cast<uint8_t>(readBytes(position, 1, 1, "riceInitialHistory", 0));
    riceKmodifier = static_cast<uint8_t>(readBytes(position, 1, 1, "riceKmodifier", 0));
    channels = static_cast<uint8_t>(readBytes(position, 1, 1, "channels", 0));
    reserved3 = static_cast<uint8_t>(readBytes(position, 1, 1, "reserved3", 0));
    reserved4 = static_cast<uint8_t>(readBytes(position, 1, 1, "reserved4", 0));
    maxCodedFrameSize = readBytes(position, 4, 1, "maxCodedFrameSize", 0);
    bitRate = readBytes(position, 4, 1, "bitRate", 0);
    sampleRate = readBytes(position, 4, 1, "sampleRate", 0);
    delete[] body;
    setSampleFrequency(static_cast<int32_t>(sampleRate));
    setChannelMap(channels);
    return true;
}

bool AlacAudioDataReader::parseSampleSizes(uint32_t type, int64_t atomSize, int64_t bodyLength)
{
    if (atomSize < 20 || bodyLength < kSampleSizeFixedLength) {
        printf("[AST][ERR]Unexpected 'stsd' atom length.\n");
        return false;
    }
    uint8_t* body = readBody(bodyLength);
    if (body == nullptr) {
        return false;
    }
    // 'stz2' packs its entries in 4, 8 or 16 bits (field size in byte 7);
    // 32 bits reads like 'stsz'.
    uint32_t fieldBits = 32;
    if (type == kStz2) {
        fieldBits = body[7];
        if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16 && fieldBits != 32) {
            printf("[AST][ERR]Unsupported 'stz2' field size:%u.\n", fieldBits);
            delete[] body;
            return false;
        }
    }
    const uint8_t* position = body + 8;
    uint32_t totalFrames = readBytes(position, 4, 1, "totalFrames", 0);
    // The table must lie inside the atom (so inside the file) before it sizes an allocation.
    const uint64_t tableBytes = (static_cast<uint64_t>(totalFrames) * fieldBits + 7) / 8;
    if (static_cast<int32_t>(totalFrames) < 0 ||
        static_cast<uint64_t>(bodyLength - kSampleSizeFixedLength) < tableBytes) {
        printf("[AST][ERR]Unexpected 'stsd' atom length.\n");
        delete[] body;
        return false;
    }
    int32_t* sizes = new (std::nothrow) int32_t[totalFrames == 0 ? 1 : totalFrames];
    if (sizes == nullptr) {
        printf("[AST][ERR]Out of memory for %u frame sizes.\n", totalFrames);
        delete[] body;
        return false;
    }
    uint8_t bitsLeft = 8;
    for (uint32_t i = 0; i < totalFrames; ++i) {
        if (fieldBits == 32) {
            sizes[i] = static_cast<int32_t>(readBytes(position, 4, 1, "frameSize", 0));
        } else {
            sizes[i] =
                static_cast<int32_t>(readBits(position, static_cast<uint8_t>(fieldBits), bitsLeft, "frameSize", 0));
        }
    }
    delete[] body;
    delete[] frameSizes;
    frameSizes = sizes;
    frameCount = static_cast<int32_t>(totalFrames);
    return true;
}

int32_t AlacAudioDataReader::getFrameLength()
{
    if (frameSizes == nullptr || frameIndex < 0 || frameIndex >= frameCount) {
        return -1;
    }
    return frameSizes[frameIndex];
}

AudioFrame* AlacAudioDataReader::readFrame()
{
    frame.length = 0;
    if (frameIndex >= frameCount) {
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
    frameIndex += 1;
    return &frame;
}
