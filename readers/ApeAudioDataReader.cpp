/*
 * Turns an APE file into chunks for a decoder: a header in front of a frame's first chunk, then
 * the frame data with the bytes of its 32-bit words reversed. The constructor reads the file
 * headers through parseApeHeader, which picks one of two layouts by version, and seeks to the
 * first frame. One frame may take several calls of readFrame; getFrameLength supplies its length
 * from the seek table when it starts. current holds the progress within the frame and up to three
 * bytes read ahead, so the input must be read strictly in order.
 */
#include "ApeAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "access/FieldCursor.h"
#include "access/FieldReader.h"

namespace {
constexpr uint32_t kApeMagic = 0x4D414320;       // "MAC "
constexpr uint32_t kFrameSyncWord = 0x41504573;  // "APEs"
constexpr uint16_t kDescriptorVersion = 3980;
// parseMagic has consumed these 6 bytes before a layout is read, hence 52 - 6 = 46 for the
// descriptor and 32 - 6 = 26 for the older header.
constexpr int32_t kMagicLength = 6;
constexpr int32_t kDescriptorReadLength = 46;
constexpr uint32_t kDescriptorFullLength = 52;
constexpr int32_t kHeaderReadLength = 24;
constexpr int32_t kOlderHeaderLength = 26;
constexpr uint32_t kOlderHeaderBase = 32;
// Top bit of the frameSize field. Frame lengths are signed 32-bit values, so a positive one leaves
// it free.
constexpr uint32_t kLastFrameFlag = 0x80000000u;

constexpr uint16_t kFlag8Bit = 0x1;
constexpr uint16_t kFlagPeakLevel = 0x4;
constexpr uint16_t kFlag24Bit = 0x8;
constexpr uint16_t kFlagSeekElements = 0x10;
constexpr uint16_t kFlagNoWavHeader = 0x20;

constexpr int64_t kMaxPosition = 0x7FFFFFFF;
constexpr int64_t kLargestFrameFactor = 2;
}  // namespace

ApeAudioDataReader::ApeAudioDataReader(const char* path) : ApeAudioDataReader(openInput(path)) {}

ApeAudioDataReader::ApeAudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), layout{}, stream{}, table{}, chunkSize(kChunkSize), current{}, frameHeader{},
      firstFrameOffset(-1)
{
    if (!access->isOpen()) {
        return;
    }
    int32_t offset = parseApeHeader();
    if (offset < 0) {
        return;
    }
    // Parsing can leave the input elsewhere, at the end of the file in the older layout, so the
    // first frame is sought explicitly.
    if (!seekOrReport(offset, ACCESS_SEEK_SET)) {
        return;
    }
    // Set together with invalid after the last step that can fail; until then it stays -1.
    firstFrameOffset = offset;
    invalid = false;
    printf("[AST][INF]parseApeHeader:\n");
    printf("[AST][INF]sampleFrequency=%d\n", format.sampleFrequency);
    printf("[AST][INF]channelMap=%d(1-Mono/2-Stereo)\n", static_cast<int>(format.channelMap));
}

ApeAudioDataReader::~ApeAudioDataReader()
{
    delete[] table.seekTable;
    table.seekTable = nullptr;
}

// The magic is compared in big-endian order, while the version behind it is little-endian. The
// version has to be known before the rest is parsed: it selects the layout, and parseOlderHeader
// derives a field from it.
bool ApeAudioDataReader::parseMagic()
{
    uint8_t bytes[kMagicLength];
    if (!readExactly(bytes, kMagicLength)) {
        return false;
    }
    FieldReader fields(bytes, kMagicLength);
    uint32_t magic = fields.be(4, "magicMAC ", kHexField);
    if (magic != kApeMagic) {
        printf("[AST][ERR]APE file magic (MAC ) error(magic=%08X).\n", magic);
        return false;
    }
    stream.version = static_cast<uint16_t>(fields.le(2, "version"));
    return true;
}

// Returns the file offset of the first frame, or -1. The layout parsers count from behind the
// magic, so its 6 bytes are added at the end: an older header without optional fields, 100 seek
// entries and no WAV header give 26 + 400 + 6 = 432.
int32_t ApeAudioDataReader::parseApeHeader()
{
    if (!parseMagic()) {
        printf("[AST][ERR]Parse magic header fail.\n");
        return -1;
    }
    int32_t length = stream.version >= kDescriptorVersion ? parseDescriptorLayout() : parseOlderLayout();
    if (length < 0) {
        printf("[AST][ERR]Parse header fail, length3980=%d.\n", length);
        return -1;
    }

    for (int32_t i = 0; i < table.seekNumber; ++i) {
        printf("%d:\t%u\t\n", i, table.seekTable[i]);
        if ((i + 1) % 8 == 0) {
            printf("\n");
        }
    }
    printf("\n");

    // Fields that hold for the whole stream are written once here; readFrame fills in the frame
    // size at offset 4 and the block count at offset 12.
    memset(frameHeader, 0, sizeof(frameHeader));
    uint8_t* cursor = frameHeader;
    writeBytes(cursor, 4, kFrameSyncWord, 1, "syncword", 1);
    cursor += 4;  // "frameSize", written per frame
    writeBytes(cursor, 2, stream.version, 1, "version", 0);
    writeBytes(cursor, 2, stream.compressionLevel & 0xFFFF, 1, "compressionLevel", 0);
    cursor += 4;  // "frameBlock", written per frame
    writeBytes(cursor, 1, stream.bitsPerSample & 0xFF, 1, "bitsPerSample", 0);
    // The last three bytes are bit fields, 4 bits of channels and 20 bits of rate, which has room
    // for rates up to 1048575.
    uint8_t bitsLeft = 8;
    writeBits(cursor, 4, stream.channelNum, bitsLeft, "channelNum", 0);
    writeBits(cursor, 20, stream.sampleRate, bitsLeft, "sampleRate", 0);

    setSampleFrequency(static_cast<int32_t>(stream.sampleRate));
    setChannelMap(stream.channelNum & 0xFF);
    return length + kMagicLength;
}

// Tests the length before seeking, as a seek past the end of a file can succeed. Passing also
// proves that length fits a signed 32-bit value, which the callers rely on when they add it to
// count.
bool ApeAudioDataReader::skipAhead(uint32_t length)
{
    int32_t remaining = bytesRemaining();
    if (remaining < 0 || length > static_cast<uint32_t>(remaining)) {
        reportSeekFailure(static_cast<int32_t>(length), ACCESS_SEEK_CUR);
        return false;
    }
    return seekOrReport(static_cast<int32_t>(length), ACCESS_SEEK_CUR);
}

// Meant to run once per reader, from the layout parser in use, because it overwrites
// table.seekTable without freeing an earlier table. After a failure the pointer is null, so the
// destructor has nothing to free.
bool ApeAudioDataReader::readSeekTable()
{
    // table.seekNumber is positive here; the table is allocated only when the file holds it.
    int64_t tableBytes = 4 * static_cast<int64_t>(table.seekNumber);
    int32_t remaining = bytesRemaining();
    if (remaining < 0 || tableBytes > remaining) {
        printf("[AST][ERR]APE seek table beyond the end of the file, seekTableBytes=%lld, bytesLeft=%d.\n",
               static_cast<long long>(tableBytes), remaining);
        return false;
    }
    int32_t tableLength = static_cast<int32_t>(tableBytes);
    uint8_t* raw = new (std::nothrow) uint8_t[static_cast<size_t>(tableLength)];
    table.seekTable = new (std::nothrow) uint32_t[static_cast<size_t>(table.seekNumber)];
    if (raw == nullptr || table.seekTable == nullptr) {
        printf("[AST][ERR]APE seek table allocation failed, seekTableBytes=%d.\n", tableLength);
        // Either allocation may be the one that failed; deleting a null pointer does nothing, so
        // one branch undoes both.
        delete[] raw;
        delete[] table.seekTable;
        table.seekTable = nullptr;
        return false;
    }
    bool ok = readExactly(raw, tableLength);
    if (ok) {
        FieldReader entries(raw, static_cast<uint32_t>(tableLength));
        for (int32_t i = 0; i < table.seekNumber; ++i) {
            table.seekTable[i] = entries.le(4, "seekTable");
        }
    } else {
        delete[] table.seekTable;
        table.seekTable = nullptr;
    }
    delete[] raw;
    return ok;
}

// Takes 46 bytes: 2 of padding and seven 32-bit fields, which leaves 16 for the MD5.
void ApeAudioDataReader::FileLayout::parseDescriptor(FieldReader& fields)
{
    padding = static_cast<uint16_t>(fields.le(2, "padding"));
    descriptorLength = fields.le(4, "descriptorLength");
    headerLength = fields.le(4, "headerLength");
    seekTableLength = fields.le(4, "seekTableLength");
    wavHeaderLength = fields.le(4, "wavHeaderLength");
    audioDataLength = fields.le(4, "audioDataLength");
    audioDataLengthHigh = fields.le(4, "audioDataLengthHigh");
    wavTailLength = fields.le(4, "wavTailLength");
    fields.copy(fileMd5, sizeof(fileMd5));
}

// Takes 24 bytes. Blocks per frame and bits per sample are stored in this layout and need no
// deriving.
void ApeAudioDataReader::StreamHeader::parseDescriptorHeader(FieldReader& fields)
{
    compressionLevel = fields.le(2, "compressionLevel");
    formatFlags = static_cast<uint16_t>(fields.le(2, "formatFlags", kHexField));
    blocksPerFrame = fields.le(4, "blocksPerFrame");
    finalFrameBlocks = fields.le(4, "finalFrameBlocks");
    totalFrames = fields.le(4, "totalFrames");
    bitsPerSample = static_cast<uint16_t>(fields.le(2, "bitsPerSample"));
    channelNum = static_cast<uint16_t>(fields.le(2, "channelNum"));
    sampleRate = fields.le(4, "sampleRate");
}

// Takes 26 bytes, two lengths of the file layout among them. version must already be set.
void ApeAudioDataReader::StreamHeader::parseOlderHeader(FieldReader& fields, FileLayout& layout)
{
    compressionLevel = fields.le(2, "compressionLevel");
    formatFlags = static_cast<uint16_t>(fields.le(2, "formatFlags", kHexField));
    channelNum = static_cast<uint16_t>(fields.le(2, "channelNum"));
    sampleRate = fields.le(4, "sampleRate");
    layout.wavHeaderLength = fields.le(4, "wavHeaderLength");
    layout.wavTailLength = fields.le(4, "wavTailLength");
    totalFrames = fields.le(4, "totalFrames");
    finalFrameBlocks = fields.le(4, "finalFrameBlocks");
    layout.descriptorLength = 0;
    layout.headerLength = kOlderHeaderBase;

    // The older header stores neither: they follow from the flags, the
    // version and the compression level.
    if ((formatFlags & kFlag8Bit) != 0) {
        bitsPerSample = 8;
    } else if ((formatFlags & kFlag24Bit) != 0) {
        bitsPerSample = 24;
    } else {
        bitsPerSample = 16;
    }
    // The newest versions are tested first. Version 3800 at level 4000 gives 73728 blocks and at
    // level 3000 gives 9216, while 3900 gives 73728 whatever the level.
    if (version >= 3950) {
        blocksPerFrame = 294912;
    } else if (version >= 3900 || (version >= 3800 && compressionLevel >= 4000)) {
        blocksPerFrame = 73728;
    } else {
        blocksPerFrame = 9216;
    }
}

// With kFlagNoWavHeader set, the stored length is ignored and nothing is skipped. Otherwise count
// grows by the length once skipAhead has bounded it.
bool ApeAudioDataReader::skipWavHeader(int32_t& count)
{
    if ((stream.formatFlags & kFlagNoWavHeader) == 0) {
        if (!skipAhead(layout.wavHeaderLength)) {
            return false;
        }
        count += static_cast<int32_t>(layout.wavHeaderLength);
    }
    return true;
}

// count is the distance from behind the magic to the first frame. It must grow with each read and
// skip, because the constructor seeks by it. The order in the file is descriptor, header, seek
// table, WAV header, frames.
int32_t ApeAudioDataReader::parseDescriptorLayout()
{
    int32_t count = kDescriptorReadLength;
    uint8_t descriptor[kDescriptorReadLength];
    if (!readExactly(descriptor, kDescriptorReadLength)) {
        return -1;
    }
    FieldReader descriptorFields(descriptor, kDescriptorReadLength);
    layout.parseDescriptor(descriptorFields);
    // A longer descriptor is stepped over by its excess: a length of 60 skips 8 bytes, and count
    // becomes 60 - 6 = 54, the same as 46 + 8. A length below 52 changes nothing.
    if (layout.descriptorLength > kDescriptorFullLength) {
        if (!skipAhead(layout.descriptorLength - kDescriptorFullLength)) {
            return -1;
        }
        count = static_cast<int32_t>(layout.descriptorLength - kMagicLength);
    }

    uint8_t header[kHeaderReadLength];
    if (!readExactly(header, kHeaderReadLength)) {
        return -1;
    }
    FieldReader headerFields(header, kHeaderReadLength);
    stream.parseDescriptorHeader(headerFields);
    count += kHeaderReadLength;
    // A header longer than the 24 known bytes has its tail skipped: 32 skips 8.
    if (layout.headerLength > static_cast<uint32_t>(kHeaderReadLength)) {
        if (!skipAhead(layout.headerLength - kHeaderReadLength)) {
            return -1;
        }
        count += static_cast<int32_t>(layout.headerLength - kHeaderReadLength);
    }

    table.seekNumber = static_cast<int32_t>(stream.totalFrames);
    uint32_t seekTableBytes = 4u * stream.totalFrames;
    // Zero frames and counts from 2^31 up fail the first test. The second is made in 64 bits; once
    // passed, four times the frame count fits the 32-bit table length, so seekTableBytes has not
    // wrapped and the subtraction below cannot go under zero.
    if (table.seekNumber <= 0 || 4 * static_cast<int64_t>(table.seekNumber) > layout.seekTableLength) {
        printf("[AST][ERR]APE seek info error, seekNumber=%d, seekTableBytes=%d, seekTableLength=%u, "
               "totalFrames=%u.\n",
               table.seekNumber, static_cast<int32_t>(seekTableBytes), layout.seekTableLength, stream.totalFrames);
        return -1;
    }
    // The table may be longer than its frames need: with 100 frames and a length of 480, 400 bytes
    // are read and 80 skipped.
    if (!readSeekTable() || !skipAhead(layout.seekTableLength - seekTableBytes)) {
        return -1;
    }
    count += static_cast<int32_t>(layout.seekTableLength);
    if (!skipWavHeader(count)) {
        return -1;
    }

    // The input now stands at the first frame. Adding the audio length gives the end of the last
    // frame, capped to fit a signed 32-bit position.
    int32_t position = tellOrReport();
    if (position < 0) {
        return -1;
    }
    int64_t end = static_cast<int64_t>(position) + layout.audioDataLength;
    table.audioDataEnd = static_cast<int32_t>(end > kMaxPosition ? kMaxPosition : end);
    return count;
}

// Here the WAV header comes ahead of the seek table, and up to two optional 4-byte fields follow
// the fixed header, peak level first.
int32_t ApeAudioDataReader::parseOlderLayout()
{
    int32_t count = kOlderHeaderLength;
    uint8_t header[kOlderHeaderLength];
    if (!readExactly(header, kOlderHeaderLength)) {
        return -1;
    }
    FieldReader headerFields(header, kOlderHeaderLength);
    stream.parseOlderHeader(headerFields, layout);

    if ((stream.formatFlags & kFlagPeakLevel) != 0) {
        if (!skipAhead(4)) {
            return -1;
        }
        layout.headerLength += 4;
        count += 4;
    }
    // Without the flag the frame count doubles as the entry count.
    table.seekNumber = static_cast<int32_t>(stream.totalFrames);
    if ((stream.formatFlags & kFlagSeekElements) != 0) {
        uint8_t bytes[4];
        if (!readExactly(bytes, 4)) {
            return -1;
        }
        FieldReader countField(bytes, sizeof bytes);
        table.seekNumber = static_cast<int32_t>(countField.le(4, "seekNumber"));
        layout.headerLength += 4;
        count += 4;
    }
    // The counts must agree because getFrameLength indexes the table by frame number up to
    // totalFrames.
    if (table.seekNumber <= 0 || static_cast<uint32_t>(table.seekNumber) != stream.totalFrames) {
        printf("[AST][ERR]APE seek table length error, seekNumber=%d, totalFrames=%u.\n", table.seekNumber,
               stream.totalFrames);
        return -1;
    }
    // This 32-bit product goes into count after readSeekTable has held the same size, computed in
    // 64 bits, against the bytes left in the file.
    layout.seekTableLength = 4u * static_cast<uint32_t>(table.seekNumber);

    if (!skipWavHeader(count) || !readSeekTable()) {
        return -1;
    }
    count += static_cast<int32_t>(layout.seekTableLength);

    // The last frame runs to the end of the file.
    if (!seekOrReport(0, ACCESS_SEEK_END)) {
        return -1;
    }
    table.audioDataEnd = tellOrReport();
    if (table.audioDataEnd < 0) {
        return -1;
    }
    return count;
}

// Sets frameLength and frameBlocks for current.frameIndex, which counts from 1. An entry is a file
// offset, and a frame ends where the next one begins: entries 1000 and 5000 with audioDataEnd 8200
// give frames of 4000 and 3200 bytes. readFrame takes a result below 1 as no frame.
int32_t ApeAudioDataReader::getFrameLength()
{
    if (current.frameIndex < 1 || static_cast<uint32_t>(current.frameIndex) > stream.totalFrames) {
        printf("[AST][INF]File reached the last audio frame.\n");
        current.frameLength = 0;
        return 0;
    }
    int64_t start = table.seekTable[current.frameIndex - 1];
    int64_t end;
    if (static_cast<uint32_t>(current.frameIndex) < stream.totalFrames) {
        end = table.seekTable[current.frameIndex];
        current.frameBlocks = static_cast<int32_t>(stream.blocksPerFrame);
    } else {
        end = table.audioDataEnd;
        current.frameBlocks = static_cast<int32_t>(stream.finalFrameBlocks);
    }
    // An entry that runs backwards, a frame that starts past the end of the
    // file, or one that ends further past it than any frame of this stream can
    // reach comes from a damaged table and makes no frame. A frame that the
    // file merely cuts short is read up to the cut, like the last frame.
    int64_t inputEnd = getInputLength();
    // Not asked of the last frame, whose end is no table entry.
    bool farPastTheEnd =
        static_cast<uint32_t>(current.frameIndex) < stream.totalFrames && end - inputEnd > largestFrame();
    if (end < start || start > inputEnd || farPastTheEnd) {
        printf("[AST][ERR]Invalid frame length.\n");
        // Entries are unsigned, so the difference can reach 0 - 4294967295; it is capped before
        // the cast to stay negative. The other two cases have no negative difference and report
        // -1.
        int64_t length = end < start ? end - start : -1;
        current.frameLength = static_cast<int32_t>(length < -kMaxPosition ? -kMaxPosition : length);
        return current.frameLength;
    }
    current.frameLength = static_cast<int32_t>(end - start);
    return current.frameLength;
}

int64_t ApeAudioDataReader::largestFrame() const
{
    // Twice the frame's samples stored plainly: compressed frames stay well below.
    int64_t bytesPerSample = (stream.bitsPerSample + 7) / 8;
    // 73728 blocks of 16-bit stereo give 2 * 73728 * 2 * 2 = 589824 bytes. Zero channels or zero
    // bits count as 1, so neither makes the product zero.
    return kLargestFrameFactor * static_cast<int64_t>(stream.blocksPerFrame) *
           (stream.channelNum > 0 ? stream.channelNum : 1) * (bytesPerSample > 0 ? bytesPerSample : 1);
}

// Works in place: bytes 1 2 3 4 become 4 3 2 1. A length that is no multiple of 4 leaves the bytes
// in file order after an error line.
void ApeAudioDataReader::reverseWords(int32_t offset, int32_t length)
{
    if (length % 4 != 0) {
        printf("[AST][ERR]Cannot reverse endian because of invalid length:%d.\n", length);
        return;
    }
    // A word at a time (the compiler turns this into vector byte swaps).
    uint8_t* word = frame.data + offset;
    for (int32_t i = 0; i < length; i += 4, word += 4) {
        uint32_t value;
        // Copied through memcpy because word may be unaligned: carried bytes in front shift the
        // data by up to 3.
        memcpy(&value, word, sizeof value);
        value = __builtin_bswap32(value);
        memcpy(word, &value, sizeof value);
    }
}

// The input is read in whole words counted from the first frame, though a frame may end inside a
// word. For frames of 10 and 9 bytes that fit one chunk, the first reads 12 and carries 2; the
// second takes those 2, needs 7 more, reads 8 and carries 1.
AudioFrame* ApeAudioDataReader::readFrame()
{
    frame.length = 0;
    // The read below is rounded up to a multiple of 4 and can end 3 bytes past chunkSize, hence
    // the spare room.
    if (!reserveFrame(chunkSize + 4)) {
        return &frame;
    }

    int32_t position = 0;
    if (current.frameRemaining <= 0) {
        // The index stops at totalFrames + 1, where getFrameLength returns 0, so calls after the
        // end keep handing out an empty frame.
        if (static_cast<uint32_t>(current.frameIndex) <= stream.totalFrames) {
            ++current.frameIndex;
        }
        if (getFrameLength() < 1) {
            return &frame;
        }
        uint32_t frameSize = static_cast<uint32_t>(current.frameLength);
        // A last frame of 3200 bytes is announced as 0x80000C80.
        if (static_cast<uint32_t>(current.frameIndex) == stream.totalFrames) {
            frameSize |= kLastFrameFlag;
        }
        uint8_t* cursor = frameHeader + 4;
        writeBytes(cursor, 4, frameSize, 1, "frameSize", 1);
        cursor = frameHeader + 12;
        writeBytes(cursor, 4, static_cast<uint32_t>(current.frameBlocks), 1, "frameBlock", 0);
        memcpy(frame.data, frameHeader, kFrameHeaderLength);
        current.frameRemaining = current.frameLength;
        position = kFrameHeaderLength;
    }

    // Carried bytes were reversed along with the chunk that read them, so they are copied as they
    // are.
    if (current.carryLength != 0) {
        // A frame shorter than the carried bytes takes only its own share.
        int32_t take = current.carryLength < current.frameRemaining ? current.carryLength : current.frameRemaining;
        memcpy(frame.data + position, current.carryBytes, static_cast<size_t>(take));
        position += take;
        current.frameRemaining -= take;
        current.carryLength = static_cast<uint8_t>(current.carryLength - take);
        // The ranges can overlap: a one-byte frame that meets 3 carried bytes leaves 2 to move to
        // the front.
        memmove(current.carryBytes, current.carryBytes + take, current.carryLength);
        if (current.frameRemaining == 0) {
            frame.length = position;
            return &frame;
        }
    }

    // carryLength is zero from here on: either the frame took the whole carry, or it ended above.
    // Setting it again below loses no bytes.
    int32_t n = chunkSize - position < current.frameRemaining ? chunkSize - position : current.frameRemaining;
    int32_t wanted = (n + 3) & ~3;
    int32_t count = access->read(frame.data + position, wanted);
    if (count < wanted) {
        if (!reportShortRead(count < 0 ? 0 : count)) {
            return &frame;
        }
        printf("[AST][WRN]File read reached unexpexted flow.\n");
        if (count < 0) {
            count = 0;
        }
        n = count;
    }
    if (count > n) {
        current.carryLength = static_cast<uint8_t>(count - n);
    }
    // Lowered by n alone: carried bytes are not delivered yet and, within the same frame, are
    // still owed.
    current.frameRemaining -= n;
    // Covers count, not just n, and comes before the tail is saved, since a word shared with the
    // next call has its bytes in place once it is reversed as a whole.
    reverseWords(position, count);
    frame.length = position + n;
    memcpy(current.carryBytes, frame.data + position + n, current.carryLength);
    return &frame;
}
