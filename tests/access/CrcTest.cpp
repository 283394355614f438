// The CRC family against the catalogue check values, the empty buffer, and
// the self-check property that the FLAC reader relies on, over bytes written
// by a real FLAC encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "access/Crc.h"

namespace {

using Crc8 = uint8_t (*)(const uint8_t*, uint32_t);
using Crc16 = uint16_t (*)(const uint8_t*, uint32_t);

const uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

struct Crc8Case {
    const char* name;
    Crc8 crc;
    uint8_t check;  // over "123456789"
    uint8_t empty;  // initial value combined with the final XOR
};

struct Crc16Case {
    const char* name;
    Crc16 crc;
    uint16_t check;
    uint16_t empty;
};

const Crc8Case kCrc8Cases[] = {
    {"crc8Smbus", crc8Smbus, 0xF4, 0x00},
    {"crc8I4321", crc8I4321, 0xA1, 0x55},
    {"crc8Rohc", crc8Rohc, 0xD0, 0xFF},
    {"crc8MaximDow", crc8MaximDow, 0xA1, 0x00},
};

const Crc16Case kCrc16Cases[] = {
    {"crc16Arc", crc16Arc, 0xBB3D, 0x0000},
    {"crc16MaximDow", crc16MaximDow, 0x44C2, 0xFFFF},
    {"crc16Usb", crc16Usb, 0xB4C8, 0x0000},
    {"crc16Modbus", crc16Modbus, 0x4B37, 0xFFFF},
    {"crc16Kermit", crc16Kermit, 0x2189, 0x0000},
    {"crc16Ibm3740", crc16Ibm3740, 0x29B1, 0xFFFF},
    {"crc16IbmSdlc", crc16IbmSdlc, 0x906E, 0x0000},
    {"crc16Xmodem", crc16Xmodem, 0x31C3, 0x0000},
    {"crc16Dnp", crc16Dnp, 0xEA82, 0xFFFF},
    // CRC-16/UMTS of the catalogue: the check that closes a FLAC frame.
    {"crc16Umts", crc16Umts, 0xFEE8, 0x0000},
};

TEST(CrcTest, EachMemberGivesItsCatalogueCheckValue)
{
    for (const Crc8Case& c : kCrc8Cases) {
        EXPECT_EQ(c.check, c.crc(kCheckInput, sizeof(kCheckInput))) << c.name;
    }
    for (const Crc16Case& c : kCrc16Cases) {
        EXPECT_EQ(c.check, c.crc(kCheckInput, sizeof(kCheckInput))) << c.name;
    }
}

TEST(CrcTest, EmptyBufferGivesInitialValueWithFinalXor)
{
    for (const Crc8Case& c : kCrc8Cases) {
        EXPECT_EQ(c.empty, c.crc(kCheckInput, 0)) << c.name;
    }
    for (const Crc16Case& c : kCrc16Cases) {
        EXPECT_EQ(c.empty, c.crc(kCheckInput, 0)) << c.name;
    }
}

TEST(CrcTest, EachCallStartsAfresh)
{
    // No state carries over from one call to the next.
    for (const Crc16Case& c : kCrc16Cases) {
        const uint16_t first = c.crc(kCheckInput, sizeof(kCheckInput));
        c.crc(kCheckInput, 4);
        EXPECT_EQ(first, c.crc(kCheckInput, sizeof(kCheckInput))) << c.name;
    }
}

// The last frame of tests/data/flac/flac-16bit-tiny-last-frame.flac, as the
// FLAC encoder wrote it: a 7-byte header ending in its CRC-8 (0x9F), one
// verbatim subframe of one sample, and the CRC-16 footer (0x383A).
const uint8_t kEncodedFlacFrame[] = {0xFF, 0xF8, 0x69, 0x08, 0x0A, 0x00, 0x9F, 0x02, 0x00, 0x00, 0x38, 0x3A};
constexpr uint32_t kFlacHeaderBytes = 6;

TEST(CrcTest, Crc8SmbusMatchesTheEncodersFrameHeaderCheck)
{
    EXPECT_EQ(0x9F, crc8Smbus(kEncodedFlacFrame, kFlacHeaderBytes));
    // A buffer followed by its own CRC-8 checks to 0.
    EXPECT_EQ(0x00, crc8Smbus(kEncodedFlacFrame, kFlacHeaderBytes + 1));
}

TEST(CrcTest, Crc16UmtsMatchesTheEncodersFrameFooter)
{
    const uint32_t body = sizeof(kEncodedFlacFrame) - 2;
    EXPECT_EQ(0x383A, crc16Umts(kEncodedFlacFrame, body));
    // The whole frame, footer included, checks to 0: how the reader tests a frame end.
    EXPECT_EQ(0x0000, crc16Umts(kEncodedFlacFrame, sizeof(kEncodedFlacFrame)));

    std::vector<uint8_t> damaged(kEncodedFlacFrame, kEncodedFlacFrame + sizeof(kEncodedFlacFrame));
    damaged[8] ^= 0x01;
    EXPECT_NE(0x0000, crc16Umts(damaged.data(), static_cast<uint32_t>(damaged.size())));
}

TEST(CrcTest, BytesAboveSevenBitsAreTakenUnsigned)
{
    // Known answers for a single 0xFF byte (a sign-extended byte would
    // disturb the upper register bits of the 16-bit members).
    const uint8_t ff = 0xFF;
    EXPECT_EQ(0xF3, crc8Smbus(&ff, 1));
    EXPECT_EQ(0x4040, crc16Arc(&ff, 1));
    EXPECT_EQ(0x1EF0, crc16Xmodem(&ff, 1));
    EXPECT_EQ(0x0202, crc16Umts(&ff, 1));
}

}  // namespace

namespace {

// Plain bitwise CRC-16, polynomial 0x8005, MSB first, initial 0: the
// definition that the table-driven crc16Umts must reproduce.
uint16_t referenceCrc16Umts(const uint8_t* data, size_t count)
{
    uint16_t reg = 0;
    for (size_t i = 0; i < count; ++i) {
        reg = static_cast<uint16_t>(reg ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ 0x8005) : static_cast<uint16_t>(reg << 1);
        }
    }
    return reg;
}

TEST(CrcTest, Crc16UmtsEqualsTheBitwiseDefinitionAtEveryLength)
{
    // Lengths around the eight-byte table steps, the 16-byte folded blocks and
    // the 64-byte folding rounds, their tails, from unaligned starts, over
    // varied bytes; and one frame-sized buffer.
    std::vector<uint8_t> bytes(20000);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    for (uint32_t start = 0; start < 4; ++start) {
        for (uint32_t length = 0; length <= 600; ++length) {
            ASSERT_EQ(referenceCrc16Umts(bytes.data() + start, length), crc16Umts(bytes.data() + start, length))
                << "start " << start << ", length " << length;
        }
    }
    const uint32_t whole = static_cast<uint32_t>(bytes.size()) - 3;
    EXPECT_EQ(referenceCrc16Umts(bytes.data() + 3, whole), crc16Umts(bytes.data() + 3, whole));
}

// Plain bitwise CRC-32, polynomial 0x04C11DB7, MSB first, initial 0, no
// final XOR: the definition that the table-driven crc32Ogg must reproduce.
uint32_t referenceCrc32Ogg(const uint8_t* data, size_t count)
{
    uint32_t reg = 0;
    for (size_t i = 0; i < count; ++i) {
        reg ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
    }
    return reg;
}

TEST(CrcTest, Crc32OggEqualsTheBitwiseDefinition)
{
    EXPECT_EQ(0x89A1897Fu, crc32Ogg(kCheckInput, sizeof(kCheckInput)));
    EXPECT_EQ(0u, crc32Ogg(kCheckInput, 0));
    std::vector<uint8_t> bytes(300);
    uint32_t state = 777;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    for (uint32_t start = 0; start < 4; ++start) {
        for (uint32_t length = 0; length + start <= bytes.size(); ++length) {
            ASSERT_EQ(referenceCrc32Ogg(bytes.data() + start, length), crc32Ogg(bytes.data() + start, length))
                << "start " << start << ", length " << length;
        }
    }
}

// Every page of a file the Vorbis encoder wrote carries crc32Ogg of itself
// with the checksum field (bytes 22 to 25, little endian) taken as zero.
TEST(CrcTest, Crc32OggMatchesTheEncodersPageChecksums)
{
    std::ifstream in(std::string(VANTREL_TEST_DATA) + "/ogg/vorbis_stereo.ogg", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 27u);
    size_t pages = 0;
    for (size_t at = 0; at + 27 <= file.size();) {
        ASSERT_EQ(0, memcmp(file.data() + at, "OggS", 4)) << "page at " << at;
        size_t length = 27 + file[at + 26];
        for (size_t i = 0; i < file[at + 26]; ++i) {
            length += file[at + 27 + i];
        }
        ASSERT_LE(at + length, file.size());
        std::vector<uint8_t> page(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
        const uint32_t stored = page[22] | page[23] << 8 | page[24] << 16 | static_cast<uint32_t>(page[25]) << 24;
        memset(page.data() + 22, 0, 4);
        EXPECT_EQ(stored, crc32Ogg(page.data(), static_cast<uint32_t>(page.size()))) << "page at " << at;
        page[40] ^= 0x01;
        EXPECT_NE(stored, crc32Ogg(page.data(), static_cast<uint32_t>(page.size()))) << "page at " << at;
        at += length;
        ++pages;
    }
    EXPECT_GE(pages, 3u);
}

}  // namespace
