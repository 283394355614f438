#include "WaveHeader.h"

#include "access/FieldCursor.h"

namespace {

constexpr uint32_t kRiffMagic = 0x52494646;  // "RIFF"
constexpr uint32_t kWaveMagic = 0x57415645;  // "WAVE"
constexpr uint32_t kFmtMagic = 0x666D7420;   // "fmt "
constexpr uint32_t kDataMagic = 0x64617461;  // "data"
// 1 whatever the sample format is, big-endian formats included.
constexpr uint32_t kPcmCompressionCode = 1;
// riffSize counts the bytes after it (the rest of the header, then the PCM);
// formatSize the fields of the fmt chunk.
constexpr int32_t kRiffCounted = kWaveHeaderBytes - waveFieldOffset(kWaveMagicWave);
constexpr uint32_t kFormatFieldBytes = waveFieldOffset(kWaveMagicData) - waveFieldOffset(kWaveCompressionCode);

static_assert(kWaveHeaderBytes == 44, "the saved files' header is 44 bytes");
static_assert(kWaveLayout[kWaveRiffSize].bytes == sizeof(WaveSizePatch::bytes) &&
                  kWaveLayout[kWaveDataSize].bytes == sizeof(WaveSizePatch::bytes),
              "a size patch holds the whole field");

// Stores value at `at` in the size and byte order of field.
void writeField(uint8_t* at, int field, uint32_t value)
{
    const WaveFieldLayout& layout = kWaveLayout[field];
    writeBytes(at, layout.bytes, value, layout.bigEndian, layout.name, layout.hexHint);
}

WaveSizePatch sizePatch(int field, uint32_t value)
{
    WaveSizePatch patch{waveFieldOffset(field), {}};
    writeField(patch.bytes, field, value);
    return patch;
}

}  // namespace

void fillWaveHeader(uint8_t (&header)[kWaveHeaderBytes], uint32_t channels, uint32_t sampleRate, uint32_t sampleBytes)
{
    const WaveSizes empty = waveSizesFor(0, 0);
    uint32_t values[kWaveFieldCount] = {};
    values[kWaveMagicRiff] = kRiffMagic;
    values[kWaveRiffSize] = empty.riffSize;
    values[kWaveMagicWave] = kWaveMagic;
    values[kWaveMagicFmt] = kFmtMagic;
    values[kWaveFormatSize] = kFormatFieldBytes;
    values[kWaveCompressionCode] = kPcmCompressionCode;
    values[kWaveNumChannels] = channels;
    values[kWaveSampleRate] = sampleRate;
    values[kWaveBytesPerSecond] = sampleRate * sampleBytes * channels;
    values[kWaveBlockAlign] = sampleBytes * channels;
    values[kWaveBitsPerSample] = sampleBytes * 8;
    values[kWaveMagicData] = kDataMagic;
    values[kWaveDataSize] = empty.dataSize;
    for (int field = 0; field < kWaveFieldCount; ++field) {
        writeField(header + waveFieldOffset(field), field, values[field]);
    }
}

int64_t wholeFrameBytes(int64_t dataBytes, uint32_t frameBytes)
{
    return frameBytes > 1 ? dataBytes - dataBytes % frameBytes : dataBytes;
}

WaveSizes waveSizesFor(int64_t dataBytes, uint32_t frameBytes)
{
    const int64_t whole = wholeFrameBytes(dataBytes < 0 ? 0 : dataBytes, frameBytes);
    const int64_t riff = whole + kRiffCounted;
    if (riff > static_cast<int64_t>(UINT32_MAX)) {
        return {UINT32_MAX, UINT32_MAX, false};
    }
    return {static_cast<uint32_t>(riff), static_cast<uint32_t>(whole), true};
}

std::array<WaveSizePatch, 2> waveSizePatches(const WaveSizes& sizes)
{
    return {sizePatch(kWaveRiffSize, sizes.riffSize), sizePatch(kWaveDataSize, sizes.dataSize)};
}
