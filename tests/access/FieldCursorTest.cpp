// The field cursor's examples and the two dump helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "access/FieldCursor.h"
#include "tests/tool/Capture.h"

namespace {

// The fields take 12 + 1 + 2 + 1 + 2 = 18 bits. The first is 0xFF plus the high half of 0xF1, the
// next three split its low half 0001 into 0, 00 and 1, and the last takes the top 01 of 0x50. That
// is two whole bytes and two bits, so the cursor rests on the third byte with six bits left.
TEST(FieldCursor, BitFieldsAcrossBytes)
{
    const uint8_t bytes[] = {0xFF, 0xF1, 0x50, 0x80};
    const uint8_t* position = bytes;
    // Counts the unread bits of the byte under position; 8 means that the cursor stands on a byte
    // boundary.
    uint8_t bitsLeft = 8;
    const struct {
        uint8_t bits;
        uint32_t value;
    } fields[] = {{12, 0xFFF}, {1, 0}, {2, 0}, {1, 1}, {2, 1}};
    for (const auto& field : fields) {
        EXPECT_EQ(readBits(position, field.bits, bitsLeft, "field", 0), field.value);
    }
    EXPECT_EQ(position, bytes + 2);
    EXPECT_EQ(bitsLeft, 6);
}

TEST(FieldCursor, WholeBytesAndSingleBits)
{
    const uint8_t bytes[] = {0xA5, 0x3C, 0x12, 0x34, 0x56, 0x78, 0x9A};
    const uint8_t* position = bytes;
    uint8_t bitsLeft = 8;
    EXPECT_EQ(readBits(position, 8, bitsLeft, "byte", 0), 0xA5u);
    EXPECT_EQ(position, bytes + 1);
    EXPECT_EQ(bitsLeft, 8);
    const uint32_t expected[] = {0, 0, 1, 1, 1, 1, 0, 0};  // 0x3C from the top
    for (uint32_t bit : expected) {
        EXPECT_EQ(readBits(position, 1, bitsLeft, "bit", 0), bit);
    }
    EXPECT_EQ(position, bytes + 2);
    EXPECT_EQ(bitsLeft, 8);
    // After the eight single bits the cursor is back on a boundary, so a full 32-bit field takes
    // exactly four bytes, the first one most significant.
    EXPECT_EQ(readBits(position, 32, bitsLeft, "word", 1), 0x12345678u);
    EXPECT_EQ(bitsLeft, 8);

    // 24 bits starting with 4 bits left span four bytes and leave 4 bits.
    const uint8_t more[] = {0xAB, 0xCD, 0xEF, 0x12, 0x34};
    position = more;
    bitsLeft = 8;
    EXPECT_EQ(readBits(position, 4, bitsLeft, "high", 0), 0xAu);
    // The low half of 0xAB, then 0xCD and 0xEF whole, then the high half of 0x12.
    EXPECT_EQ(readBits(position, 24, bitsLeft, "span", 0), 0xBCDEF1u);
    EXPECT_EQ(position, more + 3);
    EXPECT_EQ(bitsLeft, 4);
}

// The same bytes give 0x1234 or 0x3412 depending on the order flag, and the last row shows that a
// flag of 2 reads as little endian. The order makes no difference to a single byte.
TEST(FieldCursor, ByteFieldsInBothOrders)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    const struct {
        uint8_t count;
        int bigEndian;
        uint32_t value;
    } rows[] = {{2, 1, 0x1234}, {2, 0, 0x3412}, {3, 0, 0x563412}, {3, 1, 0x123456}, {1, 0, 0x12}, {2, 2, 0x3412}};
    for (const auto& row : rows) {
        const uint8_t* position = bytes;
        EXPECT_EQ(readBytes(position, row.count, row.bigEndian, "field", 0), row.value);
        EXPECT_EQ(position, bytes + row.count);
    }
}

TEST(FieldCursor, WritesBitsAndBytes)
{
    uint8_t buffer[8] = {};
    uint8_t* position = buffer;
    uint8_t bitsLeft = 8;
    writeBits(position, 4, 0x3, bitsLeft, "high", 0);
    // 0xAC44 in 20 bits is 0x0AC44: its leading zero fills the low half of the first byte, which
    // therefore stays 0x30, and the 24 bits written so far end on a boundary.
    writeBits(position, 20, 0xAC44, bitsLeft, "rate", 0);
    EXPECT_EQ(buffer[0], 0x30);
    EXPECT_EQ(buffer[1], 0xAC);
    EXPECT_EQ(buffer[2], 0x44);
    EXPECT_EQ(position, buffer + 3);
    EXPECT_EQ(bitsLeft, 8);

    uint8_t header[8] = {};
    uint8_t* out = header;
    // Big endian puts 0x52 first, the order in which the letters RIFF stand in a file; little
    // endian puts the 36 first and three zero bytes after it.
    writeBytes(out, 4, 0x52494646, 1, "magicRIFF", 1);
    writeBytes(out, 4, 36, 0, "riffSize", 0);
    const uint8_t expected[8] = {0x52, 0x49, 0x46, 0x46, 36, 0, 0, 0};
    EXPECT_EQ(memcmp(header, expected, 8), 0);
    EXPECT_EQ(out, header + 8);
}

TEST(FieldCursor, WriteThenReadRoundTrip)
{
    uint8_t buffer[16] = {};
    uint8_t* w = buffer;
    uint8_t wLeft = 8;
    const struct {
        uint8_t bits;
        uint32_t value;
    } fields[] = {{3, 5}, {13, 0x1ABC}, {1, 1}, {32, 0xDEADBEEF}, {7, 0x55}, {4, 0x9}, {20, 0xFFFFF}};
    for (const auto& f : fields) {
        writeBits(w, f.bits, f.value, wLeft, "f", 0);
    }
    const uint8_t* r = buffer;
    uint8_t rLeft = 8;
    for (const auto& f : fields) {
        // The cast prints the width as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(readBits(r, f.bits, rLeft, "f", 0), f.value) << int(f.bits);
    }
    EXPECT_EQ(r, w);
    EXPECT_EQ(rLeft, wLeft);
}

TEST(FieldCursor, UnknownGuidAdvancesSixteenBytes)
{
    uint8_t guid[16];
    // A pattern that equals no row of the table. The answer is then kAsfGuidRows, one past the
    // last row index, and the position still moves on, so a caller can continue after an unknown
    // GUID.
    memset(guid, 0xEE, sizeof(guid));
    const uint8_t* position = guid;
    EXPECT_EQ(matchGuid(position, "objectId"), kAsfGuidRows);
    EXPECT_EQ(position, guid + 16);
}

TEST(FieldCursor, PrintPrintableKeepsTextAndNewlines)
{
    // The zero byte is dropped, the newline inside the text is kept, and one more newline closes
    // the output.
    const uint8_t text[] = {0x00, 0x41, 0x42, 0x0A, 0x43};
    std::string out = captureStdout([&] { printPrintable("TIT2", text, sizeof(text)); });
    EXPECT_EQ(out, "TIT2:AB\nC\n");
}

}  // namespace
