/*
 * Delivers integer PCM in frames of a fixed duration, from a WAV file or from headerless data. The
 * constructor has three outcomes: a parsed header sets the format and the start of the samples, an
 * unreadable one makes the whole input raw PCM in the caller's format, and a coding other than
 * integer PCM leaves the reader invalid with the reason in refusal. It then seeks to the first
 * sample and sets dataRemaining, which readFrame counts down so that bytes behind the data chunk
 * are not taken for samples.
 */
#include "WavAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "access/FieldCursor.h"
#include "access/FieldReader.h"
#include "format/ASTAssert.h"

namespace {

constexpr uint32_t kMagicRiff = 0x52494646;  // "RIFF"
constexpr uint32_t kMagicWave = 0x57415645;  // "WAVE"
constexpr uint32_t kMagicFmt = 0x666D7420;   // "fmt "
constexpr uint32_t kMagicData = 0x64617461;  // "data"

// Five 4-byte fields, the part whose length does not depend on the file.
constexpr int32_t kHeadLength = 20;       // "RIFF" .. formatSize
constexpr int32_t kFormatFields = 16;     // compressionCode .. bitsPerSample
constexpr int32_t kChunkHeader = 8;       // identifier and size
// 20 + 16 + 8: the fixed head, the format fields and the header of the chunk that follows.
constexpr int32_t kCanonicalHeader = 44;  // header length without extra format bytes
constexpr int32_t kTailCheckLine = 163;

constexpr uint16_t kCodePcm = 0x0001;
constexpr uint16_t kCodeExtensible = 0xFFFE;
// WAVE_FORMAT_EXTENSIBLE's extra bytes: cbSize, validBitsPerSample,
// channelMask, then the 16-byte sub-format GUID, whose first two bytes are a
// compression code and whose other 14 bytes are the same for every code.
constexpr int32_t kExtensibleExtra = 24;
// Skips cbSize (2), validBitsPerSample (2) and channelMask (4).
constexpr int32_t kSubFormatOffset = 8;
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

const char* compressionName(uint16_t code)
{
    switch (code) {
    case 0x0001: return "integer PCM";
    case 0x0002: return "ADPCM";
    case 0x0003: return "IEEE float";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG";
    case 0x0055: return "MPEG layer 3";
    case 0x2000: return "AC-3";
    case kCodeExtensible: return "extensible";
    default: return "unknown";
    }
}

// For these depths the code equals the number of bits. Others, such as 24, become
// PCM_FORMAT_UNKNOWN.
int32_t pcmCodeOfBits(uint16_t bitsPerSample)
{
    switch (bitsPerSample) {
    case 8:
    case 16:
    case 32: return bitsPerSample;
    default: return PCM_FORMAT_UNKNOWN;
    }
}

}  // namespace

WavAudioDataReader::WavAudioDataReader(const char* path, const AudioDataFormat& pcmFormat, int32_t durationMs)
    : WavAudioDataReader(openInput(path), pcmFormat, durationMs)
{
}

WavAudioDataReader::WavAudioDataReader(std::unique_ptr<ASTDataAccess> input, const AudioDataFormat& pcmFormat,
                                       int32_t durationMs)
    : AudioDataReader(std::move(input)), header{}, frameDurationMs(durationMs), headerLength(0),
      dataRemaining(-1), refusal{}
{
    if (!access->isOpen()) {
        return;
    }
    headerLength = parseWavHeader();
    // Has to be tested before the check below: parseWavHeader returns -1 for a refused coding too,
    // and the file would otherwise be played as raw PCM.
    if (isRefused()) {
        // Sample data of another coding read as integers is loud noise.
        headerLength = 0;
        return;
    }
    if (headerLength < 1) {
        printf("[AST][WRN]Treat as PCM raw data because failed to parse WAVE header.\n");
        format = pcmFormat;
        // Raw data starts at the first byte, so the seek below goes back over what the parser
        // consumed.
        headerLength = 0;
    }
    invalid = false;
    printf("[AST][INF]%s:\n", headerLength != 0 ? "parseWavHeader" : "PCM format");
    printf("[AST][INF]sampleFrequency=%d\n", format.sampleFrequency);
    printf("[AST][INF]channelMap=%d(1-Mono/2-Stereo)\n", static_cast<int>(format.channelMap));
    printf("[AST][INF]pcm.bitDepth=%d(8-U8/9-S8/16-S16LE/17-S16BE/32-S32LE/33-S32BE)\n", format.pcm.bitDepth);
    printf("[AST][INF]WAV header length:%d\n", headerLength);
    if (!seekOrReport(headerLength, ACCESS_SEEK_SET)) {
        invalid = true;
    }
    // The data chunk ends where its size says when that lies inside the file: a pad
    // byte or chunks behind it are no samples. A size of 0 or one beyond the end of
    // the file (left so by writers that could not seek back) means: to the end of the file.
    if (headerLength > 0 && header.dataSize > 0 &&
        static_cast<int64_t>(headerLength) + header.dataSize <= getInputLength()) {
        // Otherwise it stays -1, meaning no limit. With a 44-byte header and a data size of 1000,
        // the limit applies if the file has at least 1044 bytes.
        dataRemaining = header.dataSize;
    }
}

WavAudioDataReader::~WavAudioDataReader() = default;

int32_t WavAudioDataReader::getFrameLength()
{
    // Multiplies everything before dividing, so that only the final result is rounded down. Two
    // channels at 48000 Hz with 2 bytes per sample and 20 ms give 3840000 / 1000 = 3840 bytes.
    uint32_t length = twoChannelCount(format.channelMap) * static_cast<uint32_t>(format.sampleFrequency) *
                      bytesPerSampleOf(format.pcm.bitDepth) * static_cast<uint32_t>(frameDurationMs);
    return static_cast<int32_t>(length / 1000u);
}

// Returns the file offset of the first sample, or -1 on failure.
int32_t WavAudioDataReader::parseWavHeader()
{
    uint8_t head[kHeadLength];
    if (!readExactly(head, kHeadLength)) {
        return -1;
    }
    FieldReader fields(head, kHeadLength);
    header.magicRIFF = fields.be(4, "magicRIFF", kHexField);
    if (header.magicRIFF != kMagicRiff) {
        printf("[AST][ERR]WAV file magic(RIFF) error(magic=%08X).\n", header.magicRIFF);
        return -1;
    }
    header.riffSize = fields.le(4, "riffSize");
    header.magicWAVE = fields.be(4, "magicWAVE", kHexField);
    if (header.magicWAVE != kMagicWave) {
        printf("[AST][ERR]WAV file magic(WAVE) error(magic=%08X).\n", header.magicWAVE);
        return -1;
    }
    header.magicfmt = fields.be(4, "magicfmt ", kHexField);
    if (header.magicfmt != kMagicFmt) {
        printf("[AST][ERR]WAV file magic(fmt ) error(magic=%08X).\n", header.magicfmt);
        return -1;
    }
    header.formatSize = fields.le(4, "formatSize");
    // extra is at most 32767, so the tail buffer stays small whatever the file says.
    int32_t extra = static_cast<int16_t>(header.formatSize - kFormatFields);
    // A format size of 16 gives 0 extra bytes and 40 gives 24, while 10 gives -6 and is rejected
    // here before it can shrink the buffer.
    if (extra < 0) {
        printf("[AST][ERR]Extra format data length is negative:%d\n", extra);
        return -1;
    }

    // One read takes the format fields, the extra bytes and the next chunk's header. With 24 extra
    // bytes that is 48, ending at file offset 68.
    const int32_t tailLength = extra + kFormatFields + kChunkHeader;
    uint8_t* bufTail = new (std::nothrow) uint8_t[static_cast<size_t>(tailLength)];
    AST_ASSERT_AT(bufTail, kTailCheckLine);
    int32_t count = 0;
    if (!readExactly(bufTail, tailLength, &count)) {
        delete[] bufTail;
        return -1;
    }
    FieldReader tail(bufTail, static_cast<uint32_t>(tailLength));
    header.compressionCode = static_cast<uint16_t>(tail.le(2, "compressionCode", kHexField));
    header.numChannels = static_cast<uint16_t>(tail.le(2, "numChannels"));
    header.sampleRate = tail.le(4, "sampleRate");
    header.bytesPerSecond = tail.le(4, "bytesPerSecond");
    header.blockAlign = static_cast<uint16_t>(tail.le(2, "blockAlign"));
    header.bitsPerSample = static_cast<uint16_t>(tail.le(2, "bitsPerSample"));
    // Reads the extra bytes inside bufTail, so it has to run before the buffer is freed. It uses a
    // reader of its own, which leaves tail in place for the skip below.
    const bool accepted = acceptCompression(tail.here(), extra);
    tail.skip(static_cast<uint32_t>(extra));
    uint32_t chunkId = tail.be(4, "magicdata", kHexField);
    uint32_t chunkSize = tail.le(4, "dataSize");
    delete[] bufTail;
    // Tested after the delete, so that accepted and refused files share one release of the buffer.
    if (!accepted) {
        return -1;
    }

    // Where the samples start if the data chunk directly follows the format chunk.
    int32_t dataStart = kCanonicalHeader + extra;
    if (chunkId != kMagicData) {
        // Other chunks (LIST, fact, JUNK, ...) may stand between "fmt " and "data".
        dataStart = skipToDataChunk(chunkId, chunkSize, dataStart);
        if (dataStart < 0) {
            return -1;
        }
    } else {
        header.magicdata = chunkId;
        header.dataSize = chunkSize;
    }

    // The format is filled in last, once no step that can fail remains.
    setSampleFrequency(static_cast<int32_t>(header.sampleRate));
    setChannelMap(header.numChannels & 0xFFu);
    format.pcm.bitDepth = pcmCodeOfBits(header.bitsPerSample);
    format.pcm.blockAlign = header.blockAlign;
    format.pcm.bytesPerSecond = header.bytesPerSecond;
    return dataStart;
}

// Expects header.compressionCode to be set and extension to point at extra readable bytes. Accepts
// plain PCM, or the extensible form with a PCM sub-format; otherwise it writes the reason to
// refusal.
bool WavAudioDataReader::acceptCompression(const uint8_t* extension, int32_t extra)
{
    const uint16_t code = header.compressionCode;
    if (code == kCodePcm) {
        return true;
    }
    if (code != kCodeExtensible) {
        snprintf(refusal, sizeof(refusal), "compression code 0x%04X (%s)", code, compressionName(code));
    } else if (extra < kExtensibleExtra) {
        snprintf(refusal, sizeof(refusal), "compression code 0x%04X (%s) without its sub-format", code,
                 compressionName(code));
    } else {
        // The 16 bytes of the GUID. After the 2-byte code is read, here() points at the 14 bytes
        // compared below.
        FieldReader subFormat(extension + kSubFormatOffset, kExtensibleExtra - kSubFormatOffset);
        const uint16_t subCode = static_cast<uint16_t>(subFormat.le(2, "subFormat", kHexField));
        const bool standard = memcmp(subFormat.here(), kSubFormatTail, sizeof(kSubFormatTail)) == 0;
        // The code counts only with the standard tail; in front of other bytes a 1 does not mean
        // PCM, and the message calls such a sub-format unknown.
        if (subCode == kCodePcm && standard) {
            return true;
        }
        snprintf(refusal, sizeof(refusal), "compression code 0x%04X (%s) with sub-format 0x%04X (%s)", code,
                 compressionName(code), subCode, standard ? compressionName(subCode) : "unknown");
    }
    printf("[AST][ERR]WAV %s is not integer PCM, not decoded.\n", refusal);
    return false;
}

// Despite its name, chunkEnd is the offset just behind the current chunk's 8-byte header, where
// its body begins. Returns the same kind of offset for the data chunk, or -1.
int32_t WavAudioDataReader::skipToDataChunk(uint32_t chunkId, uint32_t chunkSize, int32_t chunkEnd)
{
    const int64_t inputLength = getInputLength();
    int64_t position = chunkEnd;
    while (chunkId != kMagicData) {
        // Chunks are padded to an even size; the next chunk header must lie inside the file.
        int64_t next = position + static_cast<int64_t>(chunkSize) + (chunkSize & 1u);
        // The 64-bit sum cannot overflow even for a chunk size near 4 GB. A 25-byte chunk whose
        // body starts at 44 puts the next header at 44 + 25 + 1 = 70 and the next body at 78.
        if (next + kChunkHeader > inputLength) {
            printf("[AST][ERR]WAV file magic(data) error(magic=%08X).\n", chunkId);
            return -1;
        }
        printf("[AST][INF]Skip WAV chunk(magic=%08X) of %u bytes.\n", chunkId, chunkSize);
        if (!seekOrReport(static_cast<int32_t>(next), ACCESS_SEEK_SET)) {
            return -1;
        }
        uint8_t chunkHeader[kChunkHeader];
        if (!readExactly(chunkHeader, kChunkHeader)) {
            return -1;
        }
        FieldReader fields(chunkHeader, kChunkHeader);
        chunkId = fields.be(4, "chunkId", kHexField);
        chunkSize = fields.le(4, "chunkSize");
        // Grows by at least 8 on each pass, so the loop ends at a data chunk or at the end of the
        // file.
        position = next + kChunkHeader;
    }
    header.magicdata = chunkId;
    header.dataSize = chunkSize;
    return static_cast<int32_t>(position);
}

// Gives a full frame, a shorter one where the data ends, or an empty one at the end and on
// failure.
AudioFrame* WavAudioDataReader::readFrame()
{
    frame.length = 0;
    int32_t length = getFrameLength();
    if (length <= 0) {
        printf("[AST][ERR]Invalid frame length(%d).\n", length);
        return &frame;
    }
    if (!reserveFrame(length)) {
        return &frame;
    }
    int32_t wanted = length;
    // A negative dataRemaining means no limit. With 1000 bytes left, a 3840-byte frame asks for
    // 1000.
    if (dataRemaining >= 0 && dataRemaining < wanted) {
        wanted = static_cast<int32_t>(dataRemaining);
    }
    // With nothing left the read is skipped, and the zero count falls through to the end-of-data
    // case below.
    int32_t count = wanted > 0 ? access->read(frame.data, wanted) : 0;
    if (count > 0 && dataRemaining >= 0) {
        // Subtracts what was really read, not what was asked for, so the limit stays exact after a
        // short read.
        dataRemaining -= count;
    }
    // Comes before the comparison with wanted, which equals length for an ordinary full frame and
    // would report the end too early.
    if (count == length) {
        frame.length = length;
        return &frame;
    }
    if (count == wanted) {
        // The data chunk ended inside this frame.
        reportEndOfData(count);
        frame.length = count;
        return &frame;
    }
    // The input gave less than was asked for. The partial frame is kept if reportShortRead returns
    // true and at least one byte arrived.
    if (reportShortRead(count) && count > 0) {
        frame.length = count;
    }
    return &frame;
}
