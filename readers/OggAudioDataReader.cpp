/*
 * Rebuilds packets from Ogg pages and hands them out one at a time, each behind a small binary
 * header. The constructor checks the first page header, takes the stream's serial number from it,
 * searches the file's tail for the page that ends that stream and then rewinds. From there
 * readFrame pulls in pages until pendingPackets shows a closed packet, while readPage cuts page
 * bodies into pieces and appendPiece queues them. A packet may run across pages, so the tail of
 * the queue can stay open between calls. The queue, pieceCount and pendingPackets have to change
 * together.
 */
#include "OggAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "access/Crc.h"
#include "access/FieldCursor.h"
#include "access/FieldReader.h"

namespace {
constexpr uint32_t kOggMagic = 0x4F676753;       // "OggS"
constexpr uint32_t kFrameSyncWord = 0x76627349;  // "vbsI"
constexpr uint8_t kLacingContinues = 255;
constexpr uint8_t kEndOfStreamFlag = 0x04;
constexpr uint32_t kChecksumOffset = 22;
constexpr uint32_t kSegmentNumberOffset = 26;

// The fields of a page found in a block of bytes.
struct FoundPage {
    uint8_t pageTypeFlag;
    int64_t granulePosition;
    uint32_t streamSerialNumber;
};

// Whether bytes[at, end) is exactly one page whose checksum is right; its
// fields in page. The checksum field is zeroed in place for the check and
// put back.
bool pageSpanning(uint8_t* bytes, uint32_t at, uint32_t end, FoundPage* page)
{
    const uint32_t size = end - at;
    if (size < OggAudioDataReader::kPageHeaderLength || memcmp(bytes + at, "OggS", 4) != 0) {
        return false;
    }
    const uint32_t segmentNumber = bytes[at + kSegmentNumberOffset];
    uint32_t length = OggAudioDataReader::kPageHeaderLength + segmentNumber;
    // The segment table has to lie inside the block before the loop below reads it.
    if (length > size) {
        return false;
    }
    for (uint32_t i = 0; i < segmentNumber; ++i) {
        length += bytes[at + OggAudioDataReader::kPageHeaderLength + i];
    }
    // The block has to end exactly where the page does: lacing values 255, 255 and 10 give 27 + 3
    // + 520 = 550 bytes. An "OggS" that merely occurs inside page data is unlikely to meet this.
    if (length != size) {
        return false;
    }
    uint8_t* checksumField = bytes + at + kChecksumOffset;
    uint8_t stored[4];
    memcpy(stored, checksumField, sizeof(stored));
    memset(checksumField, 0, sizeof(stored));
    const uint32_t computed = crc32Ogg(bytes + at, length);
    // The stored checksum goes back before the field reader below reads it from these same bytes.
    memcpy(checksumField, stored, sizeof(stored));

    FieldReader fields(bytes + at + 4, OggAudioDataReader::kPageHeaderLength - 4);
    fields.le(1, "revision");
    page->pageTypeFlag = static_cast<uint8_t>(fields.le(1, "pageTypeFlag", kHexField));
    // The position is stored low half first. Both halves are held in 64 bits so that the shift by
    // 32 is defined; all bits set gives -1.
    const uint64_t granuleLow = fields.le(4, "granulePosition");
    const uint64_t granuleHigh = fields.le(4, "granulePosition");
    page->granulePosition = static_cast<int64_t>(granuleHigh << 32 | granuleLow);
    page->streamSerialNumber = fields.le(4, "streamSerialNumber", kHexField);
    fields.le(4, "pageSequenceNumber");
    const uint32_t crc32 = fields.le(4, "crc32", kHexField);
    return crc32 == computed;
}

// The start of the page that ends exactly at end in bytes, searched from the
// nearest start backwards; false when there is none.
bool pageEndingAt(uint8_t* bytes, uint32_t end, uint32_t* start, FoundPage* page)
{
    // Keeps the unsigned subtraction below from wrapping, and ends the backward walk in
    // findStreamEnd once a page starts at offset 0.
    if (end < static_cast<uint32_t>(OggAudioDataReader::kPageHeaderLength)) {
        return false;
    }
    // The decrement sits in the condition, so the first offset tried is end - 27 and the last is
    // 0. With end = 27 only offset 0 is tried.
    for (uint32_t at = end - OggAudioDataReader::kPageHeaderLength + 1; at-- > 0;) {
        if (bytes[at] == 'O' && pageSpanning(bytes, at, end, page)) {
            *start = at;
            return true;
        }
    }
    return false;
}
}  // namespace

OggAudioDataReader::OggAudioDataReader(const char* path) : OggAudioDataReader(openInput(path)) {}

OggAudioDataReader::OggAudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), pageMagicRaw(0), revision(0), pageTypeFlag(0), granulePosition{},
      streamSerialNumber(0), pageSequenceNumber(0), crc32(0), segmentNumber(0), pieceCount(0),
      pendingPackets(0), frameHeader{}, riscCnt(0), openPacketLength(0), skippingPacket(false)
{
    // The sync word is written once here; readFrame later rewrites just the last four bytes of
    // this header.
    uint8_t* cursor = frameHeader;
    writeBytes(cursor, 4, kFrameSyncWord, 1, "syncword", 1);
    writeBytes(cursor, 2, 0, 1, "packetSize", 0);
    writeBytes(cursor, 2, 0, 1, "riscCnt", 0);

    if (!access->isOpen()) {
        return;
    }
    // Has to run before findStreamEnd, which compares pages with the serial number read here.
    if (!readPageHeader()) {
        return;
    }
    findStreamEnd();
    // The first page is read again by the first readFrame.
    if (!seekOrReport(0, ACCESS_SEEK_SET)) {
        trim = StreamTrim{};
        return;
    }
    invalid = false;
}

void OggAudioDataReader::findStreamEnd()
{
    const int32_t fileLength = getInputLength();
    if (fileLength < kPageHeaderLength) {
        return;
    }
    // A page has at most 27 + 255 + 65025 = 65307 bytes, so a tail of that size holds the last
    // page whole.
    const int32_t tailLength = fileLength < kMaxPageLength ? fileLength : kMaxPageLength;
    std::vector<uint8_t> tail(static_cast<size_t>(tailLength));
    if (!access->seek(fileLength - tailLength, ACCESS_SEEK_SET) ||
        access->read(tail.data(), tailLength) != tailLength) {
        return;
    }
    // A file that grew since it was measured has no last page yet.
    if (!access->seek(0, ACCESS_SEEK_END) || access->tell() != fileLength) {
        return;
    }
    uint32_t start = 0;
    FoundPage last{};
    if (!pageEndingAt(tail.data(), static_cast<uint32_t>(tailLength), &start, &last)) {
        return;  // cut inside its last page
    }
    // A stream ends at its first end-of-stream page: pages of the same stream
    // after it end nothing.
    uint32_t earlierStart = 0;
    FoundPage earlier{};
    // Each hit becomes the new end, so the walk moves strictly towards the front of the tail. It
    // stops at a page that lacks the flag, belongs to another stream or does not lie whole in the
    // buffer.
    while (pageEndingAt(tail.data(), start, &earlierStart, &earlier) &&
           earlier.streamSerialNumber == streamSerialNumber && (earlier.pageTypeFlag & kEndOfStreamFlag) != 0) {
        last = earlier;
        start = earlierStart;
    }
    if (last.streamSerialNumber != streamSerialNumber || (last.pageTypeFlag & kEndOfStreamFlag) == 0 ||
        last.granulePosition < 0) {
        // Another stream's page (a chained file), one that does not end the
        // stream, or one on which no packet ends (granule position -1).
        return;
    }
    trim.endKnown = true;
    trim.endSample = static_cast<uint64_t>(last.granulePosition);
}

OggAudioDataReader::~OggAudioDataReader()
{
    pieces.clear();
    pieceCount = 0;
}

// Fills the page fields from 27 bytes and leaves the input at the segment table. Fails on a short
// read, a wrong magic or a page without segments.
bool OggAudioDataReader::readPageHeader()
{
    uint8_t header[kPageHeaderLength];
    if (!readExactly(header, kPageHeaderLength)) {
        return false;
    }
    memcpy(&pageMagicRaw, header, 4);
    FieldReader fields(header, kPageHeaderLength);
    uint32_t magicOggS = fields.be(4, "magicOggS", kHexField);
    if (magicOggS != kOggMagic) {
        printf("[AST][ERR]OGG file magic (OggS) error(magic=%08X).\n", magicOggS);
        return false;
    }
    revision = static_cast<uint8_t>(fields.le(1, "revision"));
    pageTypeFlag = static_cast<uint8_t>(fields.le(1, "pageTypeFlag", kHexField));
    fields.copy(granulePosition, sizeof(granulePosition));
    streamSerialNumber = fields.le(4, "streamSerialNumber", kHexField);
    pageSequenceNumber = fields.le(4, "pageSequenceNumber");
    crc32 = fields.le(4, "crc32", kHexField);
    segmentNumber = static_cast<uint8_t>(fields.le(1, "segmentNumber"));
    if (segmentNumber == 0) {
        printf("[AST][ERR]OGG file segment number error:%d\n", 0);
        return false;
    }
    return true;
}

// Pops pieces from the back as far as the last closed packet. Closed packets stay queued, so
// pendingPackets needs no change.
void OggAudioDataReader::dropOpenPacket()
{
    while (!pieces.empty() && !pieces.back().endsPacket) {
        pieces.pop_back();
        --pieceCount;
    }
}

void OggAudioDataReader::appendPiece(std::vector<uint8_t>&& data, int32_t length, bool endsPacket)
{
    // Counting goes on while a packet is being skipped, so that the warning can give its full
    // length.
    openPacketLength += length;
    if (!skippingPacket && openPacketLength > kMaxPacketLength) {
        // Too long for "packetSize": drop what was gathered and skip the rest.
        dropOpenPacket();
        skippingPacket = true;
    }
    // Tested separately from the limit above because the piece that crosses the limit may also be
    // the one that closes the packet.
    if (skippingPacket) {
        if (endsPacket) {
            printf("[AST][WRN]OGG packet of %lld bytes is longer than %d, skipped.\n",
                   static_cast<long long>(openPacketLength), kMaxPacketLength);
            skippingPacket = false;
            openPacketLength = 0;
        }
        return;
    }
    pieces.push_back(PacketPiece{std::move(data), length, endsPacket});
    ++pieceCount;
    if (endsPacket) {
        ++pendingPackets;
        openPacketLength = 0;
    }
}

// Returns the number of closed packets waiting, or -1 on failure. 0 is a normal result for a page
// that closes no packet.
int32_t OggAudioDataReader::readPage()
{
    if (!readPageHeader()) {
        return -1;
    }
    uint8_t lacing[255];
    if (!readExactly(lacing, segmentNumber)) {
        return -1;
    }
    int32_t sum = 0;
    for (int32_t i = 0; i < segmentNumber; ++i) {
        sum += lacing[i];
        bool endsPacket = lacing[i] < kLacingContinues;
        // Segments are summed until a packet or the page ends: 255, 255, 10, 40 gives pieces of
        // 520 and 40 bytes. A page whose last value is 255 leaves its final piece open for the
        // next page to continue.
        if (!endsPacket && i + 1 < segmentNumber) {
            continue;
        }
        // At most 255 x 255 bytes per page, so the buffer stays small.
        std::vector<uint8_t> body(static_cast<size_t>(sum));
        // A sum of 0 is valid: a packet whose length is a multiple of 255 closes with a lacing
        // value of 0, which may stand alone on the next page.
        if (sum > 0 && !readExactly(body.data(), sum)) {
            return -1;
        }
        appendPiece(std::move(body), sum, endsPacket);
        sum = 0;
    }
    return pendingPackets;
}

AudioFrame* OggAudioDataReader::readFrame()
{
    frame.length = 0;
    while (pendingPackets <= 0) {
        // A page can fail after some of its packets were queued, so those are still delivered
        // before an empty frame reports the end.
        if (readPage() == -1 && pendingPackets <= 0) {
            return &frame;
        }
    }

    int32_t packetLength = 0;
    size_t packetPieces = 0;
    for (const PacketPiece& piece : pieces) {
        packetLength += piece.length;
        ++packetPieces;
        if (piece.endsPacket) {
            break;
        }
    }
    // Packets longer than kMaxPacketLength never reach the list.
    int32_t frameSize = packetLength + kFrameHeaderLength;
    // On failure the packet stays queued, since nothing has been popped yet.
    if (!reserveFrame(frameSize)) {
        return &frame;
    }

    uint8_t* cursor = frameHeader + 4;
    // The size counts the header: a 100-byte packet is written as 108. The largest packet gives
    // 65535, which just fits the two bytes.
    writeBytes(cursor, 2, static_cast<uint32_t>(frameSize), 1, "packetSize", 0);
    writeBytes(cursor, 2, riscCnt, 1, "riscCnt", 0);
    ++riscCnt;
    memcpy(frame.data, frameHeader, kFrameHeaderLength);

    int32_t offset = kFrameHeaderLength;
    for (size_t i = 0; i < packetPieces; ++i) {
        PacketPiece& piece = pieces.front();
        // An empty piece may have a null data pointer, which must not reach memcpy.
        if (piece.length > 0) {
            memcpy(frame.data + offset, piece.data.data(), static_cast<size_t>(piece.length));
            offset += piece.length;
        }
        pieces.pop_front();
        --pieceCount;
    }
    frame.length = frameSize;
    --pendingPackets;
    return &frame;
}
