// The bounded field reader: the same values as the cursor, and no read past
// the end of its range.
#include <gtest/gtest.h>

#include <cstring>

#include "access/AsfGuids.h"
#include "access/FieldCursor.h"
#include "access/FieldReader.h"

namespace {

// The first four fields use 16 bits, which leaves eight of the ten bytes, 64 bits. From there be
// and le take 2 and 4 bytes, skip passes over 0x9A, and the last read ends exactly at the end of
// the range, which does not count as an overrun.
TEST(FieldReader, ReadsWhatTheCursorReads)
{
    const uint8_t bytes[] = {0xFF, 0xF1, 0x50, 0x80, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    FieldReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.bits(12, "syncWord", kHexField), 0xFFFu);
    EXPECT_EQ(r.bits(1, "id"), 0u);
    EXPECT_EQ(r.bits(2, "layer"), 0u);
    EXPECT_EQ(r.bits(1, "protectionAbsent"), 1u);
    EXPECT_EQ(r.bitsLeftInRange(), 64u);
    EXPECT_EQ(r.be(2, "be16"), 0x5080u);
    EXPECT_EQ(r.le(4, "le32"), 0x78563412u);
    EXPECT_EQ(r.left(), 2u);
    r.skip(1);
    EXPECT_EQ(r.be(1, "last"), 0xBCu);
    EXPECT_EQ(r.left(), 0u);
    EXPECT_FALSE(r.overrun());
}

TEST(FieldReader, AReadPastTheEndReadsNothing)
{
    const uint8_t bytes[] = {0xAB, 0xCD, 0xEF};
    struct Case {
        const char* name;
        uint32_t (*read)(FieldReader&);
    };
    // Each read asks for more than the three bytes (24 bits) there are. The lambdas capture
    // nothing, so they convert to the plain function pointer in Case.
    const Case cases[] = {
        {"4 bytes big-endian", [](FieldReader& r) { return r.be(4, "f"); }},
        {"4 bytes little-endian", [](FieldReader& r) { return r.le(4, "f"); }},
        {"25 bits", [](FieldReader& r) { return r.bits(25, "f"); }},
        {"a GUID", [](FieldReader& r) { return static_cast<uint32_t>(r.guid("f") == kAsfGuidRows ? 0 : 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldReader r(bytes, sizeof bytes);
        EXPECT_EQ(c.read(r), 0u);
        EXPECT_TRUE(r.overrun());
        EXPECT_EQ(r.here(), bytes) << "nothing consumed";
        // A refused read leaves the reader usable: a shorter one from the same place succeeds.
        EXPECT_EQ(r.be(3, "all"), 0xABCDEFu) << "what fits still reads";
    }

    FieldReader r(bytes, sizeof bytes);
    // Leaves four bits. Asking hasBits for five answers false without marking an overrun; only the
    // read of one bit past the end does that.
    EXPECT_EQ(r.bits(20, "f"), 0xABCDEu);
    EXPECT_TRUE(r.hasBits(4));
    EXPECT_FALSE(r.hasBits(5));
    EXPECT_EQ(r.bits(4, "f"), 0xFu);
    EXPECT_FALSE(r.overrun());
    EXPECT_EQ(r.bits(1, "f"), 0u);
    EXPECT_TRUE(r.overrun());

    // Filled with ones so that even a partial copy would show: the first byte would become 0xAB.
    uint8_t out[4] = {1, 1, 1, 1};
    FieldReader copier(bytes, sizeof bytes);
    copier.copy(out, 4);
    EXPECT_TRUE(copier.overrun());
    EXPECT_EQ(out[0], 1u);
    // A skip too long for the range moves nothing, so all three bytes remain.
    copier.skip(4);
    EXPECT_EQ(copier.left(), 3u);
}

TEST(FieldReader, GuidRowsAndTypeCodes)
{
    uint8_t bytes[17];
    // The sixteen bytes from column 1 of row 7 serve as the GUID, so guid must answer with the row
    // index 7. The extra byte 0x42 behind them shows that exactly sixteen were consumed.
    memcpy(bytes, &kAsfGuidTable[7][1], 16);
    bytes[16] = 0x42;
    FieldReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.guid("objectId"), 7u);
    EXPECT_EQ(r.be(1, "next"), 0x42u);

    // Checked while compiling, so a change of the packing order stops the build.
    static_assert(fourcc("moov") == 0x6D6F6F76u, "four characters, the first most significant");
    static_assert(fourcc("TAL") == 0x54414C00u, "three characters in the high bytes");
}

}  // namespace
