#include "WmaAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "FieldCursor.h"

namespace {

constexpr int32_t kHeaderObjectFixedLength = 30;
constexpr int32_t kDataObjectHeaderLength = 50;
constexpr uint32_t kSubObjectHeaderLength = 24;
constexpr int32_t kPayloadParsingInfoRead = 20;
constexpr int32_t kPayloadHeaderLength = 7;

// Byte offsets inside a stream properties object.
constexpr uint32_t kStreamPropertiesFixedLength = 78;  // up to the type-specific data
constexpr uint32_t kWaveFormatLength = 18;             // the WAVEFORMATEX record
constexpr uint32_t kWmaV2ExtraLength = 10;             // samplesPerBlock, encodeOptions, superBlockAlign

// Width in bytes of a field by its 2-bit length type: absent, 1, 2 or 4 bytes.
inline uint8_t lengthTypeWidth(uint32_t lengthType)
{
    static const uint8_t widths[4] = {0, 1, 2, 4};
    return widths[lengthType & 3];
}

// Low 32 bits of an 8-byte little-endian field; the high four bytes are stepped over.
inline uint32_t readQwordLow(const uint8_t*& position, const char* fieldName)
{
    uint32_t value = readBytes(position, 4, 0, fieldName, 1);
    position += 4;
    return value;
}

}  // namespace

WmaAudioDataReader::WmaAudioDataReader(const char* path)
    : AudioDataReader(path), packetsLeft(0), stream(nullptr), errorCorrectionFlags(0), lengthTypeFlags(0),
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
    if (stream == nullptr || stream->codecId != kWmaV2FormatTag) {
        printf("[AST][ERR]Unsupported WMA codec id:%d\n", stream == nullptr ? 0 : static_cast<int>(stream->codecId));
        return;
    }
    int32_t dataHeaderLength = parseDataObjectHeader();
    printf("[AST][INF]ASF top-level data object header length:%d\n", dataHeaderLength);
    if (dataHeaderLength <= 0) {
        return;
    }
    invalid = false;
    int32_t firstPacket = headerLength + kDataObjectHeaderLength;
    if (!seekOrReport(firstPacket, ACCESS_SEEK_SET)) {
        invalid = true;
    }
}

WmaAudioDataReader::~WmaAudioDataReader()
{
    delete stream;
    stream = nullptr;
}

int32_t WmaAudioDataReader::parseHeaderObject()
{
    uint8_t fixed[kHeaderObjectFixedLength];
    if (!readExactly(fixed, kHeaderObjectFixedLength)) {
        return -1;
    }
    const uint8_t* position = fixed;
    uint8_t objectId = matchGuid(position, "objectId");
    if (objectId != GUID_HEADER_OBJECT) {
        printf("[AST][ERR]ASF top-level header object id error:%d\n", objectId);
        return -1;
    }
    uint32_t objectSizeLow = readBytes(position, 4, 0, "objectSize", 1);
    uint32_t objectSizeHigh = readBytes(position, 4, 0, "objectSize", 1);
    uint32_t subObjectNumber = readBytes(position, 4, 0, "subObjectNumber", 0);
    readBytes(position, 1, 0, "reserved1", 1);
    readBytes(position, 1, 0, "reserved2", 1);

    // The header object must hold its own 30 bytes and fit in the file
    // before its length sizes the buffer of sub-objects.
    int32_t remaining = bytesRemaining();
    if (objectSizeHigh != 0 || objectSizeLow < static_cast<uint32_t>(kHeaderObjectFixedLength) || remaining < 0 ||
        objectSizeLow - kHeaderObjectFixedLength > static_cast<uint32_t>(remaining)) {
        printf("[AST][ERR]ASF header object length error:%u (file length %d)\n", objectSizeLow, getInputLength());
        return -1;
    }
    const uint32_t bodyLength = objectSizeLow - kHeaderObjectFixedLength;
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
        const uint32_t left = bodyLength - offset;
        if (left < kSubObjectHeaderLength) {
            printf("[AST][ERR]ASF header sub-object %u of %u lies outside the header object.\n", i, subObjectNumber);
            ok = false;
            break;
        }
        const uint8_t* object = body + offset;
        const uint8_t* cursor = object;
        uint8_t subObjectId = matchGuid(cursor, "objectId");
        uint32_t sizeLow = readBytes(cursor, 4, 0, "objectSize", 1);
        uint32_t sizeHigh = readBytes(cursor, 4, 0, "objectSize", 1);
        if (sizeHigh != 0 || sizeLow < kSubObjectHeaderLength || sizeLow > left) {
            printf("[AST][ERR]ASF header sub-object size error:%u (object id %d, %u bytes left).\n", sizeLow,
                   subObjectId, left);
            ok = false;
            break;
        }
        if (subObjectId == GUID_STREAM_PROPERTIES_OBJECT) {
            ok = parseStreamProperties(object, sizeLow);
        }
        offset += sizeLow;
    }
    delete[] body;
    return ok ? static_cast<int32_t>(objectSizeLow) : -1;
}

bool WmaAudioDataReader::parseStreamProperties(const uint8_t* object, uint32_t objectSize)
{
    if (objectSize < kStreamPropertiesFixedLength) {
        printf("[AST][ERR]ASF stream properties object too short:%u\n", objectSize);
        return false;
    }
    const uint8_t* position = object + kSubObjectHeaderLength;
    uint8_t streamTypeId = matchGuid(position, "streamTypeId");
    matchGuid(position, "errorCorrectionTypeId");
    readQwordLow(position, "timeOffset");
    readBytes(position, 4, 0, "typeSpecificDataLength", 0);
    readBytes(position, 4, 0, "errorCorrectionDataLength", 0);
    readBytes(position, 2, 0, "flags", 1);
    readBytes(position, 4, 0, "reserved", 1);
    if (streamTypeId != GUID_AUDIO_MEDIA) {
        return true;
    }
    // The WAVEFORMATEX record, and the WMA words behind it, must lie inside the object.
    if (objectSize < kStreamPropertiesFixedLength + kWaveFormatLength) {
        printf("[AST][ERR]ASF audio stream record outside its object:%u\n", objectSize);
        return false;
    }
    WmaStreamRecord record{};
    record.codecId = readBytes(position, 2, 0, "codecId", 1);
    record.channels = static_cast<uint16_t>(readBytes(position, 2, 0, "channels", 0));
    record.samplesPerSecond = readBytes(position, 4, 0, "samplesPerSecond", 0);
    record.avgBytesPerSecond = readBytes(position, 4, 0, "avgBytesPerSecond", 0);
    record.blockAlignment = static_cast<uint16_t>(readBytes(position, 2, 0, "blockAlignment", 0));
    record.bitsPerSample = static_cast<uint16_t>(readBytes(position, 2, 0, "bitsPerSample", 0));
    record.codecSpecificDataSize = static_cast<uint16_t>(readBytes(position, 2, 0, "codecSpecificDataSize", 0));
    if (record.codecId == kWmaV2FormatTag) {
        if (objectSize < kStreamPropertiesFixedLength + kWaveFormatLength + kWmaV2ExtraLength) {
            printf("[AST][ERR]ASF audio stream record outside its object:%u\n", objectSize);
            return false;
        }
        record.samplesPerBlock = readBytes(position, 4, 0, "samplesPerBlock", 0);
        record.encodeOptions = static_cast<uint16_t>(readBytes(position, 2, 0, "encodeOptions", 1));
        record.superBlockAlign = readBytes(position, 4, 0, "superBlockAlign", 0);
    }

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

int32_t WmaAudioDataReader::parseDataObjectHeader()
{
    uint8_t header[kDataObjectHeaderLength];
    if (!readExactly(header, kDataObjectHeaderLength)) {
        return -1;
    }
    const uint8_t* position = header;
    uint8_t objectId = matchGuid(position, "objectId");
    if (objectId != GUID_DATA_OBJECT) {
        printf("[AST][ERR]ASF top-level data object id error:%d\n", objectId);
        return -1;
    }
    readQwordLow(position, "objectSize");
    position += 16;  // file id
    packetsLeft = static_cast<int32_t>(readQwordLow(position, "totalDataPacket"));
    readBytes(position, 2, 0, "reserved", 1);
    return kDataObjectHeaderLength;
}

bool WmaAudioDataReader::skipForward(uint32_t length)
{
    // A step never goes past the end of the file: what lies beyond is not
    // there, and the next read reports the end of the data.
    int32_t remaining = bytesRemaining();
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

int32_t WmaAudioDataReader::readPacketHeaders()
{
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

    if ((lengthTypeFlags & 0x01) != 0) {
        uint8_t payloadFlags = 0;
        if (!readExactly(&payloadFlags, 1)) {
            return -1;
        }
        const uint8_t* position = &payloadFlags;
        uint8_t bitsLeft = 8;
        uint32_t payloadLengthType = readBits(position, 2, bitsLeft, "payloadLengthType", 0);
        uint32_t numberOfPayloads = readBits(position, 6, bitsLeft, "numberOfPayloads", 0);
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
    errorCorrectionFlags = data[0];
    // Expected: length type 0, no opaque data, two bytes of data.
    if ((errorCorrectionFlags & 0x7F) != 0x02) {
        printf("[AST][WRN]ASF Error Correction Data field is illegal.\n");
    }
    return 3;
}

int32_t WmaAudioDataReader::parsePayloadParsingInfo()
{
    uint8_t info[kPayloadParsingInfoRead];
    if (!readExactly(info, kPayloadParsingInfoRead)) {
        return -1;
    }
    const uint8_t* position = info;
    uint8_t bitsLeft = 8;
    lengthTypeFlags = info[0];
    readBits(position, 1, bitsLeft, "errorCorrectionPresent", 0);
    uint32_t packetLengthType = readBits(position, 2, bitsLeft, "packetLengthType", 0);
    uint32_t paddingLengthType = readBits(position, 2, bitsLeft, "paddingLengthType", 0);
    uint32_t sequenceType = readBits(position, 2, bitsLeft, "sequenceType", 0);
    readBits(position, 1, bitsLeft, "multiplePayloadsPresent", 0);
    propertyFlags = info[1];
    readBits(position, 2, bitsLeft, "streamNumberLengthType", 0);
    readBits(position, 2, bitsLeft, "mediaObjectNumberLengthType", 0);
    readBits(position, 2, bitsLeft, "offsetIntoMediaObjectLengthType", 0);
    readBits(position, 2, bitsLeft, "replicatedDataLengthType", 0);
    if (propertyFlags != 0x5D || packetLengthType != 0 || sequenceType != 0) {
        printf("[AST][WRN]ASF Payload Parsing Info field is illegal.\n");
    }
    uint8_t packetLengthWidth = lengthTypeWidth(packetLengthType);
    if (packetLengthWidth != 0) {
        packetLength = readBytes(position, packetLengthWidth, 0, "packetLength", 0);
    }
    uint8_t paddingLengthWidth = lengthTypeWidth(paddingLengthType);
    paddingLength = paddingLengthWidth != 0 ? readBytes(position, paddingLengthWidth, 0, "paddingLength", 0) : 0;
    sendTime = readBytes(position, 4, 0, "sendTime", 0);
    duration = static_cast<uint16_t>(readBytes(position, 2, 0, "duration", 0));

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
    const uint8_t* position = header;
    uint8_t bitsLeft = 8;
    streamNumber = header[0];
    readBits(position, 1, bitsLeft, "keyFrameBit", 0);
    readBits(position, 7, bitsLeft, "streamNumber", 0);
    mediaObjectNumber = readBytes(position, 1, 0, "mediaObjectNumber", 0);
    offsetIntoMediaObject = readBytes(position, 4, 0, "offsetIntoMediaObject", 0);
    replicatedDataLength = readBytes(position, 1, 0, "replicatedDataLength", 0);
    if (replicatedDataLength == 1) {
        printf("[AST][WRN]Not supported so far for compressed payload(s).\n");
        return -1;
    }
    if (!skipForward(replicatedDataLength)) {
        return -1;
    }
    payloadsLeft -= 1;
    return kPayloadHeaderLength + static_cast<int32_t>(replicatedDataLength);
}

int32_t WmaAudioDataReader::getFrameLength()
{
    if (stream == nullptr) {
        return -1;
    }
    const int32_t blockAlignment = stream->blockAlignment;
    if ((lengthTypeFlags & 0x01) == 0) {
        return blockAlignment;
    }
    uint8_t field[2];
    if (!readExactly(field, 2)) {
        return -1;
    }
    const uint8_t* position = field;
    const int32_t payloadLength = static_cast<int16_t>(readBytes(position, 2, 0, "payloadLength", 0));
    const uint32_t packetLengthType = (lengthTypeFlags >> 5) & 0x03;
    if (packetLengthType == 0 || payloadLength == blockAlignment) {
        return blockAlignment;
    }
    printf("[AST][WRN]Frame length conflict, force blockAlignment(%d) to payloadLength(%d)\n", blockAlignment,
           payloadLength);
    return payloadLength;
}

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
    if (!reserveFrame(n + kFrameHeaderLength)) {
        printf("[AST][ERR]Out of memory for a frame of %d bytes.\n", n + kFrameHeaderLength);
        return &frame;
    }
    uint8_t* position = frameHeader + 4;
    writeBytes(position, 1, mediaObjectNumber & 0xFF, 1, "mediaObjectNumber", 0);
    writeBytes(position, 1, replicatedDataLength & 0xFF, 1, "replicatedDataLength", 0);
    writeBytes(position, 2, static_cast<uint32_t>(n), 1, "packetSize", 0);
    memcpy(frame.data, frameHeader, kFrameHeaderLength);
    if (!readExactly(frame.data + kFrameHeaderLength, n)) {
        return &frame;
    }
    if (payloadsLeft < 1 && !skipForward(paddingLength)) {
        return &frame;
    }
    frame.length = n + kFrameHeaderLength;
    return &frame;
}
