/*
 * Splits a raw AAC stream into transport frames and works out its sample rate and channel layout.
 * Construction probes the first header of an open input, settles on ADTS or LOAS and rewinds;
 * readFrame then keeps to that choice for the whole input. On the ADTS path the full header of
 * each frame is parsed, so the format is refreshed as frames go by, while on the LOAS path it
 * comes from the first element alone. Both paths share headerBytes and one frame object, so a
 * returned frame holds only until the next call.
 */
#include "AacAudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "AacConfig.h"
#include "access/FieldReader.h"

namespace {

constexpr uint16_t kAdtsSyncWord = 0xFFF;
constexpr uint16_t kLoasSyncWord = 0x2B7;
constexpr uint8_t kExplicitFrequencyIndex = 15;
constexpr uint8_t kAudioObjectTypeEscape = 31;
constexpr int32_t kAudioObjectTypeExtBase = 32;

// Bit fields of an AudioMuxElement, which may be shorter than the
// StreamMuxConfig it should hold: a field past its end is reported by name.
class BoundedBits {
public:
    BoundedBits(const uint8_t* data, int32_t length) : fields(data, static_cast<uint32_t>(length)), length(length) {}

    bool read(uint8_t bitCount, const char* fieldName, int hexHint, uint32_t& value)
    {
        // The length is checked before the read, so on failure the caller's field keeps its
        // previous value.
        if (!fields.hasBits(bitCount)) {
            printf("[AST][ERR]Failed to parse LOAS frame, %s beyond audioMuxLength=%d.\n", fieldName, length);
            return false;
        }
        value = fields.bits(bitCount, fieldName, hexHint);
        return true;
    }

    template <typename T>
    bool read(uint8_t bitCount, const char* fieldName, int hexHint, T& field)
    {
        uint32_t value = 0;
        // The uint32_t argument selects the non-template overload above, which wins over the
        // template on an equal match; with another type here the template would call itself.
        if (!read(bitCount, fieldName, hexHint, value)) {
            return false;
        }
        field = static_cast<T>(value);
        return true;
    }

private:
    FieldReader fields;
    int32_t length;
};

// LatmGetValue(): two bits of byte count minus one, then the bytes.
bool readLatmValue(BoundedBits& bits, const char* countName, const char* bytesName,
                   AacAudioDataReader::LatmValue& value)
{
    if (!bits.read(2, countName, 0, value.bytesForValue)) {
        return false;
    }
    // The count is stored minus one, hence the <=: a count of 0 reads one byte and the two-bit
    // maximum of 3 reads four, which just fills value.bytes.
    for (int i = 0; i <= value.bytesForValue; ++i) {
        if (!bits.read(8, bytesName, kHexField, value.bytes[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

AacAudioDataReader::AacAudioDataReader(const char* path) : AacAudioDataReader(openInput(path)) {}

AacAudioDataReader::AacAudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), headerBytes{}, adts{}, loas{}, transport(TRANSPORT_ADTS)
{
    // Without an open input there is nothing to probe, and transport stays at its ADTS default.
    if (access->isOpen()) {
        detectTransport();
    }
}

AacAudioDataReader::~AacAudioDataReader() = default;

void AacAudioDataReader::setSampleFrequency(int32_t samplingFrequencyIndex)
{
    // Index 15 has no table entry. In an ADTS stream loas is never filled, so its zero-initialised
    // frequency makes the result 0.
    if (samplingFrequencyIndex == kExplicitFrequencyIndex) {
        format.sampleFrequency = loas.samplingFrequency;
    } else {
        format.sampleFrequency = aacSamplingFrequency(static_cast<uint32_t>(samplingFrequencyIndex));
    }
}

bool AacAudioDataReader::parseAdtsHeader()
{
    // The reads must stay in this order and keep these widths: they add up to 56 bits, exactly the
    // 7 header bytes.
    FieldReader fields(headerBytes, kAdtsHeaderLength);
    adts.syncWord = static_cast<uint16_t>(fields.bits(12, "syncWord", kHexField));
    if (adts.syncWord != kAdtsSyncWord) {
        printf("[AST][ERR]AAC file ADTS sync word error(syncWord=%03X).\n", adts.syncWord);
        return false;
    }
    adts.id = static_cast<int32_t>(fields.bits(1, "id"));
    adts.layer = static_cast<uint8_t>(fields.bits(2, "layer"));
    adts.protectionAbsent = fields.bits(1, "protectionAbsent") != 0;
    adts.profile = static_cast<int32_t>(fields.bits(2, "profile"));
    adts.samplingFrequencyIndex = static_cast<uint8_t>(fields.bits(4, "samplingFrequencyIndex"));
    adts.reserved = static_cast<uint8_t>(fields.bits(1, "reserved", kHexField));
    adts.channelConfiguration = static_cast<uint8_t>(fields.bits(3, "channelConfiguration"));
    adts.originalCopy = fields.bits(1, "originalCopy") != 0;
    adts.home = fields.bits(1, "home") != 0;
    adts.copyrightIdentificationBit = fields.bits(1, "copyrightIdentificationBit") != 0;
    adts.copyrightIdentificationStart = fields.bits(1, "copyrightIdentificationStart") != 0;
    adts.frameLength = static_cast<uint16_t>(fields.bits(13, "frameLength"));
    adts.adtsBufferFullness = static_cast<uint16_t>(fields.bits(11, "adtsBufferFullness"));
    adts.numberOfRawDataBlocksInFrame = static_cast<uint8_t>(fields.bits(2, "numberOfRawDataBlocksInFrame"));

    setSampleFrequency(adts.samplingFrequencyIndex);
    setChannelMap(adts.channelConfiguration);
    return true;
}

bool AacAudioDataReader::parseLoasHeader()
{
    // 11 sync bits and 13 length bits fill the 3 bytes. The sync word makes the first byte 0x56,
    // where ADTS needs 0xFF, so no header can pass both checks.
    FieldReader fields(headerBytes, kLoasHeaderLength);
    loas.syncWord = static_cast<uint16_t>(fields.bits(11, "syncWord", kHexField));
    if (loas.syncWord != kLoasSyncWord) {
        printf("[AST][ERR]AAC file LOAS sync word error(syncWord=%03X).\n", loas.syncWord);
        return false;
    }
    loas.audioMuxLength = static_cast<uint16_t>(fields.bits(13, "audioMuxLength"));
    return true;
}

// Reads just far enough to reach the first layer's rate and channels. With audioMuxVersion 0, no
// escape and a table frequency that takes 29 bits, so a 3-byte element fails at
// samplingFrequencyIndex, with 21 bits used and 3 left.
bool AacAudioDataReader::parseStreamMuxConfig(const uint8_t* data, int32_t length)
{
    BoundedBits bits(data, length);
    if (!bits.read(1, "useSameStreamMux", 0, loas.useSameStreamMux)) {
        return false;
    }
    // A set bit means the configuration of an earlier element applies and none follows here. The
    // first element has no predecessor, so it must carry its own.
    if (loas.useSameStreamMux != 0) {
        printf("[AST][ERR]Failed to parse LOAS frame, useSameStreamMux=%d.\n", loas.useSameStreamMux);
        return false;
    }
    if (!bits.read(1, "audioMuxVersion", 0, loas.audioMuxVersion)) {
        return false;
    }
    // This bit is present only for version 1, so it needs a defined value for the other case.
    loas.audioMuxVersionA = 0;
    if (loas.audioMuxVersion == 1) {
        if (!bits.read(1, "audioMuxVersionA", 0, loas.audioMuxVersionA)) {
            return false;
        }
        if (loas.audioMuxVersionA != 0) {
            printf("[AST][ERR]Failed to parse LOAS frame, audioMuxVersionA=%d.\n", loas.audioMuxVersionA);
            return false;
        }
        if (!readLatmValue(bits, "taraBufferFullness.bytesForValue", "taraBufferFullness.bytes",
                           loas.taraBufferFullness)) {
            return false;
        }
    }
    if (!bits.read(1, "allStreamsSameTimeFraming", 0, loas.allStreamsSameTimeFraming) ||
        !bits.read(6, "numSubFrames", 0, loas.numSubFrames) || !bits.read(4, "numProgram", 0, loas.numProgram) ||
        !bits.read(3, "numberLayer", 0, loas.numberLayer)) {
        return false;
    }
    if (loas.audioMuxVersion == 1 && !readLatmValue(bits, "ascLen.bytesForValue", "ascLen.bytes", loas.ascLen)) {
        return false;
    }
    if (!bits.read(5, "audioObjectType.type", 0, loas.audioObjectTypeFields.type)) {
        return false;
    }
    loas.audioObjectType = loas.audioObjectTypeFields.type;
    // Type 31 is an escape: six more bits are added to 32, so a typeExt of 10 gives object type
    // 42.
    if (loas.audioObjectTypeFields.type == kAudioObjectTypeEscape) {
        if (!bits.read(6, "audioObjectType.typeExt", 0, loas.audioObjectTypeFields.typeExt)) {
            return false;
        }
        loas.audioObjectType = kAudioObjectTypeExtBase + loas.audioObjectTypeFields.typeExt;
    }
    if (!bits.read(4, "samplingFrequencyIndex", 0, loas.samplingFrequencyIndex)) {
        return false;
    }
    if (loas.samplingFrequencyIndex == kExplicitFrequencyIndex &&
        !bits.read(24, "samplingFrequency", 0, loas.samplingFrequency)) {
        return false;
    }
    if (!bits.read(4, "channelConfiguration", 0, loas.channelConfiguration)) {
        return false;
    }
    // Must follow the read of samplingFrequency, which setSampleFrequency takes from loas when the
    // index is 15.
    setSampleFrequency(loas.samplingFrequencyIndex);
    setChannelMap(loas.channelConfiguration);
    return true;
}

void AacAudioDataReader::detectTransport()
{
    // Seven bytes are read whichever transport it is, so a LOAS input also needs that many to be
    // recognised.
    if (!readExactly(headerBytes, kAdtsHeaderLength)) {
        return;
    }
    bool valid = false;
    // ADTS is tried first, so a LOAS input logs an ADTS sync error before it is accepted.
    if (parseAdtsHeader()) {
        transport = TRANSPORT_ADTS;
        valid = true;
    } else if (parseLoasHeader()) {
        transport = TRANSPORT_LOAS;
        // The probe read 7 bytes but a LOAS header has 3, so the first 4 bytes of the element have
        // to be read again.
        if (!seekOrReport(kLoasHeaderLength, ACCESS_SEEK_SET)) {
            return;
        }
        // audioMuxLength has 13 bits, so the element is at most 8191 bytes.
        const int32_t elementLength = loas.audioMuxLength;
        // The extra byte keeps the allocation non-empty when audioMuxLength is 0; parsing then
        // fails at the first bit.
        uint8_t* element = new (std::nothrow) uint8_t[static_cast<size_t>(elementLength) + 1];
        if (element == nullptr) {
            printf("[AST][ERR]Failed to allocate %d bytes.\n", elementLength);
            return;
        }
        if (!readExactly(element, elementLength)) {
            delete[] element;
            return;
        }
        valid = parseStreamMuxConfig(element, elementLength);
        delete[] element;
    }

    if (valid) {
        printf("[AST][INF]parseAacHeader:\n");
        printf("[AST][INF]sampleFrequency=%d\n", format.sampleFrequency);
        printf("[AST][INF]channelMap=%d(1-Mono/2-Stereo)\n", static_cast<int>(format.channelMap));
    }
    invalid = !valid;
    // Back to the start, so that the first readFrame returns the frame that was just probed.
    if (!seekOrReport(0, ACCESS_SEEK_SET)) {
        invalid = true;
    }
}

AudioFrame* AacAudioDataReader::readFrame()
{
    // The early returns below hand out the frame with this zero length, never a null pointer, so
    // callers have to test the length.
    frame.length = 0;
    int32_t headerLength = 0;
    int32_t frameLength = 0;
    if (transport == TRANSPORT_ADTS) {
        headerLength = kAdtsHeaderLength;
        if (!readExactly(headerBytes, headerLength)) {
            return &frame;
        }
        invalid = !parseAdtsHeader();
        if (invalid) {
            printf("[AST][ERR]Failed to parse ADTS header.\n");
            return &frame;
        }
        frameLength = adts.frameLength;
        // The ADTS length includes the header: 300 means 293 more bytes, and 7 means none.
        // Anything below 7 would make the body length passed to readFrameBody negative.
        if (frameLength < kAdtsHeaderLength) {
            printf("[AST][ERR]Invalid frame length(%d).\n", frameLength);
            return &frame;
        }
    } else {
        headerLength = kLoasHeaderLength;
        if (!readExactly(headerBytes, headerLength)) {
            return &frame;
        }
        invalid = !parseLoasHeader();
        if (invalid) {
            printf("[AST][ERR]Failed to parse LOAS header.\n");
            return &frame;
        }
        // The LOAS length leaves the header out, unlike the ADTS one: an audioMuxLength of 200
        // makes a frame of 203 bytes.
        frameLength = loas.audioMuxLength + kLoasHeaderLength;
    }

    // Both length fields have 13 bits, so a frame is at most 8194 bytes.
    if (!reserveFrame(frameLength)) {
        printf("[AST][ERR]Failed to allocate %d bytes.\n", frameLength);
        return &frame;
    }
    // The header has already been consumed from the input, so it is copied in front and only the
    // rest is read. This has to come after reserveFrame, which provides the room.
    memcpy(frame.data, headerBytes, static_cast<size_t>(headerLength));
    readFrameBody(headerLength, frameLength - headerLength);
    return &frame;
}
