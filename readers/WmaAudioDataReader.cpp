/*
 * Turns an ASF container into a series of frames, each one payload behind an 8-byte decoder
 * header. The constructor parses the header object and the data object header in file order and
 * leaves the cursor at the first packet. From then on readFrame drives everything:
 * readPacketHeaders reads a packet's headers, or just the next payload's while payloadsLeft is
 * positive, getFrameLength sizes the payload, and the data is read behind the header. These steps
 * share the file cursor, so each must consume exactly its own bytes. lengthTypeFlags and
 * paddingLength are set once per packet and apply to all its payloads.
 */
#include "WmaAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "access/FieldCursor.h"
#include "access/FieldReader.h"

namespace {

// Sum of the fields read below: 16 bytes of object id, 8 of size, 4 of sub-object count and 2
// reserved bytes.
constexpr int32_t kHeaderObjectFixedLength = 30;
// 16 bytes of object id, 8 of size, 16 of file id, 8 of packet count and 2 reserved bytes.
constexpr int32_t kDataObjectHeaderLength = 50;
constexpr uint32_t kSubObjectHeaderLength = 24;
// More than the longest form parsed, 2 flag bytes + 4 + 4 bytes of lengths + 6 bytes of times =
// 16; parsePayloadParsingInfo seeks back over the rest.
constexpr int32_t kPayloadParsingInfoRead = 20;
// Stream number 1, media object number 1, offset 4, replicated data length 1: these widths hold
// for property flags of 0x5D.
constexpr int32_t kPayloadHeaderLength = 7;

// Byte offsets inside a stream properties object.
constexpr uint32_t kStreamPropertiesFixedLength = 78;  // up to the type-specific data
constexpr uint32_t kWaveFormatLength = 18;             // the WAVEFORMATEX record
constexpr uint32_t kWmaV2ExtraLength = 10;             // samplesPerBlock, encodeOptions, superBlockAlign

// Width in bytes of a field by its 2-bit length type: absent, 1, 2 or 4 bytes.
inline uint8_t lengthTypeWidth(uint32_t lengthType)
{
    // Type 3 means 4 bytes, so the width can't be taken from the type number itself. The mask
    // keeps the index inside the table.
    static const uint8_t widths[4] = {0, 1, 2, 4};
    return widths[lengthType & 3];
}

// Low 32 bits of an 8-byte little-endian field; the high four bytes are stepped over.
inline uint32_t readQwordLow(FieldReader& fields, const char* fieldName)
{
    // For fields where the low half is enough; parseHeaderObject reads both halves of its sizes
    // instead, because it has to reject a nonzero high half.
    uint32_t value = fields.le(4, fieldName, kHexField);
    fields.skip(4);
    return value;
}

}  // namespace

// Only opens the input and delegates, so both constructors run the same parse.
WmaAudioDataReader::WmaAudioDataReader(const char* path) : WmaAudioDataReader(openInput(path)) {}

// Every early return leaves invalid as the base class set it; it is cleared only after both
// headers have parsed and the codec has been accepted. stream must start as null, because
// parseStreamProperties deletes the old record before it stores a new one.
WmaAudioDataReader::WmaAudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), packetsLeft(0), stream(nullptr), errorCorrectionFlags(0), lengthTypeFlags(0),
      propertyFlags(0), packetLength(0), paddingLength(0), sendTime(0), duration(0), streamNumber(0),
      mediaObjectNumber(0), offsetIntoMediaObject(0), replicatedDataLength(0),
      payloadsLeft(0), frameHeader{0x55, 0x55, 0xAA, 0xAA, 0, 0, 0, 0}
{
    if (!access->isOpen()) {
        return;
    }
    int32_t headerLength = parseHeaderObject();
    if (headerLength < 0) {
        return;
    }
    printf("[AST][INF]ASF top-level header object length:%d\n", headerLength);
    // stream is still null when the header object held no audio stream; the message then shows
    // codec id 0.
    if (stream == nullptr || stream->codecId != kWmaV2FormatTag) {
        printf("[AST][ERR]Unsupported WMA codec id:%d\n", stream == nullptr ? 0 : static_cast<int>(stream->codecId));
        return;
    }
    // Reads at the current cursor: parseHeaderObject has consumed exactly headerLength bytes, so
    // the data object must follow directly.
    int32_t dataHeaderLength = parseDataObjectHeader();
    printf("[AST][INF]ASF top-level data object header length:%d\n", dataHeaderLength);
    if (dataHeaderLength <= 0) {
        return;
    }
    invalid = false;
    // An absolute position: a header object of 5000 bytes puts the first packet at 5050.
    int32_t firstPacket = headerLength + kDataObjectHeaderLength;
    if (!seekOrReport(firstPacket, ACCESS_SEEK_SET)) {
        invalid = true;
    }
}

// The reader owns the record. It may be null when parsing stopped early, which delete accepts.
WmaAudioDataReader::~WmaAudioDataReader()
{
    delete stream;
    stream = nullptr;
}

// Loads all sub-objects into one buffer and walks them there. Returns the size of the whole
// object, its 30 fixed bytes included, or -1.
int32_t WmaAudioDataReader::parseHeaderObject()
{
    uint8_t fixed[kHeaderObjectFixedLength];
    if (!readExactly(fixed, kHeaderObjectFixedLength)) {
        return -1;
    }
    FieldReader fields(fixed, kHeaderObjectFixedLength);
    uint8_t objectId = fields.guid("objectId");
    if (objectId != GUID_HEADER_OBJECT) {
        printf("[AST][ERR]ASF top-level header object id error:%d\n", objectId);
        return -1;
    }
    uint32_t objectSizeLow = fields.le(4, "objectSize", kHexField);
    uint32_t objectSizeHigh = fields.le(4, "objectSize", kHexField);
    uint32_t subObjectNumber = fields.le(4, "subObjectNumber");
    fields.le(1, "reserved1", kHexField);
    fields.le(1, "reserved2", kHexField);

    // The header object must hold its own 30 bytes and fit in the file
    // before its length sizes the buffer of sub-objects.
    int32_t remaining = bytesRemaining();
    // The order of the tests matters: the lower bound is checked before the subtraction, which
    // would otherwise wrap, and a negative remaining is ruled out before its cast to unsigned.
    // Passing also proves that bodyLength fits an int32_t.
    if (objectSizeHigh != 0 || objectSizeLow < static_cast<uint32_t>(kHeaderObjectFixedLength) || remaining < 0 ||
        objectSizeLow - kHeaderObjectFixedLength > static_cast<uint32_t>(remaining)) {
        printf("[AST][ERR]ASF header object length error:%u (file length %d)\n", objectSizeLow, getInputLength());
        return -1;
    }
    const uint32_t bodyLength = objectSizeLow - kHeaderObjectFixedLength;
    // A header object of exactly 30 bytes has an empty body; one byte is allocated then.
    uint8_t* body = new (std::nothrow) uint8_t[bodyLength == 0 ? 1 : bodyLength];
    if (body == nullptr) {
        printf("[AST][ERR]Out of memory for the ASF header object:%u\n", bodyLength);
        return -1;
    }
    if (!readExactly(body, static_cast<int32_t>(bodyLength))) {
        delete[] body;
        return -1;
    }

    bool ok = true;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < subObjectNumber && ok; ++i) {
        // Cannot wrap: each accepted sizeLow is at most left, so offset never passes bodyLength.
        const uint32_t left = bodyLength - offset;
        if (left < kSubObjectHeaderLength) {
            printf("[AST][ERR]ASF header sub-object %u of %u lies outside the header object.\n", i, subObjectNumber);
            ok = false;
            break;
        }
        const uint8_t* object = body + offset;
        FieldReader objectFields(object, left);
        uint8_t subObjectId = objectFields.guid("objectId");
        uint32_t sizeLow = objectFields.le(4, "objectSize", kHexField);
        uint32_t sizeHigh = objectFields.le(4, "objectSize", kHexField);
        // The minimum of 24 bytes also guarantees progress. A size of 0 would parse the same
        // sub-object again for as long as the file's count says.
        if (sizeHigh != 0 || sizeLow < kSubObjectHeaderLength || sizeLow > left) {
            printf("[AST][ERR]ASF header sub-object size error:%u (object id %d, %u bytes left).\n", sizeLow,
                   subObjectId, left);
            ok = false;
            break;
        }
        // Other sub-objects are stepped over by their size. The parser gets sizeLow rather than
        // left, so it cannot read into the next sub-object.
        if (subObjectId == GUID_STREAM_PROPERTIES_OBJECT) {
            ok = parseStreamProperties(object, sizeLow);
        }
        offset += sizeLow;
    }
    // Reached from the error breaks as well, so the buffer is freed on every path; the stream
    // record holds copies, not pointers into it.
    delete[] body;
    return ok ? static_cast<int32_t>(objectSizeLow) : -1;
}

bool WmaAudioDataReader::parseStreamProperties(const uint8_t* object, uint32_t objectSize)
{
    if (objectSize < kStreamPropertiesFixedLength) {
        printf("[AST][ERR]ASF stream properties object too short:%u\n", objectSize);
        return false;
    }
    FieldReader fields(object, objectSize);
    // The object id and size were already read by the caller.
    fields.skip(kSubObjectHeaderLength);
    uint8_t streamTypeId = fields.guid("streamTypeId");
    fields.guid("errorCorrectionTypeId");
    readQwordLow(fields, "timeOffset");
    fields.le(4, "typeSpecificDataLength");
    fields.le(4, "errorCorrectionDataLength");
    fields.le(2, "flags", kHexField);
    fields.le(4, "reserved", kHexField);
    // A stream of another type is no error: true lets the walk go on to the next sub-object.
    if (streamTypeId != GUID_AUDIO_MEDIA) {
        return true;
    }
    // The WAVEFORMATEX record, and the WMA words behind it, must lie inside the object.
    if (objectSize < kStreamPropertiesFixedLength + kWaveFormatLength) {
        printf("[AST][ERR]ASF audio stream record outside its object:%u\n", objectSize);
        return false;
    }
    // Zeroed first, because the three WMA words are filled in only for the WMA tag. Records with
    // other tags are stored too, and the constructor turns them down by codecId.
    WmaStreamRecord record{};
    record.codecId = fields.le(2, "codecId", kHexField);
    record.channels = static_cast<uint16_t>(fields.le(2, "channels"));
    record.samplesPerSecond = fields.le(4, "samplesPerSecond");
    record.avgBytesPerSecond = fields.le(4, "avgBytesPerSecond");
    record.blockAlignment = static_cast<uint16_t>(fields.le(2, "blockAlignment"));
    record.bitsPerSample = static_cast<uint16_t>(fields.le(2, "bitsPerSample"));
    record.codecSpecificDataSize = static_cast<uint16_t>(fields.le(2, "codecSpecificDataSize"));
    if (record.codecId == kWmaV2FormatTag) {
        // 78 + 18 + 10 = 106 bytes are the least a WMA stream needs here.
        if (objectSize < kStreamPropertiesFixedLength + kWaveFormatLength + kWmaV2ExtraLength) {
            printf("[AST][ERR]ASF audio stream record outside its object:%u\n", objectSize);
            return false;
        }
        record.samplesPerBlock = fields.le(4, "samplesPerBlock");
        record.encodeOptions = static_cast<uint16_t>(fields.le(2, "encodeOptions", kHexField));
        record.superBlockAlign = fields.le(4, "superBlockAlign");
    }

    // Replaced only once the new record is complete. With several audio streams in the header, the
    // last one parsed is kept.
    delete stream;
    stream = new (std::nothrow) WmaStreamRecord(record);
    if (stream == nullptr) {
        printf("[AST][ERR]Out of memory for the ASF stream record.\n");
        return false;
    }
    setSampleFrequency(static_cast<int32_t>(stream->samplesPerSecond));
    setChannelMap(stream->channels & 0xFFu);
    format.wma.bitsPerSample = stream->bitsPerSample;
    format.wma.blockAlignment = stream->blockAlignment;
    format.wma.avgBytesPerSecond = stream->avgBytesPerSecond;
    format.wma.samplesPerBlock = stream->samplesPerBlock;
    format.wma.encodeOptions = stream->encodeOptions;
    return true;
}

// Reads the 50 bytes in front of the packets and takes the packet count from them, which limits
// how many packets readPacketHeaders starts.
int32_t WmaAudioDataReader::parseDataObjectHeader()
{
    uint8_t header[kDataObjectHeaderLength];
    if (!readExactly(header, kDataObjectHeaderLength)) {
        return -1;
    }
    FieldReader fields(header, kDataObjectHeaderLength);
    uint8_t objectId = fields.guid("objectId");
    if (objectId != GUID_DATA_OBJECT) {
        printf("[AST][ERR]ASF top-level data object id error:%d\n", objectId);
        return -1;
    }
    readQwordLow(fields, "objectSize");
    fields.skip(16);  // file id
    packetsLeft = static_cast<int32_t>(readQwordLow(fields, "totalDataPacket"));
    fields.le(2, "reserved", kHexField);
    return kDataObjectHeaderLength;
}

bool WmaAudioDataReader::skipForward(uint32_t length)
{
    // A step never goes past the end of the file: what lies beyond is not
    // there, and the next read reports the end of the data.
    int32_t remaining = bytesRemaining();
    // With 40 bytes left, a step of 100 becomes 40. The cast is sound for the other case, since
    // length is then no larger than remaining.
    int32_t step =
        (remaining >= 0 && length > static_cast<uint32_t>(remaining)) ? remaining : static_cast<int32_t>(length);
    if (remaining < 0) {
        step = 0;
    }
    if (!access->seek(step, ACCESS_SEEK_CUR)) {
        reportSeekFailure(static_cast<int32_t>(length), ACCESS_SEEK_CUR);
        return false;
    }
    return true;
}

// Brings the cursor to the current payload: at its data for a single payload, at its 2-byte length
// field with multiple payloads. Returns the header bytes consumed, or -1; readFrame only needs the
// value to be positive.
int32_t WmaAudioDataReader::readPacketHeaders()
{
    // Still inside a packet: its flags, lengths and padding from the earlier call remain in force,
    // and only the payload's own header comes next.
    if (payloadsLeft > 0) {
        return parsePayloadHeader();
    }
    if (packetsLeft <= 0) {
        printf("[AST][WRN]No more frame to read.\n");
        return -1;
    }
    packetsLeft -= 1;

    uint8_t firstByte = 0;
    if (!readExactly(&firstByte, 1)) {
        return -1;
    }
    // The byte was only peeked at. It belongs either to the error correction data or to the
    // payload parsing info, and both parsers read it again as their first byte.
    if (!seekOrReport(-1, ACCESS_SEEK_CUR)) {
        return -1;
    }
    int32_t total = 0;
    if ((firstByte & 0x80) != 0) {
        int32_t used = parseErrorCorrectionData();
        if (used < 0) {
            return -1;
        }
        total += used;
    }
    int32_t used = parsePayloadParsingInfo();
    if (used < 0) {
        return -1;
    }
    total += used;

    // Bit 0 marks multiple payloads; one more byte then gives their count. For example 0x82 splits
    // into length type 2 and 2 payloads.
    if ((lengthTypeFlags & 0x01) != 0) {
        uint8_t payloadFlags = 0;
        if (!readExactly(&payloadFlags, 1)) {
            return -1;
        }
        FieldReader fields(&payloadFlags, 1);
        uint32_t payloadLengthType = fields.bits(2, "payloadLengthType");
        uint32_t numberOfPayloads = fields.bits(6, "numberOfPayloads");
        payloadsLeft = static_cast<int32_t>(numberOfPayloads);
        if (numberOfPayloads == 0 || payloadLengthType == 0) {
            printf("[AST][ERR]Invalid multiple payload, numberOfPayloads=%u, payloadLengthType=%u\n", numberOfPayloads,
                   payloadLengthType);
            return -1;
        }
        total += 1;
    } else {
        payloadsLeft = 1;
    }
    used = parsePayloadHeader();
    if (used < 0) {
        return -1;
    }
    return total + used;
}

int32_t WmaAudioDataReader::parseErrorCorrectionData()
{
    uint8_t data[3];
    if (!readExactly(data, 3)) {
        return -1;
    }
    // The usual flags byte is 0x82: its top bit brought us here, and the low seven bits are 0x02.
    // Other values are only warned about, and three bytes are consumed all the same.
    errorCorrectionFlags = data[0];
    // Expected: length type 0, no opaque data, two bytes of data.
    if ((errorCorrectionFlags & 0x7F) != 0x02) {
        printf("[AST][WRN]ASF Error Correction Data field is illegal.\n");
    }
    return 3;
}

// The two length fields vary in width, so a fixed block is read and the cursor is then set back to
// the first byte not used.
int32_t WmaAudioDataReader::parsePayloadParsingInfo()
{
    uint8_t info[kPayloadParsingInfoRead];
    if (!readExactly(info, kPayloadParsingInfoRead)) {
        return -1;
    }
    FieldReader fields(info, kPayloadParsingInfoRead);
    // Kept whole for later: readPacketHeaders and getFrameLength test bit 0, and getFrameLength
    // takes the packet length type from bits 5 and 6.
    lengthTypeFlags = info[0];
    fields.bits(1, "errorCorrectionPresent");
    uint32_t packetLengthType = fields.bits(2, "packetLengthType");
    uint32_t paddingLengthType = fields.bits(2, "paddingLengthType");
    uint32_t sequenceType = fields.bits(2, "sequenceType");
    fields.bits(1, "multiplePayloadsPresent");
    propertyFlags = info[1];
    fields.bits(2, "streamNumberLengthType");
    fields.bits(2, "mediaObjectNumberLengthType");
    fields.bits(2, "offsetIntoMediaObjectLengthType");
    fields.bits(2, "replicatedDataLengthType");
    // 0x5D splits into the types 1, 1, 3, 1, that is widths of 1, 1, 4 and 1 bytes, the layout
    // parsePayloadHeader reads. A mismatch is only logged.
    if (propertyFlags != 0x5D || packetLengthType != 0 || sequenceType != 0) {
        printf("[AST][WRN]ASF Payload Parsing Info field is illegal.\n");
    }
    uint8_t packetLengthWidth = lengthTypeWidth(packetLengthType);
    if (packetLengthWidth != 0) {
        packetLength = fields.le(packetLengthWidth, "packetLength");
    }
    uint8_t paddingLengthWidth = lengthTypeWidth(paddingLengthType);
    paddingLength = paddingLengthWidth != 0 ? fields.le(paddingLengthWidth, "paddingLength") : 0;
    sendTime = fields.le(4, "sendTime");
    duration = static_cast<uint16_t>(fields.le(2, "duration"));

    // Two flag bytes, the two optional lengths, then 4 bytes of send time and 2 of duration. With
    // only a 1-byte padding length, used is 9 and the seek goes back 11 bytes.
    const int32_t used = 2 + packetLengthWidth + paddingLengthWidth + 6;
    const int32_t back = used - kPayloadParsingInfoRead;
    if (!seekOrReport(back, ACCESS_SEEK_CUR)) {
        return -1;
    }
    return used;
}

int32_t WmaAudioDataReader::parsePayloadHeader()
{
    uint8_t header[kPayloadHeaderLength];
    if (!readExactly(header, kPayloadHeaderLength)) {
        return -1;
    }
    FieldReader fields(header, kPayloadHeaderLength);
    // The whole byte, with the key frame bit still at the top.
    streamNumber = header[0];
    fields.bits(1, "keyFrameBit");
    fields.bits(7, "streamNumber");
    mediaObjectNumber = fields.le(1, "mediaObjectNumber");
    offsetIntoMediaObject = fields.le(4, "offsetIntoMediaObject");
    replicatedDataLength = fields.le(1, "replicatedDataLength");
    // A length of 1 is ASF's mark for compressed payloads, not a real byte count, so it must not
    // reach the skip below.
    if (replicatedDataLength == 1) {
        printf("[AST][WRN]Not supported so far for compressed payload(s).\n");
        return -1;
    }
    if (!skipForward(replicatedDataLength)) {
        return -1;
    }
    // Counted only after the header and its replicated data are behind the cursor; at 0, readFrame
    // knows this was the packet's last payload.
    payloadsLeft -= 1;
    return kPayloadHeaderLength + static_cast<int32_t>(replicatedDataLength);
}

// Relies on lengthTypeFlags, so readPacketHeaders must have run for this payload.
int32_t WmaAudioDataReader::getFrameLength()
{
    if (stream == nullptr) {
        return -1;
    }
    const int32_t blockAlignment = stream->blockAlignment;
    // A single payload carries no length field; its data is one block of the stream's block
    // alignment.
    if ((lengthTypeFlags & 0x01) == 0) {
        return blockAlignment;
    }
    uint8_t field[2];
    if (!readExactly(field, 2)) {
        return -1;
    }
    FieldReader fields(field, sizeof field);
    const int32_t payloadLength = static_cast<int16_t>(fields.le(2, "payloadLength"));
    const uint32_t packetLengthType = (lengthTypeFlags >> 5) & 0x03;
    // Without an explicit packet length the block alignment is used, whatever the field says;
    // otherwise a differing payload length wins, with a warning.
    if (packetLengthType == 0 || payloadLength == blockAlignment) {
        return blockAlignment;
    }
    printf("[AST][WRN]Frame length conflict, force blockAlignment(%d) to payloadLength(%d)\n", blockAlignment,
           payloadLength);
    return payloadLength;
}

// Returns the reader's own frame, which the next call overwrites. The length is set to 0 first and
// to its real value last, so each early return hands out an empty frame.
AudioFrame* WmaAudioDataReader::readFrame()
{
    frame.length = 0;
    if (readPacketHeaders() <= 0) {
        return &frame;
    }
    const int32_t n = getFrameLength();
    if (n <= 0) {
        return &frame;
    }
    // Must come before the copy into frame.data, and covers the decoder header as well as the
    // payload.
    if (!reserveFrame(n + kFrameHeaderLength)) {
        printf("[AST][ERR]Out of memory for a frame of %d bytes.\n", n + kFrameHeaderLength);
        return &frame;
    }
    // The first four bytes stay as the constructor set them; the rest are rewritten for each
    // payload. packetSize counts the payload without the 8 header bytes.
    uint8_t* position = frameHeader + 4;
    writeBytes(position, 1, mediaObjectNumber & 0xFF, 1, "mediaObjectNumber", 0);
    writeBytes(position, 1, replicatedDataLength & 0xFF, 1, "replicatedDataLength", 0);
    writeBytes(position, 2, static_cast<uint32_t>(n), 1, "packetSize", 0);
    memcpy(frame.data, frameHeader, kFrameHeaderLength);
    if (!readExactly(frame.data + kFrameHeaderLength, n)) {
        return &frame;
    }
    // Padding stands once at the end of the packet, so it is skipped after the last payload only;
    // the cursor then stands at the next packet.
    if (payloadsLeft < 1 && !skipForward(paddingLength)) {
        return &frame;
    }
    frame.length = n + kFrameHeaderLength;
    return &frame;
}
