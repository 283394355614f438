// Throughput of the field cursor over typical header layouts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "access/FieldCursor.h"

namespace {

// An ADTS-like header: 56 bits in fields of 12, 1, 2, 1, 2, 4, 1, 3, 1, 1, 1, 1, 13, 11, 2.
void BM_ReadBitsHeader(benchmark::State& state)
{
    // Holds 4096 headers of 7 bytes: the widths below add up to 56 bits, so each header ends on a
    // byte boundary.
    std::vector<uint8_t> buffer(7 * 4096, 0xA5);
    static const uint8_t widths[] = {12, 1, 2, 1, 2, 4, 1, 3, 1, 1, 1, 1, 13, 11, 2};
    for (auto _ : state) {
        const uint8_t* position = buffer.data();
        uint32_t sum = 0;
        for (int header = 0; header < 4096; ++header) {
            // Can restart at 8 for each header because the previous one used up its last byte
            // whole.
            uint8_t bitsLeft = 8;
            for (uint8_t width : widths) {
                sum += readBits(position, width, bitsLeft, "field", 0);
            }
        }
        // Keeps the sum observable, so the compiler can't drop the reads being timed.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 7 * 4096);
}
BENCHMARK(BM_ReadBitsHeader);

void BM_ReadBytesLittleEndian(benchmark::State& state)
{
    // Every byte is the same, so byte order can't change the sum, which wraps modulo 2^32 as
    // unsigned arithmetic allows.
    std::vector<uint8_t> buffer(4 * 8192, 0x5A);
    for (auto _ : state) {
        const uint8_t* position = buffer.data();
        uint32_t sum = 0;
        for (int i = 0; i < 8192; ++i) {
            sum += readBytes(position, 4, 0, "field", 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * 8192);
}
BENCHMARK(BM_ReadBytesLittleEndian);

void BM_WriteWaveHeader(benchmark::State& state)
{
    for (auto _ : state) {
        // The thirteen writes below fill exactly 44 bytes; widening a field or adding one needs a
        // larger array.
        uint8_t header[44] = {};
        uint8_t* position = header;
        // The tags are written with 1 as the fourth argument, their constants holding the first
        // letter in the highest byte (0x52 is R); the numbers take 0.
        writeBytes(position, 4, 0x52494646, 1, "magicRIFF", 1);
        // With no data, the size is the 44-byte header less its first 8 bytes: 36.
        writeBytes(position, 4, 36, 0, "riffSize", 0);
        writeBytes(position, 4, 0x57415645, 1, "magicWAVE", 1);
        writeBytes(position, 4, 0x666D7420, 1, "magicfmt ", 1);
        writeBytes(position, 4, 16, 0, "formatSize", 0);
        writeBytes(position, 2, 1, 0, "compressionCode", 0);
        writeBytes(position, 2, 2, 0, "numChannels", 0);
        writeBytes(position, 4, 48000, 0, "sampleRate", 0);
        writeBytes(position, 4, 192000, 0, "bytesPerSecond", 0);
        writeBytes(position, 2, 4, 0, "blockAlign", 0);
        writeBytes(position, 2, 16, 0, "bitsPerSample", 0);
        writeBytes(position, 4, 0x64617461, 1, "magicdata", 1);
        writeBytes(position, 4, 0, 0, "dataSize", 0);
        benchmark::DoNotOptimize(header);
    }
}
BENCHMARK(BM_WriteWaveHeader);

}  // namespace

BENCHMARK_MAIN();
