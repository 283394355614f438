/*
 * Splits a raw AC-3 or E-AC-3 stream into syncframes by reading six header bytes, working out the
 * frame length from them and then reading the rest. The constructor parses the first header to
 * judge the stream and set the sample frequency, then rewinds so that readFrame delivers that same
 * frame. Each parse refreshes headerBytes, isEac3 and the matching member of the fields union, and
 * getFrameLength depends on that state. There is no search for a sync word: every frame must start
 * right where the one before it ended.
 */
#include "EacAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "access/FieldCursor.h"
#include "access/FieldReader.h"

namespace {

constexpr uint16_t kSyncWord = 0x0B77;
// Bit stream ids 0..8 are AC-3 (6 is the alternative bit stream syntax),
// 11..16 E-AC-3; 9, 10 and anything above 16 are not read.
constexpr uint32_t kMinEac3BitStreamId = 11;
constexpr uint32_t kMaxEac3BitStreamId = 16;
constexpr uint8_t kReservedFscod = 3;
constexpr int32_t kReducedRateBase = 4;
constexpr int32_t kFrameSizeCodes = 38;
// The length counts the six header bytes, so anything smaller would make the body length negative.
// An E-AC-3 frameSize of 0, for example, means 2 bytes.
constexpr int32_t kMinFrameLength = 6;

// Sample frequency by rate index: fscod 0..3, then 4 + fscod2 (reduced rates).
constexpr int32_t kSampleFrequencyTable[8] = {48000, 44100, 32000, -1, 24000, 22050, 16000, -1};

// Syncframe length in 16-bit words by frame size code (rows) and fscod
// (columns 48 kHz, 44.1 kHz, 32 kHz, reserved).
constexpr int32_t kFrameSizeTable[kFrameSizeCodes][4] = {
    {64, 69, 96, -1},       {64, 70, 96, -1},       {80, 87, 120, -1},      {80, 88, 120, -1},
    {96, 104, 144, -1},     {96, 105, 144, -1},     {112, 121, 168, -1},    {112, 122, 168, -1},
    {128, 139, 192, -1},    {128, 140, 192, -1},    {160, 174, 240, -1},    {160, 175, 240, -1},
    {192, 208, 288, -1},    {192, 209, 288, -1},    {224, 243, 336, -1},    {224, 244, 336, -1},
    {256, 278, 384, -1},    {256, 279, 384, -1},    {320, 348, 480, -1},    {320, 349, 480, -1},
    {384, 417, 576, -1},    {384, 418, 576, -1},    {448, 487, 672, -1},    {448, 488, 672, -1},
    {512, 557, 768, -1},    {512, 558, 768, -1},    {640, 696, 960, -1},    {640, 697, 960, -1},
    {768, 835, 1152, -1},   {768, 836, 1152, -1},   {896, 975, 1344, -1},   {896, 976, 1344, -1},
    {1024, 1114, 1536, -1}, {1024, 1115, 1536, -1}, {1152, 1253, 1728, -1}, {1152, 1254, 1728, -1},
    {1280, 1393, 1920, -1}, {1280, 1394, 1920, -1},
};

}  // namespace

EacAudioDataReader::EacAudioDataReader(const char* path) : EacAudioDataReader(openInput(path)) {}

EacAudioDataReader::EacAudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), headerBytes{}, syncWord(0), fields{}, isEac3(false)
{
    if (!access->isOpen()) {
        return;
    }
    invalid = !parseHeader();
    // Parsing consumed the first six bytes; going back lets the first readFrame start at the sync
    // word again.
    if (!seekOrReport(0, ACCESS_SEEK_SET)) {
        invalid = true;
    }
}

EacAudioDataReader::~EacAudioDataReader() = default;

void EacAudioDataReader::setSampleFrequency(int32_t rateIndex)
{
    if (rateIndex < 0 || rateIndex >= static_cast<int32_t>(sizeof(kSampleFrequencyTable) / sizeof(int32_t))) {
        format.sampleFrequency = -1;
        return;
    }
    // Index 5, for example, is fscod 3 with fscod2 1 and gives 22050. The reserved indexes 3 and 7
    // give -1 from the table itself.
    format.sampleFrequency = kSampleFrequencyTable[rateIndex];
}

// E-AC-3 stores the number of 16-bit words minus one, so a frameSize of 767 means 1536 bytes. AC-3
// looks the words up: code 20 at 44.1 kHz is 417 words, or 834 bytes. The negative results fall
// below kMinFrameLength, so readFrame rejects them.
int32_t EacAudioDataReader::getFrameLength()
{
    if (isEac3) {
        return (static_cast<int32_t>(fields.eac3.frameSize) + 1) * 2;
    }
    if (fields.ac3.frameSizeIndex >= kFrameSizeCodes) {
        return -1;
    }
    return 2 * kFrameSizeTable[fields.ac3.frameSizeIndex][fields.ac3.samplingFrequencyIndex & 3];
}

bool EacAudioDataReader::parseHeader()
{
    if (!readExactly(headerBytes, kHeaderBytes)) {
        return false;
    }

    // The id is the top five bits of byte 5 in both syntaxes, so it can be read before it is known
    // which one applies. A byte of 0x40 gives 8, AC-3; 0x80 gives 16, E-AC-3.
    const uint32_t bitStreamId = static_cast<uint32_t>(headerBytes[5]) >> 3;
    if (bitStreamId == 9 || bitStreamId == 10 || bitStreamId > kMaxEac3BitStreamId) {
        printf("[AST][ERR]EAC file bit stream id error(bitStreamId=%d).\n", static_cast<int>(bitStreamId));
        return false;
    }
    isEac3 = bitStreamId >= kMinEac3BitStreamId;

    FieldReader in(headerBytes, kHeaderBytes);
    syncWord = static_cast<uint16_t>(in.bits(16, "syncWord", kHexField));
    if (syncWord != kSyncWord) {
        printf("[AST][ERR]EC3 file sync word error(syncWord=%03X).\n", syncWord);
        return false;
    }

    int32_t rateIndex = 0;
    if (isEac3) {
        Eac3Fields& f = fields.eac3;
        f.streamType = static_cast<uint8_t>(in.bits(2, "streamType"));
        f.subStreamId = static_cast<uint8_t>(in.bits(3, "subStreamId"));
        f.frameSize = static_cast<uint16_t>(in.bits(11, "frameSize"));
        f.samplingFrequencyIndex = static_cast<uint8_t>(in.bits(2, "samplingFrequencyIndex"));
        // The same two bits mean different things: after fscod 3 they select a reduced rate,
        // otherwise they are the block count code. Both end up in samplingFrequencyIndex2, so that
        // field is a rate only when samplingFrequencyIndex is 3.
        if (f.samplingFrequencyIndex == kReservedFscod) {
            f.samplingFrequencyIndex2 = static_cast<uint8_t>(in.bits(2, "samplingFrequencyIndex2"));
            rateIndex = kReducedRateBase + f.samplingFrequencyIndex2;
        } else {
            f.samplingFrequencyIndex2 = static_cast<uint8_t>(in.bits(2, "numberBlockIndex"));
            rateIndex = f.samplingFrequencyIndex;
        }
        f.audioCodingMode = static_cast<int32_t>(in.bits(3, "audioCodingMode"));
        f.lowFrequencyEffectOn = in.bits(1, "lowFrequencyEffectOn") != 0;
    } else {
        Ac3Fields& f = fields.ac3;
        f.crc1 = static_cast<uint16_t>(in.bits(16, "crc1", kHexField));
        f.samplingFrequencyIndex = static_cast<uint8_t>(in.bits(2, "samplingFrequencyIndex"));
        f.frameSizeIndex = static_cast<uint8_t>(in.bits(6, "frameSizeIndex"));
        rateIndex = f.samplingFrequencyIndex;
    }

    // A reserved rate does not fail the parse; it sets the frequency to -1. For AC-3 the frame
    // length then turns negative as well, while E-AC-3 still has its length from frameSize.
    setSampleFrequency(rateIndex);
    return true;
}

AudioFrame* EacAudioDataReader::readFrame()
{
    frame.length = 0;

    // The flag follows the latest header, so isInvalid also turns true once the input has no
    // further complete header.
    invalid = !parseHeader();
    if (invalid) {
        printf("[AST][ERR]Failed to parse EAC fixed header.\n");
        return &frame;
    }

    const int32_t length = getFrameLength();
    if (length < kMinFrameLength) {
        printf("[AST][ERR]Invalid frame length(%d).\n", length);
        return &frame;
    }
    if (!reserveFrame(length)) {
        return &frame;
    }
    // The header was read into its own array because the buffer size is known only after parsing
    // it; the handed-out frame must begin with these bytes.
    memcpy(frame.data, headerBytes, kHeaderBytes);

    readFrameBody(kHeaderBytes, length - kHeaderBytes);
    return &frame;
}
