// 8-, 16- and 32-bit CRCs over a buffer in memory. The catalogue members are
// computed bit by bit; crc16Umts, which runs over whole FLAC frames, and
// crc32Ogg, which runs over whole Ogg pages, by carry-less multiplication
// where the processor has it and from tables otherwise. Each call starts from
// the member's initial value; a count of 0 gives the initial value combined
// with the final XOR.
#pragma once

#include <cstdint>

uint8_t crc8Smbus(const uint8_t* data, uint32_t count);
uint8_t crc8I4321(const uint8_t* data, uint32_t count);
uint8_t crc8Rohc(const uint8_t* data, uint32_t count);
uint8_t crc8MaximDow(const uint8_t* data, uint32_t count);
uint16_t crc16Arc(const uint8_t* data, uint32_t count);
uint16_t crc16MaximDow(const uint8_t* data, uint32_t count);
uint16_t crc16Usb(const uint8_t* data, uint32_t count);
uint16_t crc16Modbus(const uint8_t* data, uint32_t count);
uint16_t crc16Kermit(const uint8_t* data, uint32_t count);
uint16_t crc16Ibm3740(const uint8_t* data, uint32_t count);
uint16_t crc16IbmSdlc(const uint8_t* data, uint32_t count);
uint16_t crc16Xmodem(const uint8_t* data, uint32_t count);
uint16_t crc16Dnp(const uint8_t* data, uint32_t count);
// Polynomial 0x8005, most significant bit first, initial value 0, no final
// XOR: the check that closes a FLAC frame.
uint16_t crc16Umts(const uint8_t* data, uint32_t count);
// Polynomial 0x04C11DB7, most significant bit first, initial value 0, no
// final XOR: the Ogg page checksum, computed over the page with its checksum
// field taken as zero.
uint32_t crc32Ogg(const uint8_t* data, uint32_t count);
