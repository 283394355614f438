/*
 * Cuts a native FLAC stream into frames, which carry no length of their own, by finding where the
 * next frame header begins. The constructor checks the magic, walks the metadata for STREAMINFO,
 * parses the first frame header and seeks back to it. Each readFrame then moves the bytes left
 * over from the previous call to the front of the buffer, fills up behind them and searches for a
 * header that closes the current frame with a matching CRC-16. The buffer grows when no such
 * header is found. bufferSize, carryLength, headerLength and reachedEnd carry the state from one
 * call to the next.
 */
#include "FlacAudioDataReader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "access/Crc.h"
#include "access/FieldReader.h"

namespace {

constexpr uint32_t kMagicfLaC = 0x664C6143;
constexpr int32_t kMagicBytes = 4;
constexpr int32_t kMetadataBlockHeaderBytes = 4;
constexpr int32_t kStreamInfoType = 0;
constexpr int32_t kFirstReservedType = 7;
constexpr int32_t kLastReservedType = 126;
constexpr int32_t kInvalidType = 127;
constexpr int32_t kStreamInfoBytes = 34;

constexpr uint16_t kFrameSyncWord = 0x3FFE;
// Sync word, the four fixed bytes and the first byte of the coded number.
constexpr int32_t kFixedHeaderBytes = 5;
// Four fixed bytes, one byte of coded number and the CRC-8.
constexpr int32_t kMinFrameHeaderBytes = 6;
// Four fixed bytes, up to seven of coded number, two each for an explicit block size and sample
// rate, and the CRC-8: 4 + 7 + 2 + 2 + 1 = 16.
constexpr int32_t kMaxFrameHeaderBytes = 16;
constexpr int32_t kInitialBufferSize = 16384;
// No frame is longer: 65535 samples of 8 channels of 32 bits stored verbatim
// take about 2 MiB.
constexpr int32_t kLargestFrame = 1 << 22;
// Headers that pass their own checks but close no frame with a matching
// CRC-16, after which the first of them is taken.
constexpr int32_t kUnmatchedHeaderLimit = 2;

// Sample frequency by samplingFrequencyIndex 1..11.
constexpr int32_t kSampleFrequencyTable[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                               22050, 24000, 32000,  44100,  48000, 96000};

// With these two codes the block size itself follows the coded number, in 8 or 16 bits.
constexpr uint8_t kBlockSize8Bit = 6;
constexpr uint8_t kBlockSize16Bit = 7;
// Code 0 refers to STREAMINFO; codes 12 to 14 say that the rate follows in the header, in kHz (8
// bits), Hz or tens of Hz (16 bits each).
constexpr uint8_t kRateFromStreamInfo = 0;
constexpr uint8_t kRateKiloHertz = 12;
constexpr uint8_t kRateHertz = 13;
constexpr uint8_t kRateTensOfHertz = 14;

// The 14-bit frame sync code 0x3FFE at the start of two bytes.
inline bool hasFrameSync(const uint8_t* at)
{
    // The mask drops the low two bits of the second byte, which are the reserved bit and the block
    // size strategy, so FF F8 to FF FB all match. 0xFFF8 >> 2 is 0x3FFE.
    return at[0] == 0xFF && (at[1] & 0xFC) == 0xF8;
}

}  // namespace

FlacAudioDataReader::FlacAudioDataReader(const char* path) : FlacAudioDataReader(openInput(path)) {}

// Each early return leaves invalid true; it is cleared only after the first frame header has
// parsed and the input stands at that frame again.
FlacAudioDataReader::FlacAudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), isLastMeta(false), type(0), length(0), streamInfo{}, mFrameHeader{},
      headerBuffer(nullptr), headerPosition(nullptr), headerLength(0), bufferSize(kInitialBufferSize), carryLength(0),
      reachedEnd(false)
{
    if (!access->isOpen()) {
        return;
    }
    headerBuffer = new (std::nothrow) uint8_t[kMaxFrameHeaderBytes]();
    if (headerBuffer == nullptr) {
        return;
    }
    headerPosition = headerBuffer;

    uint8_t magicBytes[kMagicBytes];
    int32_t count = 0;
    if (readExactly(magicBytes, kMagicBytes, &count)) {
        FieldReader fields(magicBytes, kMagicBytes);
        const uint32_t magic = fields.be(kMagicBytes, "magicfLaC", kHexField);
        if (magic != kMagicfLaC) {
            printf("[AST][ERR]FLAC file magic (fLaC) error(magic=%08X).\n", magic);
            printf("[AST][ERR]Failed to parse magic header.\n");
            return;
        }
    } else {
        printf("[AST][ERR]Failed to parse magic header.\n");
        return;
    }

    const int32_t metadataBytes = walkMetadata();
    // Not even one metadata block could be walked, so there is no position to look for a frame at.
    if (metadataBytes <= 0) {
        return;
    }
    // With STREAMINFO as the only block this is 4 + 4 + 34 = 42. A walk that stopped early also
    // gives a position, and the header check below then decides whether a frame starts there.
    const int32_t firstFrame = kMagicBytes + metadataBytes;
    if (!seekOrReport(firstFrame, ACCESS_SEEK_SET)) {
        return;
    }
    // The full 16 bytes are required, so a stream with less than that after its metadata stays
    // invalid.
    if (!readExactly(headerBuffer, kMaxFrameHeaderBytes)) {
        return;
    }
    FrameHeader header{};
    int32_t firstHeaderLength = 0;
    headerPosition = headerBuffer;
    if (!parseFrameHeader(kMaxFrameHeaderBytes, header, firstHeaderLength)) {
        return;
    }
    // This sets the format before any frame is read, and headerLength, from which the first
    // readFrame starts its search.
    takeFrameHeader(header, firstHeaderLength);
    if (!seekOrReport(firstFrame, ACCESS_SEEK_SET)) {
        return;
    }
    invalid = false;
}

FlacAudioDataReader::~FlacAudioDataReader()
{
    // headerPosition is not freed: it points into this buffer or into the frame buffer, which the
    // base class releases.
    delete[] headerBuffer;
    headerBuffer = nullptr;
}

// Codes 12 to 14 take their value from mFrameHeader, so the header must be stored there first.
// Code 12 with 96 gives 96000, code 14 with 4410 gives 44100; code 15 falls through to -1.
void FlacAudioDataReader::setSampleFrequency(int32_t index)
{
    int32_t frequency = -1;
    if (index == kRateFromStreamInfo) {
        frequency = static_cast<int32_t>(streamInfo.samplingFrequency);
    } else if (index >= 1 && index <= 11) {
        frequency = kSampleFrequencyTable[index];
    } else if (index == kRateKiloHertz) {
        frequency = mFrameHeader.samplingFrequency * 1000;
    } else if (index == kRateHertz) {
        frequency = mFrameHeader.samplingFrequency;
    } else if (index == kRateTensOfHertz) {
        frequency = mFrameHeader.samplingFrequency * 10;
    }
    format.sampleFrequency = frequency;
}

// Returns the bytes of the blocks walked completely, their 4-byte headers included. On an error
// that is the sum up to the offending block, and 0 when it was the first.
int32_t FlacAudioDataReader::walkMetadata()
{
    int32_t total = 0;
    for (;;) {
        uint8_t blockHeader[kMetadataBlockHeaderBytes];
        if (!readExactly(blockHeader, kMetadataBlockHeaderBytes)) {
            return total;
        }
        FieldReader fields(blockHeader, kMetadataBlockHeaderBytes);
        isLastMeta = fields.bits(1, "isLastMeta") != 0;
        type = static_cast<int32_t>(fields.bits(7, "type"));
        length = static_cast<int32_t>(fields.bits(24, "length"));

        if (type == kInvalidType) {
            printf("[AST][ERR]FLAC file metadata type error(type=%d).\n", type);
            printf("[AST][ERR]Failed to parse meta header.\n");
            return total;
        }
        // A reserved type is only warned about; its length field still allows skipping it like
        // other blocks.
        if (type >= kFirstReservedType && type <= kLastReservedType) {
            printf("[AST][WRN]FLAC file metadata type is reserved(type=%d).\n", type);
        }

        if (type == kStreamInfoType) {
            // Read no more than the file holds; a block shorter than the
            // record parses as zeros past its end.
            const int32_t remaining = bytesRemaining();
            // Bounding by the rest of the file keeps a false 24-bit length from forcing a large
            // allocation. An unknown rest (-1) counts as 0.
            const int32_t readable = std::min(length, std::max(remaining, 0));
            uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(std::max(readable, kStreamInfoBytes))]();
            if (block == nullptr) {
                return total;
            }
            int32_t count = 0;
            if (!readExactly(block, readable, &count)) {
                delete[] block;
                return total;
            }
            // The file ends inside the block, so the partial record is not parsed.
            if (readable < length) {
                reportEndOfData(count);
                delete[] block;
                return total;
            }
            parseStreamInfo(block);
            delete[] block;
            if (streamInfo.maxFrameSize > static_cast<uint32_t>(bufferSize)) {
                // A frame is never longer than the file, nor than the format allows.
                const int32_t limit = std::min(kLargestFrame, std::max(getInputLength(), 0));
                // Starting with the announced maximum saves growing later. An announced 16,000,000
                // in a file of 1,000,000 bytes yields 1,000,000; the size does not drop below its
                // initial value here.
                bufferSize = std::max(bufferSize, static_cast<int32_t>(std::min<uint32_t>(
                                                      streamInfo.maxFrameSize, static_cast<uint32_t>(limit))));
            }
        } else if (!seekOrReport(length, ACCESS_SEEK_CUR)) {
            return total;
        }

        // Tested before adding, because the sum itself could overflow int32_t.
        if (total > INT32_MAX - (length + kMetadataBlockHeaderBytes)) {
            return total;
        }
        total += length + kMetadataBlockHeaderBytes;
        if (isLastMeta) {
            return total;
        }
    }
}

// The fields must be read in this order, as the reader moves on bit by bit. They add up to 272
// bits, exactly the 34 bytes that the caller guarantees by zero-padding short blocks.
void FlacAudioDataReader::parseStreamInfo(const uint8_t* data)
{
    FieldReader fields(data, kStreamInfoBytes);
    StreamInfo& s = streamInfo;
    s.minBlockSize = static_cast<uint16_t>(fields.bits(16, "minBlockSize"));
    s.maxBlockSize = static_cast<uint16_t>(fields.bits(16, "maxBlockSize"));
    s.minFrameSize = fields.bits(24, "minFrameSize");
    s.maxFrameSize = fields.bits(24, "maxFrameSize");
    s.samplingFrequency = fields.bits(20, "samplingFrequency");
    s.channelNumber = static_cast<uint8_t>(fields.bits(3, "channelNumber"));
    s.bitPerSample = static_cast<uint8_t>(fields.bits(5, "bitPerSample"));
    const uint32_t totalSamplesHigh32 = fields.bits(32, "totalSamplesHigh32");
    const uint32_t totalSamplesLow4 = fields.bits(4, "totalSamplesLow4");
    // The sample count has 36 bits, read as 32 and 4; multiplying by 16 makes room for the low
    // part. High 1 and low 2 give 18.
    s.totalSamples = static_cast<uint64_t>(totalSamplesHigh32) * 16 + totalSamplesLow4;
    fields.copy(s.md5Signature, sizeof(s.md5Signature));
    // The field holds the depth minus one: 15 means 16 bits.
    streamDepth = static_cast<uint32_t>(s.bitPerSample) + 1u;
}

// Parses at headerPosition and writes only to the two output parameters, so a false sync leaves
// mFrameHeader and the format alone; takeFrameHeader adopts a result. headerBytes is set only on
// success, while header may be partly filled after a failure.
bool FlacAudioDataReader::parseFrameHeader(int32_t available, FrameHeader& header, int32_t& headerBytes)
{
    if (available < kFixedHeaderBytes) {
        return false;
    }
    FieldReader fields(headerPosition, static_cast<uint32_t>(available));
    header = FrameHeader{};
    header.syncWord = static_cast<uint16_t>(fields.bits(14, "syncWord", kHexField));
    if (header.syncWord != kFrameSyncWord) {
        printf("[AST][ERR]FLAC file sync word error(syncWord=%03X).\n", header.syncWord);
        return false;
    }
    header.reserved1 = fields.bits(1, "reserved1", kHexField) != 0;
    header.variableBlockSize = fields.bits(1, "variableBlockSize") != 0;
    header.blockSizeInSampleIndex = static_cast<uint8_t>(fields.bits(4, "blockSizeInSampleIndex"));
    header.samplingFrequencyIndex = static_cast<uint8_t>(fields.bits(4, "samplingFrequencyIndex"));
    header.channelAssignmentIndex = static_cast<uint8_t>(fields.bits(4, "channelAssignmentIndex"));
    header.sampleSizeIndex = static_cast<uint8_t>(fields.bits(3, "sampleSizeIndex"));
    header.reserved2 = fields.bits(1, "reserved2", kHexField) != 0;
    header.utf8Str[0] = static_cast<uint8_t>(fields.bits(8, "utf8Str", kHexField));

    // Length of the coded frame or sample number: its leading 1 bits.
    int32_t leadingOnes = 0;
    // The first byte tells the length as in UTF-8: 0xC4 starts with two 1 bits and means two
    // bytes, 0x35 with none and means one.
    while (leadingOnes < 8 && (header.utf8Str[0] & (0x80u >> leadingOnes)) != 0) {
        ++leadingOnes;
    }
    // A sample number, used with variable block sizes, may take seven bytes; a frame number takes
    // at most six. A first byte of 0xFE is therefore accepted only for variable block sizes, and
    // 0xFF for neither.
    const int32_t limit = header.variableBlockSize ? 7 : 6;
    const int32_t codedBytes = leadingOnes == 0 ? 1 : (leadingOnes > limit ? 0 : leadingOnes);
    if (codedBytes == 0) {
        printf("[AST][ERR]FLAC file UTF-8 string error(mFrameHeader.utf8Str[0]=0x%02X).\n", header.utf8Str[0]);
        return false;
    }

    // The optional fields are sized before they are read, so that one check covers the rest of the
    // header.
    int32_t extraBytes = 0;
    if (header.blockSizeInSampleIndex == kBlockSize8Bit) {
        extraBytes += 1;
    } else if (header.blockSizeInSampleIndex == kBlockSize16Bit) {
        extraBytes += 2;
    }
    if (header.samplingFrequencyIndex == kRateKiloHertz) {
        extraBytes += 1;
    } else if (header.samplingFrequencyIndex == kRateHertz || header.samplingFrequencyIndex == kRateTensOfHertz) {
        extraBytes += 2;
    }
    int32_t covered = 4 + codedBytes;
    // The 1 is the CRC-8 byte. One coded byte and a 16-bit block size need 5 + 2 + 1 = 8 bytes.
    if (covered + extraBytes + 1 > available) {
        return false;
    }

    for (int32_t i = 1; i < codedBytes; ++i) {
        header.utf8Str[i] = static_cast<uint8_t>(fields.bits(8, "utf8Str", kHexField));
    }
    // The block size precedes the sample rate in the stream, so these two steps cannot be swapped.
    // The value is kept as stored, which in FLAC is the block size minus one.
    if (header.blockSizeInSampleIndex == kBlockSize8Bit) {
        header.blockSizeInSample = static_cast<uint16_t>(fields.bits(8, "blockSizeInSample"));
        covered += 1;
    } else if (header.blockSizeInSampleIndex == kBlockSize16Bit) {
        header.blockSizeInSample = static_cast<uint16_t>(fields.bits(16, "blockSizeInSample"));
        covered += 2;
    }
    if (header.samplingFrequencyIndex == kRateKiloHertz) {
        header.samplingFrequency = static_cast<uint16_t>(fields.bits(8, "samplingFrequency"));
        covered += 1;
    } else if (header.samplingFrequencyIndex == kRateHertz || header.samplingFrequencyIndex == kRateTensOfHertz) {
        header.samplingFrequency = static_cast<uint16_t>(fields.bits(16, "samplingFrequency"));
        covered += 2;
    }

    // By now covered counts every byte from the sync code up to the CRC-8, which is the range the
    // checksum protects.
    const uint8_t computed = crc8Smbus(headerPosition, static_cast<uint32_t>(covered));
    header.crc8 = static_cast<uint8_t>(fields.bits(8, "crc8", kHexField));
    if (computed != header.crc8) {
        printf("[AST][ERR]FLAC file CRC-8 check error(0x%02X != 0x%02X).\n", computed, header.crc8);
        return false;
    }
    headerBytes = covered + 1;
    return true;
}

// mFrameHeader is assigned first because setSampleFrequency reads the explicit rate from it. The
// channel count comes from STREAMINFO, which stores it minus one, not from the frame's channel
// assignment.
void FlacAudioDataReader::takeFrameHeader(const FrameHeader& header, int32_t headerBytes)
{
    mFrameHeader = header;
    headerLength = headerBytes;
    setSampleFrequency(header.samplingFrequencyIndex);
    setChannelMap(static_cast<uint32_t>(streamInfo.channelNumber) + 1);
}

// Returns false only for a read failure. At the end of the file it succeeds with less: asked for
// 900 bytes at offset 100 and given 300, it sets bufferSize to 400, so code that runs afterwards
// must use bufferSize rather than the size it asked for.
bool FlacAudioDataReader::fillBuffer(int32_t offset, int32_t count)
{
    int32_t got = access->read(frame.data + offset, count);
    if (got == count) {
        return true;
    }
    got = std::max(got, 0);
    if (!reportShortRead(got)) {
        return false;
    }
    // From now on the buffer covers only the bytes that exist.
    bufferSize = offset + got;
    reachedEnd = true;
    return true;
}

// Doubles the buffer within two caps, the rest of the file and the largest frame plus one header.
// From 16384 with 1000 bytes left it grows to 17385, asks for 1001 bytes, gets 1000 and so notices
// the end. The larger size is kept for later frames.
bool FlacAudioDataReader::growBuffer()
{
    const int32_t remaining = bytesRemaining();
    if (remaining < 0 || bufferSize >= kLargestFrame + kMaxFrameHeaderBytes) {
        return false;
    }
    // One byte beyond what the file holds, so that the read meets its end.
    const int64_t grown =
        std::min<int64_t>({static_cast<int64_t>(bufferSize) * 2, static_cast<int64_t>(bufferSize) + remaining + 1,
                           kLargestFrame + kMaxFrameHeaderBytes});
    const int32_t previous = bufferSize;
    // The bytes already searched survive the move, and the search keeps offsets rather than
    // pointers, so it can resume in the new buffer.
    if (!reserveFrame(static_cast<int32_t>(grown))) {
        return false;
    }
    bufferSize = static_cast<int32_t>(grown);
    return fillBuffer(previous, bufferSize - previous);
}

// Returns the offset of a header that closes the current frame, or -1 when the buffer is used up
// or too many headers failed the CRC-16 test. search.next stays where the search stopped, so a
// call after growing the buffer neither skips nor repeats an offset.
int32_t FlacAudioDataReader::searchNextHeader(Search& search)
{
    // A header is looked for where 16 bytes follow its start; once the buffer
    // reaches the end of the file, wherever the smallest header fits.
    const int32_t limit = reachedEnd ? bufferSize - kMinFrameHeaderBytes + 1 : bufferSize - kMaxFrameHeaderBytes;
    for (; search.next < limit; ++search.next) {
        // A sync code starts with 0xFF: skip to the next one at once.
        const void* candidate = memchr(frame.data + search.next, 0xFF, static_cast<size_t>(limit - search.next));
        if (candidate == nullptr) {
            // Nothing up to limit can start a header; the next call goes on from here.
            search.next = limit;
            break;
        }
        const int32_t offset = static_cast<int32_t>(static_cast<const uint8_t*>(candidate) - frame.data);
        search.next = offset;
        const uint8_t* at = frame.data + offset;
        if (!hasFrameSync(at)) {
            continue;
        }
        // parseFrameHeader reads from this pointer. It is set anew for each candidate, as the
        // buffer may have moved since the last one.
        headerPosition = at;
        FrameHeader header{};
        int32_t headerBytes = 0;
        if (!parseFrameHeader(bufferSize - offset, header, headerBytes)) {
            continue;
        }
        // A false sync inside the audio data can pass the CRC-8 test; the
        // frame it would close must also end in its CRC-16.
        if (crc16Umts(frame.data, static_cast<uint32_t>(offset)) == 0) {
            // The checksum ran over the frame including its stored CRC-16, and such a sum comes
            // out as 0 for an intact frame.
            ++search.next;
            // This header belongs to the frame after the one being returned; its length tells the
            // next readFrame where to begin searching.
            takeFrameHeader(header, headerBytes);
            return offset;
        }
        if (search.unmatched == 0) {
            // Only the first one is remembered, as the place to cut if no header matches.
            search.first = Candidate{offset, header, headerBytes};
        }
        ++search.next;
        // Two such headers in a row mean a damaged frame rather than a false
        // sync; searching on would cost a pass over the buffer per frame.
        if (++search.unmatched >= kUnmatchedHeaderLimit) {
            return -1;
        }
    }
    return -1;
}

// Ends the frame at a header whose CRC-16 test failed. With 16384 bytes buffered and the header at
// 5000, the frame gets 5000 bytes and 11384 are carried over.
void FlacAudioDataReader::takeFrameUpTo(const Candidate& next)
{
    takeFrameHeader(next.header, next.length);
    frame.length = next.offset;
    carryLength = bufferSize - next.offset;
}

AudioFrame* FlacAudioDataReader::readFrame()
{
    frame.length = 0;
    // bufferSize falls to 0 once the end of the file is met with nothing carried over, so further
    // calls return an empty frame here.
    if (bufferSize <= 0 || !reserveFrame(bufferSize)) {
        return &frame;
    }
    if (carryLength > 0) {
        // Source and target can overlap, hence memmove. It has to run before fillBuffer, which
        // writes right behind the carried bytes.
        memmove(frame.data, frame.data + bufferSize - carryLength, static_cast<size_t>(carryLength));
    }
    if (!fillBuffer(carryLength, bufferSize - carryLength)) {
        return &frame;
    }

    // The search starts behind the current frame's own header, which would otherwise be found at
    // offset 0. That also makes every offset found positive.
    Search search{headerLength, 0, Candidate{}};
    for (;;) {
        const int32_t offset = searchNextHeader(search);
        if (offset > 0) {
            frame.length = offset;
            carryLength = bufferSize - offset;
            return &frame;
        }
        // A damaged frame: no frame end matches its CRC-16, so the first
        // header that passed its own checks ends it.
        if (search.unmatched >= kUnmatchedHeaderLimit) {
            takeFrameUpTo(search.first);
            return &frame;
        }
        if (reachedEnd) {
            // Nothing was carried over and nothing could be read: the stream is finished and the
            // frame stays empty.
            if (bufferSize <= 0) {
                return &frame;
            }
            // No header follows the last frame: it runs to the end of the file.
            if (search.unmatched == 0 || crc16Umts(frame.data, static_cast<uint32_t>(bufferSize)) == 0) {
                // Also taken when one header failed its test but the remaining bytes as a whole
                // pass the CRC-16: that header was a false sync inside the last frame.
                frame.length = bufferSize;
                carryLength = 0;
            } else {
                takeFrameUpTo(search.first);
            }
            return &frame;
        }
        // The frame may be longer than the buffer: grow it and search on.
        if (!growBuffer()) {
            // The buffer could not grow, so a header that passed its own checks is the best cut
            // available; without one the frame stays empty.
            if (search.unmatched > 0) {
                takeFrameUpTo(search.first);
                return &frame;
            }
            printf("[AST][ERR]Failed to find header, maybe file reading buffer is NOT enough.\n");
            return &frame;
        }
    }
}
