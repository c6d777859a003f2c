/*
 * Checks ByteCursor: reads of each width in either byte order advance the position, a read that
 * does not fit leaves the position alone (tryRead gives nothing, read throws IoError), and seeks,
 * skips and takes stay inside the data.
 */
#include "ByteCursor.h"
#include "IoError.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ByteCursor, ReadsEachWidthInTheStatedByteOrder) {
    const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    ByteCursor little(bytes);
    // Each read advances: bytes 01 02 little-endian give 0x0201, then 03 04 big-endian give
    // 0x0304, then 05 to 08 little-endian give 0x08070605.
    EXPECT_EQ(little.tryRead<std::uint16_t>(ByteOrder::little), 0x0201);
    EXPECT_EQ(little.tryRead<std::uint16_t>(ByteOrder::big), 0x0304);
    EXPECT_EQ(little.tryRead<std::int32_t>(ByteOrder::little), 0x08070605);
    ByteCursor big(bytes);
    EXPECT_EQ(big.read<std::uint64_t>(ByteOrder::big), 0x0102030405060708u);

    // As an IEEE-754 double, 0xC0 then zeros is sign 1, exponent 1, mantissa 0: -2.0; FE FF FF FF
    // little-endian is 0xFFFFFFFE, -2 in two's complement.
    const std::vector<std::uint8_t> minusTwo = {0xC0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ByteCursor(minusTwo).read<double>(ByteOrder::big), -2.0);
    const std::vector<std::uint8_t> negative = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ByteCursor(negative).read<std::int32_t>(ByteOrder::little), -2);
}

TEST(ByteCursor, AReadThatDoesNotFitReadsNothing) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    ByteCursor cursor(bytes);
    cursor.seek(2);
    EXPECT_FALSE(cursor.tryRead<std::uint16_t>(ByteOrder::little));
    EXPECT_EQ(cursor.position(), 2);
    EXPECT_THROW(cursor.read<std::uint16_t>(ByteOrder::little), IoError);
    EXPECT_EQ(cursor.position(), 2);
}

TEST(ByteCursor, MovesStayInsideTheData) {
    const std::vector<std::uint8_t> bytes(10, 0);
    ByteCursor cursor(bytes);
    cursor.seek(4);
    // A negative skip leaves the position at 4; a skip past the end stops at 10 and a negative
    // seek at 0.
    cursor.skip(-3);
    EXPECT_EQ(cursor.position(), 4);
    cursor.skip(100);
    EXPECT_EQ(cursor.position(), 10);
    cursor.seek(-5);
    EXPECT_EQ(cursor.position(), 0);
    cursor.seek(6);
    // From 6, take returns only the 4 bytes left and leaves the cursor at 10, which the checks
    // below rely on.
    EXPECT_EQ(cursor.take(100).size(), 4u);
    EXPECT_TRUE(cursor.take(-1).empty());

    EXPECT_TRUE(cursor.fits(0));
    EXPECT_FALSE(cursor.fits(1));
    EXPECT_FALSE(cursor.fits(-1));
    EXPECT_TRUE(cursor.bytesAt(6, 4));
    EXPECT_FALSE(cursor.bytesAt(7, 4));
    EXPECT_FALSE(cursor.bytesAt(-1, 1));
    // An offset plus INT64_MAX must be refused rather than overflow.
    EXPECT_FALSE(cursor.bytesAt(4, INT64_MAX));
}
