/*
 * Reads the chunked header of a RealMedia file to learn the sample rate, the channel count and
 * where the first packet's payload starts. The constructor calls parseRaHeader, which checks the
 * file marker; parseRmfHeader then takes the chunk count, and walkChunks loads each chunk body
 * into memory and passes it to the parser for its tag. These parsers leave their results in
 * dataPos, avgPacketSize, streamInfo and format. Only when the walk has succeeded and the input
 * stands at dataPos is invalid cleared.
 */
#include "RaAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "access/FieldReader.h"

namespace {

constexpr uint32_t kRmfMagic = 0x2E524D46;     // ".RMF"
constexpr uint32_t kBareRaMagic = 0x2E7261FD;  // ".ra" 0xFD
constexpr uint32_t kProp = fourcc("PROP");
constexpr uint32_t kMdpr = fourcc("MDPR");
constexpr uint32_t kData = fourcc("DATA");
constexpr uint32_t kCont = fourcc("CONT");
constexpr uint32_t kIndx = fourcc("INDX");
constexpr uint32_t kMimeAudio = fourcc("audi");
constexpr uint32_t kMimeLogical = fourcc("logi");

// A 4-byte tag, a 4-byte size and 2 more bytes that are read but not used here. Sizes in the file
// count these 10 bytes too.
constexpr int32_t kChunkHeaderLength = 10;
// 8 bytes of the DATA chunk's own fields plus the 12-byte header of the first packet. With the
// 10-byte chunk header this gives the 30 bytes used below.
constexpr uint32_t kDataBodyLength = 20;
// The DATA chunk header (18 bytes) and the first packet's header (12 bytes).
constexpr uint32_t kFirstPayloadFromData = 30;
// Nine 4-byte fields and two 2-byte fields.
constexpr uint32_t kPropLength = 40;
// One 2-byte field and seven 4-byte fields, up to but not including the length byte of the stream
// name.
constexpr uint32_t kMdprFixedLength = 30;
// The sum of the field widths that parseRealAudioData reads, which lets it check the length once.
// A field added or removed there has to change this number as well.
constexpr uint32_t kRaAudioDataLength = 69;  // after the signature

}  // namespace

RaAudioDataReader::RaAudioDataReader(const char* path) : RaAudioDataReader(openInput(path)) {}

RaAudioDataReader::RaAudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), streamInfo(nullptr), dataPos(0), avgPacketSize(0)
{
    if (!access->isOpen()) {
        return;
    }
    if (!parseRaHeader()) {
        return;
    }
    printf("[AST][INF]parseRaAudioHeader:\n");
    printf("[AST][INF]sampleFrequency=%d\n", format.sampleFrequency);
    printf("[AST][INF]channelMap=%d(1-Mono/2-Stereo)\n", static_cast<int>(format.channelMap));
    // The position comes from the PROP chunk, not from where the walk stopped, so the seek is
    // needed even after a successful parse.
    if (!seekOrReport(dataPos, ACCESS_SEEK_SET)) {
        return;
    }
    printf("[AST][INF]dataPos=%d\n", dataPos);
    invalid = false;
}

RaAudioDataReader::~RaAudioDataReader()
{
    // streamInfo is an owning raw pointer; parseMediaProperties is the other place that frees it.
    delete streamInfo;
    streamInfo = nullptr;
}

AudioFrame* RaAudioDataReader::readFrame()
{
    frame.length = 0;
    return &frame;
}

// Chooses by the first four bytes, which it consumes; parseRmfHeader therefore starts by seeking
// back to 0.
bool RaAudioDataReader::parseRaHeader()
{
    uint8_t marker[4];
    if (!readExactly(marker, 4)) {
        return false;
    }
    FieldReader fields(marker, sizeof marker);
    uint32_t magic = fields.be(4, "magic", kHexField);
    if (magic == kBareRaMagic) {
        printf("[AST][WRN]RA old version is unsupported so far.\n");
        return false;
    }
    if (magic == kRmfMagic) {
        return parseRmfHeader();
    }
    printf("[AST][ERR]RA file marker error(marker=%08X).\n", magic);
    return false;
}

// Returns null on failure, and the caller owns the buffer otherwise. Only the out-of-memory case
// gets a message here.
std::unique_ptr<uint8_t[]> RaAudioDataReader::readBody(uint32_t length)
{
    bool outOfMemory = false;
    std::unique_ptr<uint8_t[]> body = readBlock(length, &outOfMemory);
    if (outOfMemory) {
        printf("[AST][ERR]Out of memory for a chunk of %u bytes.\n", length);
    }
    return body;
}

bool RaAudioDataReader::parseRmfHeader()
{
    if (!seekOrReport(0, ACCESS_SEEK_SET)) {
        return false;
    }
    uint8_t header[kChunkHeaderLength];
    if (!readExactly(header, kChunkHeaderLength)) {
        return false;
    }
    FieldReader fields(header, kChunkHeaderLength);
    fields.skip(4);  // ".RMF"
    uint32_t size = fields.be(4, "size");
    // Checked before the subtraction, because a size below 10 would wrap to a huge unsigned body
    // length.
    if (size <= static_cast<uint32_t>(kChunkHeaderLength)) {
        printf("[AST][ERR]Header length error:%d.\n", static_cast<int32_t>(size));
        return false;
    }
    uint32_t bodyLength = size - kChunkHeaderLength;
    // The two 4-byte fields read below need 8 bytes. A longer body is still read in full, so that
    // the walk starts exactly at the next chunk.
    if (bodyLength < 8) {
        printf("[AST][ERR]Header length error:%d.\n", static_cast<int32_t>(size));
        return false;
    }
    // Declared outside the block so that the body is freed before the walk allocates further
    // chunks.
    uint32_t tagNumber = 0;
    {
        const std::unique_ptr<uint8_t[]> body = readBody(bodyLength);
        if (body == nullptr) {
            return false;
        }
        FieldReader bodyFields(body.get(), bodyLength);
        bodyFields.skip(4);  // file version
        tagNumber = bodyFields.be(4, "tagNumber");
    }
    // Only the low 16 bits count: 0x00010005 means 5 chunks.
    return walkChunks(tagNumber & 0xFFFF);
}

// Expects the input at a chunk header. The count is an upper limit: a DATA chunk ends the walk
// early, and running out of chunks without one also returns true.
bool RaAudioDataReader::walkChunks(uint32_t count)
{
    while (count >= 1) {
        uint8_t header[kChunkHeaderLength];
        if (!readExactly(header, kChunkHeaderLength)) {
            return false;
        }
        FieldReader fields(header, kChunkHeaderLength);
        uint32_t chunkTag = fields.be(4, "tag", kHexField);
        uint32_t size = fields.be(4, "size");
        if (size <= static_cast<uint32_t>(kChunkHeaderLength)) {
            printf("[AST][ERR]Invalid tag length:%d.\n", static_cast<int32_t>(size));
            return false;
        }
        // A DATA chunk's size covers its packets too, so just its fixed part is read. Other bodies
        // are read whole, which leaves the input at the next chunk header even when the tag is
        // ignored or unknown.
        uint32_t bodyLength = chunkTag == kData ? kDataBodyLength : size - kChunkHeaderLength;
        const std::unique_ptr<uint8_t[]> body = readBody(bodyLength);
        if (body == nullptr) {
            return false;
        }
        bool parsed = true;
        if (chunkTag == kProp) {
            parsed = parseProperties(body.get(), bodyLength);
        } else if (chunkTag == kMdpr) {
            parsed = parseMediaProperties(body.get(), bodyLength);
        } else if (chunkTag == kData) {
            parsed = parseDataHeader(body.get(), bodyLength);
        } else if (chunkTag != kCont && chunkTag != kIndx) {
            printf("[AST][ERR]Unexpected tag:0x08%X.\n", chunkTag);
        }
        if (!parsed) {
            printf("[AST][ERR]Chunk too short for its fields:%d.\n", static_cast<int32_t>(size));
            return false;
        }
        // The DATA chunk closes the header section; the packets follow it.
        // Writers differ in whether the header count includes the file
        // header itself, so the walk ends here rather than reading on.
        if (chunkTag == kData) {
            return true;
        }
        count -= 1;
    }
    return true;
}

bool RaAudioDataReader::parseProperties(const uint8_t* body, uint32_t length)
{
    FieldReader cursor(body, length);
    // One check covers the reads below. Fields whose value is dropped are still read, because each
    // read moves the cursor to the next field.
    if (!cursor.has(kPropLength)) {
        return false;
    }
    cursor.be(4, "maxBitRate");
    cursor.be(4, "avgBitRate");
    cursor.be(4, "maxPacketSize");
    cursor.be(4, "avgPacketSize");
    cursor.be(4, "packetNumber");
    cursor.be(4, "duration");
    cursor.be(4, "preroll");
    cursor.be(4, "indexOffset");
    uint32_t dataOffset = cursor.be(4, "dataOffset");
    cursor.be(2, "streamNumber");
    cursor.be(2, "flags");
    // dataOffset is the file position of the DATA chunk: an offset of 500 puts the first payload
    // at 530.
    dataPos = static_cast<int32_t>(dataOffset + kFirstPayloadFromData);
    return true;
}

// Walks a layout of variable length: fixed fields, stream name, MIME type, then type-specific
// data. With several such chunks the last one decides what streamInfo holds.
bool RaAudioDataReader::parseMediaProperties(const uint8_t* body, uint32_t length)
{
    FieldReader cursor(body, length);
    // The extra byte is the length of the stream name, read right after the fixed fields.
    if (!cursor.has(kMdprFixedLength + 1)) {
        return false;
    }
    cursor.be(2, "streamNumber");
    cursor.be(4, "maxBitRate");
    cursor.be(4, "avgBitRate");
    cursor.be(4, "maxPacketSize");
    uint32_t chunkAvgPacketSize = cursor.be(4, "avgPacketSize");
    cursor.be(4, "startTime");
    cursor.be(4, "preroll");
    cursor.be(4, "duration");
    uint32_t streamNameSize = cursor.be(1, "streamNameSize");
    // The extra byte is the length of the MIME type that follows the name.
    if (!cursor.has(streamNameSize + 1)) {
        return false;
    }
    cursor.skip(streamNameSize);
    uint32_t mimeTypeSize = cursor.be(1, "mimeTypeSize");
    if (!cursor.has(mimeTypeSize)) {
        return false;
    }
    uint32_t mimeTypeFourcc = 0;
    // The first four characters are enough to tell the kinds apart: "audio/..." gives "audi". A
    // type shorter than that is skipped and leaves 0, which matches neither kind.
    if (mimeTypeSize != 0) {
        if (mimeTypeSize >= 4) {
            mimeTypeFourcc = cursor.be(4, "mimeTypeFourcc");
            cursor.skip(mimeTypeSize - 4);
        } else {
            cursor.skip(mimeTypeSize);
        }
    }
    const bool described = mimeTypeFourcc == kMimeAudio || mimeTypeFourcc == kMimeLogical;
    // The 8 bytes are the type-specific length and the signature.
    if (!cursor.has(4 + 4)) {
        // Only the two stream kinds that are decoded need type-specific data.
        if (described) {
            return false;
        }
        // Drops the description of an earlier chunk, so that streamInfo does not describe a
        // different stream from avgPacketSize.
        delete streamInfo;
        streamInfo = nullptr;
        avgPacketSize = static_cast<int32_t>(chunkAvgPacketSize);
        return true;
    }
    cursor.be(4, "typeSpecificLen");
    cursor.be(4, "signature");

    // The braces zero the structure, so fields belonging to the other stream kind read as 0.
    RaStreamInfo* info = new (std::nothrow) RaStreamInfo{};
    if (info == nullptr) {
        printf("[AST][ERR]Out of memory for the stream description.\n");
        return false;
    }
    // The old description is freed only once the new one exists. Handing over ownership before
    // parsing means that a parse that stops halfway leaks nothing.
    delete streamInfo;
    streamInfo = info;

    TypeData read = TypeData::COMPLETE;
    if (mimeTypeFourcc == kMimeAudio) {
        read = parseRealAudioData(cursor, *info);
    } else if (mimeTypeFourcc == kMimeLogical) {
        read = parseLogicalFileInfo(cursor, *info);
    }
    // An unsupported version returns true and the walk goes on; a body that is too short returns
    // false and ends it.
    if (read != TypeData::COMPLETE) {
        // An unsupported version ends the chunk without its packet size.
        return read == TypeData::UNSUPPORTED;
    }
    avgPacketSize = static_cast<int32_t>(chunkAvgPacketSize);
    return true;
}

// Reads packed big-endian fields, so the order of the reads is the file layout and must not
// change. It is also where the sample rate and channel map of format are set.
RaAudioDataReader::TypeData RaAudioDataReader::parseRealAudioData(FieldReader& cursor, RaStreamInfo& info)
{
    if (!cursor.has(kRaAudioDataLength)) {
        return TypeData::TOO_SHORT;
    }
    info.version = static_cast<uint16_t>(cursor.be(2, "version"));
    info.reserved1 = static_cast<uint16_t>(cursor.be(2, "reserved1"));
    info.raSignature = cursor.be(4, "raSignature");
    info.audioFileSize = cursor.be(4, "audioFileSize");
    info.version2 = static_cast<uint16_t>(cursor.be(2, "version2"));
    info.headerSize = cursor.be(4, "headerSize");
    info.codecFlavor = static_cast<uint16_t>(cursor.be(2, "codecFlavor"));
    info.codedFrameSize = cursor.be(4, "codedFrameSize");
    info.audioBytes = cursor.be(4, "audioBytes");
    info.bytesPerMinute = cursor.be(4, "bytesPerMinute");
    info.reserved2 = cursor.be(4, "reserved2");
    info.subPacketH = static_cast<uint16_t>(cursor.be(2, "subPacketH"));
    info.frameSize = static_cast<uint16_t>(cursor.be(2, "frameSize"));
    info.subPacketSize = static_cast<uint16_t>(cursor.be(2, "subPacketSize"));
    info.reserved3 = static_cast<uint16_t>(cursor.be(2, "reserved3"));
    info.sampleRate = static_cast<uint16_t>(cursor.be(2, "sampleRate"));
    info.reserved4 = static_cast<uint16_t>(cursor.be(2, "reserved4"));
    info.sampleSize = static_cast<uint16_t>(cursor.be(2, "sampleSize"));
    info.channels = static_cast<uint16_t>(cursor.be(2, "channels"));
    info.interleaverIdStringLength = static_cast<uint8_t>(cursor.be(1, "interleaverIdStringLength"));
    // Copies four bytes whatever the length byte says, and adds no terminator: the array is not a
    // C string.
    cursor.copy(info.interleaverIdString, 4);
    info.fourccStringLength = static_cast<uint8_t>(cursor.be(1, "fourccStringLength"));
    cursor.copy(info.fourccString, 4);
    info.reserved5 = static_cast<uint8_t>(cursor.be(1, "reserved5"));
    info.reserved6 = static_cast<uint8_t>(cursor.be(1, "reserved6"));
    info.reserved7 = static_cast<uint8_t>(cursor.be(1, "reserved7"));
    info.codecExtraDataLength = cursor.be(4, "codecExtraDataLength");
    setSampleFrequency(info.sampleRate);
    // Only the low byte of the channel count is used.
    setChannelMap(info.channels & 0xFFu);
    return TypeData::COMPLETE;
}

// Steps over the stream, rule and property tables and keeps just their counts. Each length check
// also covers the field behind the table, so the next read needs no check of its own.
RaAudioDataReader::TypeData RaAudioDataReader::parseLogicalFileInfo(FieldReader& cursor, RaStreamInfo& info)
{
    if (!cursor.has(2)) {
        return TypeData::TOO_SHORT;
    }
    info.version = static_cast<uint16_t>(cursor.be(2, "version"));
    if (info.version != 0) {
        printf("[AST][WRN]Unsupported specific data logic version:%d.\n", info.version);
        return TypeData::UNSUPPORTED;
    }
    if (!cursor.has(2)) {
        return TypeData::TOO_SHORT;
    }
    info.streamCount = static_cast<uint16_t>(cursor.be(2, "streamCount"));
    // Six bytes per stream plus the 2-byte rule count: 2 streams need 14 bytes. The largest count
    // gives 393212, far from overflowing.
    if (!cursor.has(info.streamCount * 6u + 2)) {
        return TypeData::TOO_SHORT;
    }
    cursor.skip(info.streamCount * 6u);
    info.ruleCount = static_cast<uint16_t>(cursor.be(2, "ruleCount"));
    if (!cursor.has(info.ruleCount * 2u + 2)) {
        return TypeData::TOO_SHORT;
    }
    cursor.skip(info.ruleCount * 2u);
    info.propertyCount = static_cast<uint16_t>(cursor.be(2, "propertyCount"));
    for (uint32_t i = 0; i < info.propertyCount; ++i) {
        // The size field, the version and the length byte of the name.
        if (!cursor.has(4 + 2 + 1)) {
            return TypeData::TOO_SHORT;
        }
        cursor.skip(4);  // size
        uint32_t propertyVersion = cursor.be(2, "version");
        if (propertyVersion != 0) {
            printf("[AST][WRN]Unsupported specific data property version:%d.\n", static_cast<int>(propertyVersion));
            return TypeData::UNSUPPORTED;
        }
        uint32_t nameLength = cursor.be(1, "nameLength");
        // Covers the name, the 4-byte type and the 2-byte value length. A property with a 5-byte
        // name and a 4-byte value takes 7 + 5 + 6 + 4 = 22 bytes in all.
        if (!cursor.has(nameLength + 4 + 2)) {
            return TypeData::TOO_SHORT;
        }
        cursor.skip(nameLength);
        cursor.be(4, "type");
        uint32_t valueLength = cursor.be(2, "valueLength");
        if (!cursor.has(valueLength)) {
            return TypeData::TOO_SHORT;
        }
        cursor.skip(valueLength);
    }
    return TypeData::COMPLETE;
}

// Stores nothing: it checks the length and warns when another DATA chunk follows. The fields from
// packetVersion on belong to the first packet's header.
bool RaAudioDataReader::parseDataHeader(const uint8_t* body, uint32_t length)
{
    FieldReader cursor(body, length);
    if (!cursor.has(kDataBodyLength)) {
        return false;
    }
    cursor.be(4, "packetNumber");
    uint32_t nextDataHeader = cursor.be(4, "nextDataHeader");
    cursor.be(2, "packetVersion");
    cursor.be(2, "packetSize");
    cursor.be(2, "streamNumber");
    cursor.be(4, "timestamp");
    cursor.be(2, "flags");
    if (nextDataHeader != 0) {
        printf("[AST][WRN]Multiple data packet is unsupported so far.\n");
    }
    return true;
}
