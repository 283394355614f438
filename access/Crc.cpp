#include "Crc.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#define CRC_FOLDING_X86 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#define CRC_FOLDING_ARM 1
#endif

namespace {

// crc16Umts runs over every byte of every frame the FLAC reader returns, so it
// folds with carry-less products where it can (below), and otherwise uses
// tables built at compile time and takes eight bytes per step:
// tables[k][b] is the register after byte b followed by k zero bytes, and
// since the CRC is linear the eight lookups of a step combine by XOR.
template <typename T, T polynomial>
struct MsbFirstTables {
    static constexpr unsigned width = sizeof(T) * 8;
    using Tables = std::array<std::array<T, 256>, 8>;
    static constexpr Tables build()
    {
        constexpr T topBit = static_cast<T>(T(1) << (width - 1));
        Tables tables{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            T reg = static_cast<T>(static_cast<T>(byte) << (width - 8));
            for (int bit = 0; bit < 8; ++bit) {
                reg = (reg & topBit) ? static_cast<T>((reg << 1) ^ polynomial) : static_cast<T>(reg << 1);
            }
            tables[0][byte] = reg;
        }
        for (unsigned k = 1; k < 8; ++k) {
            for (unsigned byte = 0; byte < 256; ++byte) {
                const T previous = tables[k - 1][byte];
                tables[k][byte] = static_cast<T>(static_cast<T>(previous << 8) ^
                                                 tables[0][static_cast<uint8_t>(previous >> (width - 8))]);
            }
        }
        return tables;
    }
    static constexpr Tables tables = build();
};

inline uint32_t bigEndian32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 | static_cast<uint32_t>(at[2]) << 8 |
           at[3];
}

template <typename T, T polynomial>
T crcMsbFirstSliced(const uint8_t* data, uint32_t count, T initial, T finalXor)
{
    constexpr unsigned width = sizeof(T) * 8;
    const auto& t = MsbFirstTables<T, polynomial>::tables;
    T reg = initial;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint32_t high = bigEndian32(data + i) ^ (static_cast<uint32_t>(reg) << (32 - width));
        const uint32_t low = bigEndian32(data + i + 4);
        reg =
            static_cast<T>(t[7][high >> 24] ^ t[6][(high >> 16) & 0xFF] ^ t[5][(high >> 8) & 0xFF] ^ t[4][high & 0xFF] ^
                           t[3][low >> 24] ^ t[2][(low >> 16) & 0xFF] ^ t[1][(low >> 8) & 0xFF] ^ t[0][low & 0xFF]);
    }
    for (; i < count; ++i) {
        // For an 8-bit register the shift by 8 leaves nothing: reg = table[reg ^ byte].
        const uint8_t index = static_cast<uint8_t>((reg >> (width - 8)) ^ data[i]);
        reg = static_cast<T>(static_cast<T>(reg << 8) ^ t[0][index]);
    }
    return static_cast<T>(reg ^ finalXor);
}

// Where the processor multiplies polynomials over GF(2) (PCLMULQDQ, PMULL),
// long buffers are folded 64 bytes per step instead: a 128-bit block B = H x^64
// + L standing D bits before the end of what has been read counts as
// H (x^(D+64) mod P) + L (x^D mod P), two carry-less products of at most 96
// bits, so four running blocks absorb the buffer and then fold into one. With
// an initial value of 0 the CRC is linear, so the CRC of that block's 16 bytes
// followed by the last bytes, from the tables, is the buffer's CRC.
constexpr size_t kFoldBlock = 16;
constexpr size_t kFoldLanes = 4;
constexpr size_t kFoldMinimum = kFoldBlock * kFoldLanes;

// x^n mod P, P of the given width without its top bit, MSB first.
constexpr uint64_t xPowerMod(unsigned width, uint64_t polynomial, unsigned n)
{
    const uint64_t top = uint64_t(1) << (width - 1);
    const uint64_t mask = (top << 1) - 1;
    uint64_t reg = 1;
    for (unsigned i = 0; i < n; ++i) {
        const bool carry = (reg & top) != 0;
        reg = (reg << 1) & mask;
        if (carry) {
            reg ^= polynomial;
        }
    }
    return reg;
}

// For each folding distance D of 128, 256, 384 and 512 bits, the multipliers
// of a block's high and low halves.
struct FoldConstants {
    uint64_t high[kFoldLanes];
    uint64_t low[kFoldLanes];
};

template <typename T, T polynomial>
constexpr FoldConstants buildFoldConstants()
{
    FoldConstants k{};
    for (unsigned lane = 0; lane < kFoldLanes; ++lane) {
        const unsigned distance = 128 * (lane + 1);
        k.high[lane] = xPowerMod(sizeof(T) * 8, polynomial, distance + 64);
        k.low[lane] = xPowerMod(sizeof(T) * 8, polynomial, distance);
    }
    return k;
}

#if defined(CRC_FOLDING_X86)
#define CRC_FOLD_TARGET __attribute__((target("pclmul,ssse3")))
using Block = __m128i;

bool foldingAvailable()
{
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return available;
}

CRC_FOLD_TARGET inline __m128i byteReversed(__m128i block)
{
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(block, reverse);
}

// The 16 bytes at `at` as a 128-bit polynomial, the first byte's top bit highest.
CRC_FOLD_TARGET inline Block loadMsbFirst(const uint8_t* at)
{
    return byteReversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

CRC_FOLD_TARGET inline void storeMsbFirst(uint8_t* out, Block block)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), byteReversed(block));
}

CRC_FOLD_TARGET inline Block xorBlocks(Block a, Block b)
{
    return _mm_xor_si128(a, b);
}

CRC_FOLD_TARGET inline Block foldBy(Block block, const FoldConstants& k, unsigned lane)
{
    const __m128i multipliers =
        _mm_set_epi64x(static_cast<long long>(k.high[lane]), static_cast<long long>(k.low[lane]));
    return _mm_xor_si128(_mm_clmulepi64_si128(block, multipliers, 0x11),
                         _mm_clmulepi64_si128(block, multipliers, 0x00));
}
#elif defined(CRC_FOLDING_ARM)
#define CRC_FOLD_TARGET __attribute__((target("+crypto")))
using Block = uint64x2_t;

bool foldingAvailable()
{
    static const bool available = (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0;
    return available;
}

CRC_FOLD_TARGET inline uint8x16_t byteReversed(uint8x16_t bytes)
{
    const uint8x16_t halves = vrev64q_u8(bytes);
    return vextq_u8(halves, halves, 8);
}

CRC_FOLD_TARGET inline Block loadMsbFirst(const uint8_t* at)
{
    return vreinterpretq_u64_u8(byteReversed(vld1q_u8(at)));
}

CRC_FOLD_TARGET inline void storeMsbFirst(uint8_t* out, Block block)
{
    vst1q_u8(out, byteReversed(vreinterpretq_u8_u64(block)));
}

CRC_FOLD_TARGET inline Block xorBlocks(Block a, Block b)
{
    return veorq_u64(a, b);
}

CRC_FOLD_TARGET inline Block foldBy(Block block, const FoldConstants& k, unsigned lane)
{
    const poly128_t high = vmull_p64(vgetq_lane_u64(block, 1), k.high[lane]);
    const poly128_t low = vmull_p64(vgetq_lane_u64(block, 0), k.low[lane]);
    return veorq_u64(vreinterpretq_u64_p128(high), vreinterpretq_u64_p128(low));
}
#endif

#if defined(CRC_FOLD_TARGET)
// Folds the first count - count % 16 bytes (count >= 64) into 16 bytes at out.
CRC_FOLD_TARGET void foldBlocks(const uint8_t* data, size_t count, const FoldConstants& k, uint8_t* out)
{
    Block lanes[kFoldLanes];
    for (size_t i = 0; i < kFoldLanes; ++i) {
        lanes[i] = loadMsbFirst(data + i * kFoldBlock);
    }
    size_t at = kFoldMinimum;
    for (; at + kFoldMinimum <= count; at += kFoldMinimum) {
        for (size_t i = 0; i < kFoldLanes; ++i) {
            lanes[i] = xorBlocks(foldBy(lanes[i], k, kFoldLanes - 1), loadMsbFirst(data + at + i * kFoldBlock));
        }
    }
    Block folded = lanes[kFoldLanes - 1];
    for (size_t i = 0; i + 1 < kFoldLanes; ++i) {
        folded = xorBlocks(folded, foldBy(lanes[i], k, static_cast<unsigned>(kFoldLanes - 2 - i)));
    }
    for (; at + kFoldBlock <= count; at += kFoldBlock) {
        folded = xorBlocks(foldBy(folded, k, 0), loadMsbFirst(data + at));
    }
    storeMsbFirst(out, folded);
}
#else
bool foldingAvailable()
{
    return false;
}

void foldBlocks(const uint8_t*, size_t, const FoldConstants&, uint8_t*) {}
#endif

// An MSB-first CRC with initial value 0 and no final XOR, folded where the
// processor allows it.
template <typename T, T polynomial>
T crcMsbFirst(const uint8_t* data, uint32_t count)
{
    if (count < kFoldMinimum || !foldingAvailable()) {
        return crcMsbFirstSliced<T, polynomial>(data, count, 0, 0);
    }
    static constexpr FoldConstants constants = buildFoldConstants<T, polynomial>();
    uint8_t folded[kFoldBlock];
    foldBlocks(data, count, constants, folded);
    const uint32_t tail = count % kFoldBlock;
    const T reg = crcMsbFirstSliced<T, polynomial>(folded, kFoldBlock, 0, 0);
    return crcMsbFirstSliced<T, polynomial>(data + count - tail, tail, reg, 0);
}

// The catalogue members are computed bit by bit, eight shifts per byte: they
// check a handful of header bytes per frame, where a table buys nothing.
template <typename T>
T crcMsbFirstBitwise(const uint8_t* data, uint32_t count, T polynomial, T initial, T finalXor)
{
    constexpr unsigned width = sizeof(T) * 8;
    constexpr T topBit = static_cast<T>(T(1) << (width - 1));
    T reg = initial;
    for (uint32_t i = 0; i < count; ++i) {
        reg = static_cast<T>(reg ^ (static_cast<T>(data[i]) << (width - 8)));
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & topBit) ? static_cast<T>((reg << 1) ^ polynomial) : static_cast<T>(reg << 1);
        }
    }
    return static_cast<T>(reg ^ finalXor);
}

template <typename T>
T crcReflected(const uint8_t* data, uint32_t count, T reversedPolynomial, T initial, T finalXor)
{
    T reg = initial;
    for (uint32_t i = 0; i < count; ++i) {
        reg = static_cast<T>(reg ^ data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 1u) ? static_cast<T>((reg >> 1) ^ reversedPolynomial) : static_cast<T>(reg >> 1);
        }
    }
    return static_cast<T>(reg ^ finalXor);
}

}  // namespace

uint8_t crc8Smbus(const uint8_t* d, uint32_t n)
{
    return crcMsbFirstBitwise<uint8_t>(d, n, 0x07, 0x00, 0x00);
}
uint8_t crc8I4321(const uint8_t* d, uint32_t n)
{
    return crcMsbFirstBitwise<uint8_t>(d, n, 0x07, 0x00, 0x55);
}
uint8_t crc8Rohc(const uint8_t* d, uint32_t n)
{
    return crcReflected<uint8_t>(d, n, 0xE0, 0xFF, 0x00);
}
uint8_t crc8MaximDow(const uint8_t* d, uint32_t n)
{
    return crcReflected<uint8_t>(d, n, 0x8C, 0x00, 0x00);
}
uint16_t crc16Arc(const uint8_t* d, uint32_t n)
{
    return crcReflected<uint16_t>(d, n, 0xA001, 0x0000, 0x0000);
}
uint16_t crc16MaximDow(const uint8_t* d, uint32_t n)
{
    return crcReflected<uint16_t>(d, n, 0xA001, 0x0000, 0xFFFF);
}
uint16_t crc16Usb(const uint8_t* d, uint32_t n)
{
    return crcReflected<uint16_t>(d, n, 0xA001, 0xFFFF, 0xFFFF);
}
uint16_t crc16Modbus(const uint8_t* d, uint32_t n)
{
    return crcReflected<uint16_t>(d, n, 0xA001, 0xFFFF, 0x0000);
}
uint16_t crc16Kermit(const uint8_t* d, uint32_t n)
{
    return crcReflected<uint16_t>(d, n, 0x8408, 0x0000, 0x0000);
}
uint16_t crc16Ibm3740(const uint8_t* d, uint32_t n)
{
    return crcMsbFirstBitwise<uint16_t>(d, n, 0x1021, 0xFFFF, 0x0000);
}
uint16_t crc16IbmSdlc(const uint8_t* d, uint32_t n)
{
    return crcReflected<uint16_t>(d, n, 0x8408, 0xFFFF, 0xFFFF);
}
uint16_t crc16Xmodem(const uint8_t* d, uint32_t n)
{
    return crcMsbFirstBitwise<uint16_t>(d, n, 0x1021, 0x0000, 0x0000);
}
uint16_t crc16Dnp(const uint8_t* d, uint32_t n)
{
    return crcReflected<uint16_t>(d, n, 0xA6BC, 0x0000, 0xFFFF);
}
uint16_t crc16Umts(const uint8_t* d, uint32_t n)
{
    return crcMsbFirst<uint16_t, 0x8005>(d, n);
}
uint32_t crc32Ogg(const uint8_t* d, uint32_t n)
{
    return crcMsbFirst<uint32_t, 0x04C11DB7u>(d, n);
}
