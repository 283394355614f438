// The stream description and codec code, shared by the readers, the driver
// and the output thread.
#pragma once

#include <cstdint>

// The tool's own codec code.
using NativeCodecType = int32_t;

enum : NativeCodecType {
    NATIVE_CODEC_UNKNOWN = -1,
    NATIVE_CODEC_PCM = 0x00,
    NATIVE_CODEC_PCM_1 = 0x01,
    NATIVE_CODEC_PCM_2 = 0x02,
    NATIVE_CODEC_AAC = 0x10,
    NATIVE_CODEC_AAC_LAST = 0x13,
    NATIVE_CODEC_0x20 = 0x20,
    NATIVE_CODEC_MPEG = 0x30,
    NATIVE_CODEC_MPEG_L1 = 0x31,
    NATIVE_CODEC_MPEG_L2 = 0x32,
    NATIVE_CODEC_MPEG_L3 = 0x33,
    NATIVE_CODEC_FAMILY40 = 0x40,
    NATIVE_CODEC_FAMILY40_B = 0x41,
    NATIVE_CODEC_EAC = 0x50,
    NATIVE_CODEC_EAC_LAST = 0x52,
    NATIVE_CODEC_FLAC = 0x60,
    NATIVE_CODEC_OGG = 0x70,
    NATIVE_CODEC_APE = 0x80,
    NATIVE_CODEC_WMA = 0x90,
    NATIVE_CODEC_ALAC = 0xA0,
    NATIVE_CODEC_RA = 0xB0,
};

// PCM sample format codes of pcm.bitDepth.
enum : int32_t {
    PCM_FORMAT_UNKNOWN = 0,
    PCM_FORMAT_U8 = 8,
    PCM_FORMAT_S8 = 9,
    PCM_FORMAT_S16LE = 16,
    PCM_FORMAT_S16BE = 17,
    PCM_FORMAT_S32LE = 32,
    PCM_FORMAT_S32BE = 33,
};

// Twelve 32-bit words, zeroed before they are filled and copied as a whole.
struct AudioDataFormat {
    int32_t sampleFrequency;  // word 0
    uint32_t channelMap;      // word 1: 1 mono, 2 stereo (1..8 understood by the mapping)
    struct {
        int32_t bitDepth;         // word 2: PCM sample format code
        uint32_t blockAlign;      // word 3
        uint32_t bytesPerSecond;  // word 4
    } pcm;
    struct {
        uint32_t layer;  // word 5: 0 Layer I, 1 Layer II, 2 Layer III
    } mp3;
    struct {
        uint8_t flagA;  // word 6
        uint8_t flagB;
        uint8_t unused[2];
    } family40;
    struct {
        uint16_t bitsPerSample;  // word 7
        uint16_t blockAlignment;
        uint32_t avgBytesPerSecond;  // word 8
        uint32_t samplesPerBlock;    // word 9
        uint16_t encodeOptions;      // word 10
        uint16_t unused;
    } wma;
    uint32_t reserved;  // word 11
};

static_assert(sizeof(AudioDataFormat) == 48, "AudioDataFormat is twelve 32-bit words");

// Channel count by the two-channel rule: code 1 counts 1, code 2 counts 2, else 0.
inline uint32_t twoChannelCount(uint32_t channelMap)
{
    return (channelMap == 1 || channelMap == 2) ? channelMap : 0;
}

// Channel count by the eight-channel rule: codes 1..8 count as themselves, else 0.
inline uint32_t eightChannelCount(uint32_t channelMap)
{
    return (channelMap >= 1 && channelMap <= 8) ? channelMap : 0;
}

// Bytes per sample of a PCM sample format code: 8/9 -> 1, 16/17 -> 2, 32/33 -> 4, else 0.
inline uint32_t bytesPerSampleOf(int32_t bitDepth)
{
    switch (bitDepth) {
    case PCM_FORMAT_U8:
    case PCM_FORMAT_S8: return 1;
    case PCM_FORMAT_S16LE:
    case PCM_FORMAT_S16BE: return 2;
    case PCM_FORMAT_S32LE:
    case PCM_FORMAT_S32BE: return 4;
    default: return 0;
    }
}
