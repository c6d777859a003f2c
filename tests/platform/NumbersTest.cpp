/*
 * Number parsing and conversion: signs and exponents are accepted, anything else or out of range
 * gives nothing, and conversions round halves to even and clamp to the target range.
 */
#include "Numbers.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(Numbers, ConvertWithoutLocaleRoundHalvesToEvenAndStayInRange) {
    EXPECT_EQ(parseInteger("+12"), 12);
    EXPECT_EQ(parseInteger("-3"), -3);
    EXPECT_FALSE(parseInteger(""));
    EXPECT_FALSE(parseInteger("1-2"));
    // Beyond the 32-bit range, so refused rather than wrapped.
    EXPECT_FALSE(parseInteger("99999999999"));
    EXPECT_EQ(parseReal("-1.5e2"), -150.0);
    EXPECT_EQ(parseReal(".5"), 0.5);
    EXPECT_FALSE(parseReal("1e999"));
    EXPECT_FALSE(parseReal("5e"));
    EXPECT_FALSE(parseReal("+-5"));
    // Halves go to the even neighbour: -2.5 to -2, 2.5 to 2, 3.5 to 4.
    EXPECT_EQ(roundToInt32(-2.5), -2);
    EXPECT_EQ(roundToInt32(-1e20), INT32_MIN);
    // Too large for a float: clamped to the largest finite float.
    EXPECT_EQ(toSingle(1e300), 3.4028234663852886e38f);
    EXPECT_EQ(roundToInt32(2.5), 2);
    EXPECT_EQ(roundToInt32(3.5), 4);
    EXPECT_EQ(truncateToInt32(-2.7), -2);
    EXPECT_EQ(clampToInt32(INT64_MAX), INT32_MAX);
}
