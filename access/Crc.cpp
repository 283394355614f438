#include "Crc.h"

namespace {

template <typename T>
T crcMsbFirst(const uint8_t* data, uint32_t count, T polynomial, T initial, T finalXor)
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

uint8_t crc8Smbus(const uint8_t* d, uint32_t n) { return crcMsbFirst<uint8_t>(d, n, 0x07, 0x00, 0x00); }
uint8_t crc8I4321(const uint8_t* d, uint32_t n) { return crcMsbFirst<uint8_t>(d, n, 0x07, 0x00, 0x55); }
uint8_t crc8Rohc(const uint8_t* d, uint32_t n) { return crcReflected<uint8_t>(d, n, 0xE0, 0xFF, 0x00); }
uint8_t crc8MaximDow(const uint8_t* d, uint32_t n) { return crcReflected<uint8_t>(d, n, 0x8C, 0x00, 0x00); }
uint16_t crc16Arc(const uint8_t* d, uint32_t n) { return crcReflected<uint16_t>(d, n, 0xA001, 0x0000, 0x0000); }
uint16_t crc16MaximDow(const uint8_t* d, uint32_t n) { return crcReflected<uint16_t>(d, n, 0xA001, 0x0000, 0xFFFF); }
uint16_t crc16Usb(const uint8_t* d, uint32_t n) { return crcReflected<uint16_t>(d, n, 0xA001, 0xFFFF, 0xFFFF); }
uint16_t crc16Modbus(const uint8_t* d, uint32_t n) { return crcReflected<uint16_t>(d, n, 0xA001, 0xFFFF, 0x0000); }
uint16_t crc16Kermit(const uint8_t* d, uint32_t n) { return crcReflected<uint16_t>(d, n, 0x8408, 0x0000, 0x0000); }
uint16_t crc16Ibm3740(const uint8_t* d, uint32_t n) { return crcMsbFirst<uint16_t>(d, n, 0x1021, 0xFFFF, 0x0000); }
uint16_t crc16IbmSdlc(const uint8_t* d, uint32_t n) { return crcReflected<uint16_t>(d, n, 0x8408, 0xFFFF, 0xFFFF); }
uint16_t crc16Xmodem(const uint8_t* d, uint32_t n) { return crcMsbFirst<uint16_t>(d, n, 0x1021, 0x0000, 0x0000); }
uint16_t crc16Dnp(const uint8_t* d, uint32_t n) { return crcReflected<uint16_t>(d, n, 0xA6BC, 0x0000, 0xFFFF); }
uint16_t crc16Umts(const uint8_t* d, uint32_t n) { return crcMsbFirst<uint16_t>(d, n, 0x8005, 0x0000, 0x0000); }
