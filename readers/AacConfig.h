// The AAC AudioSpecificConfig of an MP4 'esds' descriptor, and the 7-byte ADTS
// header that carries it in front of each access unit, so that a decoder
// that takes ADTS decodes MP4 access units unchanged. Also the AAC
// sampling-frequency table, which the ADTS and LOAS reader shares.
#pragma once

#include <cstdint>

// Rate of a sampling-frequency index 0..12; 0 for the reserved 13 and 14 and
// for anything else (the explicit index 15 has no table rate).
int32_t aacSamplingFrequency(uint32_t samplingFrequencyIndex);

struct AacConfig {
    // As signalled: 5 (SBR) or 29 (PS) for explicit hierarchical HE-AAC
    // signalling, else the core type; 31 escapes to 32 + 6 bits.
    int32_t audioObjectType;
    // The core coder's type: audioObjectType, or the type behind 5 / 29.
    int32_t coreObjectType;
    uint8_t samplingFrequencyIndex;
    int32_t samplingFrequency;  // of the core coder, from the table or explicit
    uint8_t channelConfiguration;
    // -1 not signalled (a decoder may still find SBR or PS in the stream), 0
    // signalled absent, 1 signalled present.
    int8_t sbrPresentFlag;
    int8_t psPresentFlag;
    uint8_t extensionSamplingFrequencyIndex;
    int32_t extensionSamplingFrequency;  // output rate when SBR is present
    uint8_t frameLengthFlag;             // 1: 960-sample frames
    uint8_t dependsOnCoreCoder;
    uint8_t extensionFlag;
};

enum class AscResult {
    OK,
    TRUNCATED,                 // the config ends inside a field
    RESERVED_FREQUENCY_INDEX,  // samplingFrequencyIndex 13 or 14
    UNSUPPORTED_OBJECT_TYPE,   // the core type is not AAC Main, LC or LTP
    UNSUPPORTED_CHANNELS,      // 0 (a program config element) or above 7
    UNSUPPORTED_FRAME_LENGTH,  // 960-sample frames
    UNSUPPORTED_FREQUENCY,     // an explicit rate that no index names
};

// Parses length bytes of an AudioSpecificConfig into config (zeroed first),
// both ways of SBR / PS signalling included. OK only for a configuration that
// an ADTS header can carry: AAC Main, LC or LTP at a table rate with channel
// configuration 1 to 7 and 1024-sample frames, SBR and PS on top.
AscResult parseAacConfig(const uint8_t* data, uint32_t length, AacConfig* config);

// Plain words for a result, for the reader's refusal line.
const char* ascResultText(AscResult result);

constexpr uint32_t kAdtsHeaderLength = 7;
// The largest access unit behind an ADTS header: 13 bits of frame length.
constexpr uint32_t kAdtsMaxPayload = 0x1FFF - kAdtsHeaderLength;

// Writes the ADTS header for one access unit of payloadLength bytes (at most
// kAdtsMaxPayload) of a stream that config describes: MPEG-4, no CRC, the core
// object type and rate (a decoder finds SBR and PS in the payload).
void buildAdtsHeader(const AacConfig& config, uint32_t payloadLength, uint8_t out[kAdtsHeaderLength]);
