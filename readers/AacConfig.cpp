/*
 * Turns an AudioSpecificConfig into an AacConfig, decides whether ADTS can carry such a stream,
 * and writes the matching ADTS header for a payload. parseAacConfig reads the core fields, rejects
 * what an ADTS header cannot express, and then looks for optional SBR and PS signalling.
 * buildAdtsHeader checks nothing itself, so it should be given only a config for which the parse
 * returned OK. The frequency table behind aacSamplingFrequency serves the ADTS and LOAS parsing of
 * the AAC reader as well.
 */
#include "AacConfig.h"

#include <cstring>

#include "access/FieldCursor.h"
#include "access/FieldReader.h"

namespace {

// Sampling frequencies of the AAC sampling-frequency index 0..12.
constexpr int32_t kSamplingFrequencies[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint32_t kSamplingFrequencyCount = sizeof(kSamplingFrequencies) / sizeof(kSamplingFrequencies[0]);
constexpr uint8_t kExplicitFrequencyIndex = 15;
constexpr uint32_t kObjectTypeEscape = 31;
constexpr int32_t kObjectTypeExtBase = 32;

// Audio object types of ISO/IEC 14496-3 that this parse names.
constexpr int32_t kAotMain = 1;
constexpr int32_t kAotLc = 2;
constexpr int32_t kAotLtp = 4;
constexpr int32_t kAotSbr = 5;
constexpr int32_t kAotPs = 29;
constexpr uint32_t kSyncExtensionSbr = 0x2B7;
constexpr uint32_t kSyncExtensionPs = 0x548;
constexpr uint8_t kMaxAdtsChannelConfiguration = 7;

constexpr uint16_t kAdtsSyncWord = 0xFFF;
constexpr uint32_t kAdtsBufferFullnessVbr = 0x7FF;

// The ADTS profile is the object type minus one in two bits, so these types become 0, 1 and 3. SBR
// and PS types never pass here; their core type is tested instead.
bool isAdtsCoreType(int32_t type)
{
    return type == kAotMain || type == kAotLc || type == kAotLtp;
}

int32_t readObjectType(FieldReader& fields, const char* name)
{
    const uint32_t type = fields.bits(5, name);
    if (type != kObjectTypeEscape) {
        return static_cast<int32_t>(type);
    }
    return kObjectTypeExtBase + static_cast<int32_t>(fields.bits(6, "audioObjectTypeExt"));
}

// A sampling-frequency index and, for index 15, the explicit 24-bit rate.
void readFrequency(FieldReader& fields, const char* indexName, uint8_t* index, int32_t* frequency)
{
    *index = static_cast<uint8_t>(fields.bits(4, indexName));
    // Any other index goes through the table, where the reserved 13 and 14 give 0; parseAacConfig
    // relies on that zero to reject them.
    if (*index == kExplicitFrequencyIndex) {
        *frequency = static_cast<int32_t>(fields.bits(24, "samplingFrequency"));
    } else {
        *frequency = aacSamplingFrequency(*index);
    }
}

// The index of an explicit rate that the table holds, or kExplicitFrequencyIndex.
uint8_t indexOfFrequency(int32_t frequency)
{
    for (uint32_t i = 0; i < kSamplingFrequencyCount; ++i) {
        // Only an exact match counts: 44100 gives 4, while 44000 gives 15, which the caller treats
        // as not representable.
        if (kSamplingFrequencies[i] == frequency) {
            return static_cast<uint8_t>(i);
        }
    }
    return kExplicitFrequencyIndex;
}

// The backward-compatible SBR / PS signalling after the core configuration.
void readSyncExtension(FieldReader& fields, AacConfig* config)
{
    // 16 bits cover the 11-bit sync word and a 5-bit object type. With fewer left, trailing
    // padding is not taken for an extension and both flags stay at -1.
    if (!fields.hasBits(16) || fields.bits(11, "syncExtensionType", kHexField) != kSyncExtensionSbr) {
        return;
    }
    if (readObjectType(fields, "extensionAudioObjectType") != kAotSbr) {
        return;
    }
    config->sbrPresentFlag = static_cast<int8_t>(fields.bits(1, "sbrPresentFlag"));
    if (config->sbrPresentFlag != 1) {
        return;
    }
    readFrequency(fields, "extensionSamplingFrequencyIndex", &config->extensionSamplingFrequencyIndex,
                  &config->extensionSamplingFrequency);
    // 12 bits are the sync word plus the PS flag itself.
    if (fields.hasBits(12) && fields.bits(11, "syncExtensionType", kHexField) == kSyncExtensionPs) {
        config->psPresentFlag = static_cast<int8_t>(fields.bits(1, "psPresentFlag"));
    }
}

}  // namespace

int32_t aacSamplingFrequency(uint32_t samplingFrequencyIndex)
{
    // The unsigned parameter lets one comparison cover the whole range; index 13 and above give 0.
    return samplingFrequencyIndex < kSamplingFrequencyCount ? kSamplingFrequencies[samplingFrequencyIndex] : 0;
}

// For the bytes 0x12 0x10 this reads type 2, index 4 (44100 Hz), 2 channels and three zero flags.
// That uses all 16 bits, so no extension is looked for and the result is OK. On other results the
// config keeps whatever was read up to then.
AscResult parseAacConfig(const uint8_t* data, uint32_t length, AacConfig* config)
{
    *config = AacConfig{};
    // -1 means not signalled, as distinct from 0, which says that SBR or PS is explicitly absent.
    config->sbrPresentFlag = -1;
    config->psPresentFlag = -1;
    FieldReader fields(data, length);
    config->audioObjectType = readObjectType(fields, "audioObjectType");
    readFrequency(fields, "samplingFrequencyIndex", &config->samplingFrequencyIndex, &config->samplingFrequency);
    config->channelConfiguration = static_cast<uint8_t>(fields.bits(4, "channelConfiguration"));
    config->coreObjectType = config->audioObjectType;
    // Explicit hierarchical signalling: the output rate, then the core type.
    if (config->audioObjectType == kAotSbr || config->audioObjectType == kAotPs) {
        config->sbrPresentFlag = 1;
        if (config->audioObjectType == kAotPs) {
            config->psPresentFlag = 1;
        }
        // samplingFrequency keeps the core rate and this is the SBR output rate. Type 5 with index
        // 7, extension index 4 and core type 2 describes 22050 Hz LC with 44100 Hz output.
        readFrequency(fields, "extensionSamplingFrequencyIndex", &config->extensionSamplingFrequencyIndex,
                      &config->extensionSamplingFrequency);
        config->coreObjectType = readObjectType(fields, "audioObjectType");
    }
    // Tested before the values are judged, so a short input is reported as truncated and not as an
    // unsupported type or frequency.
    if (fields.overrun()) {
        return AscResult::TRUNCATED;
    }
    if (!isAdtsCoreType(config->coreObjectType)) {
        return AscResult::UNSUPPORTED_OBJECT_TYPE;
    }
    // An explicit rate of 0 gets past this test but is refused further down, as the table does not
    // hold it.
    if (config->samplingFrequencyIndex != kExplicitFrequencyIndex && config->samplingFrequency == 0) {
        return AscResult::RESERVED_FREQUENCY_INDEX;
    }
    // GASpecificConfig.
    config->frameLengthFlag = static_cast<uint8_t>(fields.bits(1, "frameLengthFlag"));
    config->dependsOnCoreCoder = static_cast<uint8_t>(fields.bits(1, "dependsOnCoreCoder"));
    if (config->dependsOnCoreCoder != 0) {
        // The delay is not kept, but its 14 bits have to be consumed for extensionFlag to be read
        // from the right place.
        fields.bits(14, "coreCoderDelay");
    }
    config->extensionFlag = static_cast<uint8_t>(fields.bits(1, "extensionFlag"));
    if (fields.overrun()) {
        return AscResult::TRUNCATED;
    }
    // ADTS has three bits for the channels. A value of 0 would mean that the layout is described
    // elsewhere in the stream.
    if (config->channelConfiguration == 0 || config->channelConfiguration > kMaxAdtsChannelConfiguration) {
        return AscResult::UNSUPPORTED_CHANNELS;
    }
    if (config->frameLengthFlag != 0) {
        return AscResult::UNSUPPORTED_FRAME_LENGTH;
    }
    // An ADTS header has no room for an explicit rate, so the index is replaced by the table's: an
    // explicit 48000 becomes index 3.
    if (config->samplingFrequencyIndex == kExplicitFrequencyIndex) {
        config->samplingFrequencyIndex = indexOfFrequency(config->samplingFrequency);
        if (config->samplingFrequencyIndex == kExplicitFrequencyIndex) {
            return AscResult::UNSUPPORTED_FREQUENCY;
        }
    }
    // Hierarchical signalling has already set the flag, so the trailing form is read only when
    // nothing was signalled.
    if (config->sbrPresentFlag == -1) {
        readSyncExtension(fields, config);
    }
    // A signalled extension rate that the bits did not hold is dropped, and
    // with it the SBR flag: the decoder then looks for SBR itself.
    if (fields.overrun()) {
        config->sbrPresentFlag = -1;
        config->psPresentFlag = -1;
        config->extensionSamplingFrequency = 0;
    }
    return AscResult::OK;
}

const char* ascResultText(AscResult result)
{
    switch (result) {
    case AscResult::OK: return "usable";
    case AscResult::TRUNCATED: return "cut short";
    case AscResult::RESERVED_FREQUENCY_INDEX: return "a reserved sampling frequency index";
    case AscResult::UNSUPPORTED_OBJECT_TYPE: return "an audio object type other than AAC Main, LC or LTP";
    case AscResult::UNSUPPORTED_CHANNELS: return "a channel configuration other than 1 to 7";
    case AscResult::UNSUPPORTED_FRAME_LENGTH: return "960-sample frames";
    case AscResult::UNSUPPORTED_FREQUENCY: return "an explicit sampling frequency outside the table";
    }
    // Reached only for a value outside the named results.
    return "unknown";
}

// The fields must be written in header order, since each continues where the last one stopped;
// together they take 56 bits.
void buildAdtsHeader(const AacConfig& config, uint32_t payloadLength, uint8_t out[kAdtsHeaderLength])
{
    memset(out, 0, kAdtsHeaderLength);
    uint8_t* position = out;
    uint8_t bitsLeft = 8;
    writeBits(position, 12, kAdtsSyncWord, bitsLeft, "syncWord", kHexField);
    writeBits(position, 1, 0, bitsLeft, "id", 0);  // MPEG-4
    writeBits(position, 2, 0, bitsLeft, "layer", 0);
    writeBits(position, 1, 1, bitsLeft, "protectionAbsent", 0);
    // Stored as the object type minus one: LC, type 2, is written as 1.
    writeBits(position, 2, static_cast<uint32_t>(config.coreObjectType - 1), bitsLeft, "profile", 0);
    writeBits(position, 4, config.samplingFrequencyIndex, bitsLeft, "samplingFrequencyIndex", 0);
    writeBits(position, 1, 0, bitsLeft, "reserved", 0);
    writeBits(position, 3, config.channelConfiguration, bitsLeft, "channelConfiguration", 0);
    writeBits(position, 1, 0, bitsLeft, "originalCopy", 0);
    writeBits(position, 1, 0, bitsLeft, "home", 0);
    writeBits(position, 1, 0, bitsLeft, "copyrightIdentificationBit", 0);
    writeBits(position, 1, 0, bitsLeft, "copyrightIdentificationStart", 0);
    // The length counts the header too, so a 200-byte payload is written as 207. The field has 13
    // bits, so the payload must not exceed 8184 bytes.
    writeBits(position, 13, payloadLength + kAdtsHeaderLength, bitsLeft, "frameLength", 0);
    writeBits(position, 11, kAdtsBufferFullnessVbr, bitsLeft, "adtsBufferFullness", kHexField);
    // The number is stored minus one, so 0 stands for a single raw data block.
    writeBits(position, 2, 0, bitsLeft, "numberOfRawDataBlocksInFrame", 0);
}
