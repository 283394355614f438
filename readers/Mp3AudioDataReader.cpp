/*
 * Finds the first MPEG audio frame of a stream and then hands out one frame per readFrame call.
 * Construction on an open input tries an ID3v2 tag, printing the frames it recognises, probes a
 * few offsets for a frame header, prints the ID3v1 tag and seeks back to the frame found. From
 * there readFrame parses four header bytes, derives the frame length from them and reads the rest.
 * The header parser stores its fields in the header member first, because the sampling frequency
 * and length calculations read them from there.
 */
#include "Mp3AudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "access/FieldCursor.h"
#include "access/FieldReader.h"

namespace {

// Eleven set bits, not twelve: the bit after them already belongs to the version, and it is 0 for
// MPEG-2.5.
constexpr uint16_t kMp3SyncWord = 0x7FF;
constexpr uint32_t kId3Magic = 0x494433;  // "ID3"
constexpr uint8_t kId3v22 = 2;
constexpr uint8_t kId3v24 = 4;
constexpr uint8_t kId3v24FooterFlag = 0x10;
// Three bytes of identifier and three of size; the later versions use four and four plus two flag
// bytes.
constexpr int32_t kId3v22FrameHeaderLength = 6;
constexpr int32_t kId3v2FrameHeaderLength = 10;
constexpr int32_t kId3v24FooterLength = 10;

// These are the raw two-bit codes of the frame header, so a version can index kSamplingFrequencies
// directly.
enum : int32_t { VERSION_25 = 0, VERSION_RESERVED = 1, VERSION_2 = 2, VERSION_1 = 3 };
// The layer codes run backwards, with the highest code standing for Layer I.
enum : int32_t { LAYER_RESERVED = 0, LAYER_III = 1, LAYER_II = 2, LAYER_I = 3 };
constexpr int32_t kModeSingleChannel = 3;
constexpr uint8_t kFreeFormatIndex = 0;
constexpr uint8_t kBadBitRateIndex = 15;

// Sampling frequencies by version (MPEG-2.5, reserved, MPEG-2, MPEG-1) and index 0..2.
constexpr int32_t kSamplingFrequencies[4][3] = {
    {11025, 12000, 8000}, {-1, -1, -1}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// Bitrates in kbit/s for bitRateIndex 0..14.
constexpr int32_t kMpeg1Layer1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr int32_t kMpeg1Layer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int32_t kMpeg1Layer3[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int32_t kMpeg2Layer1[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr int32_t kMpeg2Layer23[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Gives the bitrate in kbit/s, 0 for free format and -1 for a combination without a table entry.
// Neither is reported here: both lead getFrameLength to a result below the header size, which
// readFrame then rejects.
int32_t bitRateOf(int32_t version, int32_t layer, uint8_t index)
{
    if (index == kFreeFormatIndex) {
        return 0;
    }
    // The tables have 15 entries, so index 15 has to be turned away before the lookup.
    if (index >= kBadBitRateIndex || version == VERSION_RESERVED || layer == LAYER_RESERVED) {
        return -1;
    }
    const int32_t* table = nullptr;
    if (version == VERSION_1) {
        table = layer == LAYER_I ? kMpeg1Layer1 : layer == LAYER_II ? kMpeg1Layer2 : kMpeg1Layer3;
    } else if (version == VERSION_2) {
        table = layer == LAYER_I ? kMpeg2Layer1 : kMpeg2Layer23;
    } else {
        // MPEG-2.5: Layer III at the low bitrates, Layers I and II from the MPEG-1 tables.
        table = layer == LAYER_III ? kMpeg2Layer23 : layer == LAYER_I ? kMpeg1Layer1 : kMpeg1Layer2;
    }
    return table[index];
}

// Layer III carries half as many samples outside MPEG-1, 576 instead of 1152, which also halves
// the frame length at the same bitrate and sampling frequency.
int32_t samplesPerFrameOf(int32_t version, int32_t layer)
{
    if (version == VERSION_RESERVED || layer == LAYER_RESERVED) {
        return -1;
    }
    if (layer == LAYER_I) {
        return 384;
    }
    if (layer == LAYER_III && version != VERSION_1) {
        return 576;
    }
    return 1152;
}

// ID3v2.2 frame identifiers in the three high bytes.
constexpr uint32_t id3v22FrameIds[] = {
    fourcc("BUF"), fourcc("CNT"), fourcc("COM"), fourcc("CRA"), fourcc("CRM"), fourcc("ETC"), fourcc("EQU"),
    fourcc("GEO"), fourcc("IPL"), fourcc("LNK"), fourcc("MCI"), fourcc("MLL"), fourcc("PIC"), fourcc("POP"),
    fourcc("REV"), fourcc("RVA"), fourcc("SLT"), fourcc("STC"), fourcc("TAL"), fourcc("TBP"), fourcc("TCM"),
    fourcc("TCO"), fourcc("TCR"), fourcc("TDA"), fourcc("TDY"), fourcc("TEN"), fourcc("TFT"), fourcc("TIM"),
    fourcc("TKE"), fourcc("TLA"), fourcc("TLE"), fourcc("TMT"), fourcc("TOA"), fourcc("TOF"), fourcc("TOL"),
    fourcc("TOR"), fourcc("TOT"), fourcc("TP1"), fourcc("TP2"), fourcc("TP3"), fourcc("TP4"), fourcc("TPA"),
    fourcc("TPB"), fourcc("TRC"), fourcc("TRD"), fourcc("TRK"), fourcc("TSI"), fourcc("TSS"), fourcc("TT1"),
    fourcc("TT2"), fourcc("TT3"), fourcc("TXT"), fourcc("TXX"), fourcc("TYE"), fourcc("UFI"), fourcc("ULT"),
    fourcc("WAF"), fourcc("WAR"), fourcc("WAS"), fourcc("WCM"), fourcc("WCP"), fourcc("WPB"), fourcc("WXX"),
};
static_assert(sizeof(id3v22FrameIds) / sizeof(id3v22FrameIds[0]) == 63, "63 ID3v2.2 frame identifiers");

// The ID3v2.3 frame identifiers, then those ID3v2.4 adds.
constexpr uint32_t id3v2FrameIds[] = {
    fourcc("AENC"), fourcc("APIC"), fourcc("COMM"), fourcc("COMR"), fourcc("ENCR"), fourcc("EQUA"), fourcc("ETCO"),
    fourcc("GEOB"), fourcc("GRID"), fourcc("IPLS"), fourcc("LINK"), fourcc("MCDI"), fourcc("MLLT"), fourcc("OWNE"),
    fourcc("PRIV"), fourcc("PCNT"), fourcc("POPM"), fourcc("POSS"), fourcc("RBUF"), fourcc("RVAD"), fourcc("RVRB"),
    fourcc("SYLT"), fourcc("SYTC"), fourcc("TALB"), fourcc("TBPM"), fourcc("TCOM"), fourcc("TCON"), fourcc("TCOP"),
    fourcc("TDAT"), fourcc("TDLY"), fourcc("TENC"), fourcc("TEXT"), fourcc("TFLT"), fourcc("TIME"), fourcc("TIT1"),
    fourcc("TIT2"), fourcc("TIT3"), fourcc("TKEY"), fourcc("TLAN"), fourcc("TLEN"), fourcc("TMED"), fourcc("TOAL"),
    fourcc("TOFN"), fourcc("TOLY"), fourcc("TOPE"), fourcc("TORY"), fourcc("TOWN"), fourcc("TPE1"), fourcc("TPE2"),
    fourcc("TPE3"), fourcc("TPE4"), fourcc("TPOS"), fourcc("TPUB"), fourcc("TRCK"), fourcc("TRDA"), fourcc("TRSN"),
    fourcc("TRSO"), fourcc("TSIZ"), fourcc("TSRC"), fourcc("TSSE"), fourcc("TYER"), fourcc("TXXX"), fourcc("UFID"),
    fourcc("USER"), fourcc("USLT"), fourcc("WCOM"), fourcc("WCOP"), fourcc("WOAF"), fourcc("WOAR"), fourcc("WOAS"),
    fourcc("WORS"), fourcc("WPAY"), fourcc("WPUB"), fourcc("WXXX"), fourcc("ASPI"), fourcc("EQU2"), fourcc("RVA2"),
    fourcc("SEEK"), fourcc("SIGN"), fourcc("TDEN"), fourcc("TDOR"), fourcc("TDRC"), fourcc("TDRL"), fourcc("TDTG"),
    fourcc("TIPL"), fourcc("TMCL"), fourcc("TMOO"), fourcc("TPRO"), fourcc("TSOA"), fourcc("TSOP"), fourcc("TSOT"),
    fourcc("TSST"),
};
static_assert(sizeof(id3v2FrameIds) / sizeof(id3v2FrameIds[0]) == 92, "92 ID3v2.3/2.4 frame identifiers");

// Compares all four bytes, so a three-letter ID3v2.2 identifier matches only if the byte read
// along with it is zero.
template <size_t N>
bool isKnownId(const uint32_t (&ids)[N], uint32_t tagId)
{
    for (uint32_t id : ids) {
        if (id == tagId) {
            return true;
        }
    }
    return false;
}

// Each byte contributes its low 7 bits, most significant first.
int32_t syncsafeOf(uint32_t raw)
{
    // The top bit of each byte is dropped: 00 00 02 01 gives 2 * 128 + 1 = 257. Four groups of 7
    // bits make at most 268435455, so the result is never negative.
    return static_cast<int32_t>(((raw >> 24) & 0x7F) << 21 | ((raw >> 16) & 0x7F) << 14 | ((raw >> 8) & 0x7F) << 7 |
                                (raw & 0x7F));
}

// Prints one ID3v1 text field, which ends at its first zero byte or at the end
// of the field; bytes that are not printable ASCII show as '.'.
void printId3v1Text(const char* name, const uint8_t* field, size_t length)
{
    // One byte more than the longest ID3v1 field and zero-filled, so the text stays terminated
    // even when all 30 bytes are used.
    char text[31] = {};
    size_t used = 0;
    while (used < length && used < sizeof(text) - 1 && field[used] != 0) {
        text[used] = printableChar(field[used]);
        ++used;
    }
    printf("[AST][INF]ID3V1, %s:%s\n", name, text);
}

}  // namespace

Mp3AudioDataReader::Mp3AudioDataReader(const char* path) : Mp3AudioDataReader(openInput(path)) {}

Mp3AudioDataReader::Mp3AudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), id3v1Tag{}, id3v2{}, id3v2Frame{}, frameHeaderBytes{}, header{},
      firstFrameOffset(0)
{
    // With an input that did not open, the members keep their zero values and no search takes
    // place.
    if (access->isOpen()) {
        locateFirstFrame();
    }
}

Mp3AudioDataReader::~Mp3AudioDataReader() = default;

void Mp3AudioDataReader::setSampleFrequency(int32_t samplingFrequencyIndex)
{
    // The version comes from the header member, so that must be filled before this call. The
    // checks keep both indexes inside the 4 by 3 table; index 3 is a value the two header bits can
    // hold but the table does not.
    if (header.version < 0 || header.version > VERSION_1 || samplingFrequencyIndex < 0 || samplingFrequencyIndex > 2) {
        format.sampleFrequency = -1;
        return;
    }
    format.sampleFrequency = kSamplingFrequencies[header.version][samplingFrequencyIndex];
}

void Mp3AudioDataReader::setChannelMap(uint32_t mode)
{
    // Only the low byte counts. A value above 3 gives 0, which parseMp3DataFrameHeader treats as a
    // failed mapping.
    const uint32_t low = mode & 0xFF;
    format.channelMap = low <= 2 ? 2u : low == kModeSingleChannel ? 1u : 0u;
}

// Works on the header and sampling frequency left by the last successful parse. The result counts
// the 4 header bytes too.
int32_t Mp3AudioDataReader::getFrameLength()
{
    const int32_t fs = format.sampleFrequency;
    if (fs <= 0) {
        return 0;
    }
    const int32_t bitRate = bitRateOf(header.version, header.layer, header.bitRateIndex);
    const int32_t padding = header.padding;
    // Free format and index 15 skip this branch and use the general formula below. For 384 kbit/s
    // at 44100 Hz, 4608000 / 44100 gives 104 slots, or 416 bytes; padding adds a whole slot,
    // making 420. The division must truncate before the multiplication by 4, or the length would
    // no longer be a whole number of slots.
    if (header.layer == LAYER_I && header.bitRateIndex >= 1 && header.bitRateIndex <= 14) {
        // Layer I counts 4-byte slots.
        return (12 * bitRate * 1000 / fs + padding) * 4;
    }
    // The factor 125 is 1000 bits per kbit divided by 8 bits per byte. MPEG-1 Layer III at 128
    // kbit/s and 44100 Hz gives 1152 * 128 * 125 / 44100 = 417 bytes, or 418 with padding. Free
    // format leaves just the padding, 0 or 1, and index 15 gives a value of 1 or less.
    return samplesPerFrameOf(header.version, header.layer) * bitRate * 125 / fs + padding;
}

// Consumes four bytes from the current position, and they stay in frameHeaderBytes for readFrame
// to copy. The field widths add up to 32 bits and must be read in this order. For FF FB 90 00 the
// result is version 3, layer 1, bitrate index 9 and sampling index 0: MPEG-1 Layer III, 128
// kbit/s, 44100 Hz.
bool Mp3AudioDataReader::parseMp3DataFrameHeader()
{
    if (!readExactly(frameHeaderBytes, kFrameHeaderLength)) {
        return false;
    }
    FieldReader fields(frameHeaderBytes, kFrameHeaderLength);
    header.syncWord = static_cast<uint16_t>(fields.bits(11, "syncWord", kHexField));
    // A mismatch leaves the other header fields and the format from the previous frame untouched.
    // A trailing ID3v1 tag ends up here, since its first bytes "TA" give 2A2.
    if (header.syncWord != kMp3SyncWord) {
        printf("[AST][INF]MP3 file sync word mismatch(%03X != %03X).\n", header.syncWord, kMp3SyncWord);
        return false;
    }
    header.version = static_cast<int32_t>(fields.bits(2, "version"));
    header.layer = static_cast<int32_t>(fields.bits(2, "layer"));
    // Holds the bit as stored; in MPEG audio a 1 means that no CRC follows the header.
    header.errorProtection = fields.bits(1, "errorProtection") != 0;
    header.bitRateIndex = static_cast<uint8_t>(fields.bits(4, "bitRateIndex"));
    header.samplingFrequencyIndex = static_cast<uint8_t>(fields.bits(2, "samplingFrequencyIndex"));
    header.padding = static_cast<uint8_t>(fields.bits(1, "padding"));
    header.reserved = static_cast<uint8_t>(fields.bits(1, "reserved", kHexField));
    header.mode = static_cast<int32_t>(fields.bits(2, "mode"));
    header.modeExtension = static_cast<uint8_t>(fields.bits(2, "modeExtension"));
    header.copyRight = fields.bits(1, "copyRight") != 0;
    header.original = fields.bits(1, "original") != 0;
    header.emphasis = static_cast<int32_t>(fields.bits(2, "emphasis"));

    // Must come after header.version is stored, because the same index means 44100 Hz in MPEG-1
    // and 22050 Hz in MPEG-2.
    setSampleFrequency(header.samplingFrequencyIndex);
    setChannelMap(static_cast<uint32_t>(header.mode));
    // Turns the descending layer codes into 0 for Layer I, 1 for Layer II and 2 for what remains.
    format.mp3.layer = header.layer == LAYER_I ? 0u : header.layer == LAYER_II ? 1u : 2u;
    if (format.channelMap == 0 || format.sampleFrequency < 0) {
        printf("[AST][ERR]Failed to map channel and sample rate.\n");
        return false;
    }
    return true;
}

AudioFrame* Mp3AudioDataReader::readFrame()
{
    // Cleared first, so each early return below hands back a frame of length 0. A header that
    // cannot be read or parsed also sets invalid, which is how the end of the stream shows.
    frame.length = 0;
    invalid = !parseMp3DataFrameHeader();
    if (invalid) {
        printf("[AST][ERR]Failed to parse MP3 data frame header.\n");
        return &frame;
    }
    const int32_t frameLength = getFrameLength();
    // Catches free format, bitrate index 15 and the reserved layer, whose computed lengths are all
    // below 4. It also keeps the body length passed to readFrameBody from going negative. Here
    // invalid stays false and only the zero length tells the caller.
    if (frameLength <= kFrameHeaderLength - 1) {
        printf("[AST][ERR]Invalid frame length(%d).\n", frameLength);
        return &frame;
    }
    // The largest frame the tables allow is under 3 KiB.
    if (!reserveFrame(frameLength)) {
        printf("[AST][ERR]Failed to allocate %d bytes.\n", frameLength);
        return &frame;
    }
    // The header bytes have already been taken from the input, so they are copied in front and
    // only the remainder is read, for example 413 bytes of a 417-byte frame.
    memcpy(frame.data, frameHeaderBytes, kFrameHeaderLength);
    readFrameBody(kFrameHeaderLength, frameLength - kFrameHeaderLength);
    return &frame;
}

// Needs the position at the start of the file. On failure the position has moved, which does no
// harm because tryFirstFrameAt seeks to an absolute offset.
bool Mp3AudioDataReader::parseId3v2Header()
{
    uint8_t bytes[kId3v2HeaderLength] = {};
    if (!readExactly(bytes, kId3v2HeaderLength)) {
        return false;
    }
    memcpy(id3v2.identifier, bytes, sizeof(id3v2.identifier));
    FieldReader fields(bytes, kId3v2HeaderLength);
    const uint32_t magic = fields.be(3, "magicID3", kHexField);
    if (magic != kId3Magic) {
        printf("[AST][INF]MP3 file magic(ID3) mismatch(%08X != %08X).\n", magic, kId3Magic);
        return false;
    }
    id3v2.majorVersion = static_cast<uint8_t>(fields.be(1, "majorVersion"));
    id3v2.revisionNumber = static_cast<uint8_t>(fields.be(1, "revisionNumber"));
    id3v2.flags = static_cast<uint8_t>(fields.be(1, "flags", kHexField));
    // The stored size leaves out these 10 header bytes, so the end of the tag lies at headerSize +
    // 10.
    id3v2.headerSize = syncsafeOf(fields.be(4, "headerSize"));
    printf("[AST][INF]Version: ID3V2.%d.%d headerSize=%d\n", id3v2.majorVersion, id3v2.revisionNumber,
           id3v2.headerSize);
    return true;
}

// Expects the position right after the tag header and returns the bytes taken by the frames it
// printed, their headers included. The header that stops the walk is not counted, so 10 plus the
// result is the offset where that header began.
int32_t Mp3AudioDataReader::walkId3v2Frames()
{
    const bool v22 = id3v2.majorVersion == kId3v22;
    const int32_t frameHeaderLength = v22 ? kId3v22FrameHeaderLength : kId3v2FrameHeaderLength;
    int32_t walked = 0;
    for (;;) {
        uint8_t bytes[kId3v2FrameHeaderLength] = {};
        if (!readExactly(bytes, frameHeaderLength)) {
            break;
        }
        FieldReader fields(bytes, static_cast<uint32_t>(frameHeaderLength));
        memcpy(id3v2Frame.identifier, bytes, sizeof(id3v2Frame.identifier));
        // For ID3v2.2 the fourth byte is really the high byte of the three-byte size. With "TT2"
        // 00 00 0B the identifier is 54543200 and the two bytes left give size 11; a nonzero high
        // byte makes the identifier match nothing.
        const uint32_t tagId = fields.be(4, "tagId", kHexField);
        if (v22) {
            id3v2Frame.size = static_cast<int32_t>(fields.be(2, "size"));
        } else {
            const uint32_t size = fields.be(4, "size");
            // ID3v2.4 frame sizes are syncsafe like the tag size; ID3v2.3 ones are plain.
            id3v2Frame.size = id3v2.majorVersion == kId3v24 ? syncsafeOf(size) : static_cast<int32_t>(size);
            id3v2Frame.flag = static_cast<uint16_t>(fields.be(2, "flag", kHexField));
        }
        // Padding, an unknown frame or an ID3v2.2 frame of 64 KiB or more ends the walk.
        if (!(v22 ? isKnownId(id3v22FrameIds, tagId) : isKnownId(id3v2FrameIds, tagId))) {
            break;
        }
        // An ID3v2.3 size with its top bit set turns negative in the cast and stops here, as an
        // empty frame does.
        if (id3v2Frame.size <= 0) {
            break;
        }
        // A body must fit in what is left of the tag before it is allocated;
        // readBlock refuses one that the file cannot hold with the end-of-data line.
        const int64_t tagLeft = static_cast<int64_t>(id3v2.headerSize) - walked - frameHeaderLength;
        // With headerSize 100 and 60 bytes walked, a 10-byte frame header leaves 30, so a body of
        // 31 ends the walk. If the frame header itself crosses the end of the tag, tagLeft is
        // negative and the walk ends too.
        if (id3v2Frame.size > tagLeft) {
            printf("[AST][WRN]ID3V2 frame %.*s size %d exceeds the tag, stop walking.\n", v22 ? 3 : 4,
                   reinterpret_cast<const char*>(id3v2Frame.identifier), id3v2Frame.size);
            break;
        }
        bool outOfMemory = false;
        const std::unique_ptr<uint8_t[]> body = readBlock(id3v2Frame.size, &outOfMemory);
        if (body == nullptr) {
            break;
        }
        char title[5] = {};
        // Copies three characters for ID3v2.2, since the fourth byte belongs to the size; the
        // zeroed fifth byte terminates the longer identifiers.
        memcpy(title, id3v2Frame.identifier, v22 ? 3 : 4);
        printPrintable(title, body.get(), static_cast<uint32_t>(id3v2Frame.size));
        walked += frameHeaderLength + id3v2Frame.size;
    }
    return walked;
}

// Accepts an offset when a header with the sync word and a usable sampling frequency parses there;
// the frame length is not checked. The offset is stored even on failure, so a later attempt
// overwrites it.
bool Mp3AudioDataReader::tryFirstFrameAt(int32_t offset)
{
    firstFrameOffset = offset;
    if (!seekOrReport(offset, ACCESS_SEEK_SET)) {
        return false;
    }
    return parseMp3DataFrameHeader();
}

void Mp3AudioDataReader::locateFirstFrame()
{
    bool found = false;
    if (parseId3v2Header()) {
        const int32_t walked = walkId3v2Frames();
        // Candidates are tried from the front. With headerSize 1000 and 300 bytes walked, these
        // are 310, then 1010 past any padding, and 1020 if the footer flag is set. The first that
        // parses wins.
        found = tryFirstFrameAt(kId3v2HeaderLength + walked);
        const int32_t tagEnd = id3v2.headerSize + kId3v2HeaderLength;
        if (!found) {
            printf("[AST][INF]Skip fill bytes to find first data frame.\n");
            found = tryFirstFrameAt(tagEnd);
        }
        // An ID3v2.4 tag may end in a 10-byte footer after its frames.
        if (!found && id3v2.majorVersion == kId3v24 && (id3v2.flags & kId3v24FooterFlag) != 0) {
            printf("[AST][INF]Skip ID3V2 footer to find first data frame.\n");
            found = tryFirstFrameAt(tagEnd + kId3v24FooterLength);
        }
    } else {
        printf("[AST][INF]Found no ID3V2 header, treat as raw data frame.\n");
        found = tryFirstFrameAt(0);
    }
    // Leaves invalid as it was before the search, since only a found frame clears it.
    if (!found) {
        return;
    }

    invalid = false;
    printf("[AST][INF]parseMp3DataFrameHeader:\n");
    printf("[AST][INF]sampleFrequency=%d\n", format.sampleFrequency);
    printf("[AST][INF]channelMap=%d(1-Mono/2-Stereo)\n", static_cast<int>(format.channelMap));
    // The tag occupies the last 128 bytes of the file. Its absence is harmless and only prints a
    // line, but a failed seek makes the reader invalid.
    if (!seekOrReport(-kId3v1TagLength, ACCESS_SEEK_END)) {
        invalid = true;
        return;
    }
    if (readExactly(id3v1Tag, kId3v1TagLength)) {
        parseId3v1Tag();
    }
    // The search and the tag read moved the position, so it goes back to the first frame and
    // readFrame parses that header again. Without this the first readFrame would start at the end
    // of the file.
    if (!seekOrReport(firstFrameOffset, ACCESS_SEEK_SET)) {
        invalid = true;
    }
}

void Mp3AudioDataReader::parseId3v1Tag()
{
    if (memcmp(id3v1Tag, "TAG", 3) != 0) {
        printf("[AST][ERR]Mismatched 'TAG' chunk:%c%c%c\n", printableChar(id3v1Tag[0]), printableChar(id3v1Tag[1]),
               printableChar(id3v1Tag[2]));
        return;
    }
    printId3v1Text("title", id3v1Tag + 3, 30);
    printId3v1Text("artist", id3v1Tag + 33, 30);
    printId3v1Text("album", id3v1Tag + 63, 30);
    printId3v1Text("year", id3v1Tag + 93, 4);
    // Follows the ID3v1.1 layout, where the comment gives up its last two bytes: 97 to 124 hold
    // text, 125 is a zero byte and 126 is the track number.
    printId3v1Text("comment", id3v1Tag + 97, 28);
    printf("[AST][INF]ID3V1, track:%d\n", id3v1Tag[126]);
    printf("[AST][INF]ID3V1, genre:%d\n", id3v1Tag[127]);
}
