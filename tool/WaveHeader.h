// The WAVE header that a saved file starts with when the input was WAVE, in
// one place: its fields in file order, its length, and what its two sizes
// hold. The file writer writes it and patches the sizes when it finishes;
// the crash path patches them from a signal handler, so computing the
// patches neither allocates nor prints.
#pragma once

#include <array>
#include <cstdint>

// The fields, in file order.
enum WaveField : int {
    kWaveMagicRiff,
    kWaveRiffSize,
    kWaveMagicWave,
    kWaveMagicFmt,
    kWaveFormatSize,
    kWaveCompressionCode,
    kWaveNumChannels,
    kWaveSampleRate,
    kWaveBytesPerSecond,
    kWaveBlockAlign,
    kWaveBitsPerSample,
    kWaveMagicData,
    kWaveDataSize,
    kWaveFieldCount
};

struct WaveFieldLayout {
    const char* name;  // the field's name, as the field cursor is given it
    uint8_t bytes;
    int bigEndian;  // identifiers are big-endian, so that their bytes read as the text
    int hexHint;
};

constexpr WaveFieldLayout kWaveLayout[kWaveFieldCount] = {
    {"magicRIFF", 4, 1, 1},        // "RIFF"
    {"riffSize", 4, 0, 0},         // bytes after this field
    {"magicWAVE", 4, 1, 1},        // "WAVE"
    {"magicfmt ", 4, 1, 1},        // "fmt "
    {"formatSize", 4, 0, 0},       // bytes of the format fields that follow
    {"compressionCode", 2, 0, 1},  // 1: integer PCM
    {"numChannels", 2, 0, 0},      // 1 or 2
    {"sampleRate", 4, 0, 0},       // Hz
    {"bytesPerSecond", 4, 0, 0},   // sample rate x block align
    {"blockAlign", 2, 0, 0},       // bytes per sample x channels
    {"bitsPerSample", 2, 0, 0},    // bytes per sample x 8
    {"magicdata", 4, 1, 1},        // "data"
    {"dataSize", 4, 0, 0},         // PCM bytes after the header
};

// Where field begins.
constexpr int32_t waveFieldOffset(int field)
{
    int32_t offset = 0;
    for (int i = 0; i < field; ++i) {
        offset += kWaveLayout[i].bytes;
    }
    return offset;
}

constexpr int32_t kWaveHeaderBytes = waveFieldOffset(kWaveFieldCount);

// Fills header for integer PCM of channels, sampleRate and sampleBytes (bytes
// per sample), with the sizes of an empty data chunk.
void fillWaveHeader(uint8_t (&header)[kWaveHeaderBytes], uint32_t channels, uint32_t sampleRate, uint32_t sampleBytes);

// The bytes of dataBytes that whole sample frames of frameBytes hold (all of
// them for a frameBytes of 0 or 1). Async-signal-safe.
int64_t wholeFrameBytes(int64_t dataBytes, uint32_t frameBytes);

// The two size fields for dataBytes of PCM on disk. Only whole sample frames
// of frameBytes count, so a write torn by a failure never leaves half a
// sample inside the data chunk. Sizes that do not fit 32 bits (a riffSize
// above 4 GiB - 1) are both 0xFFFFFFFF, and fits is false. Async-signal-safe.
struct WaveSizes {
    uint32_t riffSize;
    uint32_t dataSize;
    bool fits;
};
WaveSizes waveSizesFor(int64_t dataBytes, uint32_t frameBytes);

// One size field as the header stores it: where it lies and its bytes.
struct WaveSizePatch {
    int32_t offset;
    uint8_t bytes[4];
};
// riffSize and dataSize holding sizes, in file order. Async-signal-safe.
std::array<WaveSizePatch, 2> waveSizePatches(const WaveSizes& sizes);
