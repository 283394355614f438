#include "Crc.h"

#include <array>

namespace {

// crc16Umts runs over every byte of every frame the FLAC reader returns, so it
// uses tables built at compile time and takes eight bytes per step:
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
    return crcMsbFirstSliced<uint16_t, 0x8005>(d, n, 0x0000, 0x0000);
}
uint32_t crc32Ogg(const uint8_t* d, uint32_t n)
{
    return crcMsbFirstSliced<uint32_t, 0x04C11DB7u>(d, n, 0, 0);
}
