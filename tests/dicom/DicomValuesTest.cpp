/*
 * Checks parseDecimalPair on text turned into bytes by pairOf: it takes the first two numbers
 * wherever they lie, keeps a minus across a space, reads exponents, gives 1 and 2 for missing
 * numbers, and logs nothing.
 */
#include "DicomValues.h"
#include "Messages.h"

#include <gtest/gtest.h>

namespace {
DecimalPair pairOf(const std::string& text) {
    return parseDecimalPair(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
} // namespace

TEST(DicomValues, DecimalPairScansNumbersBetweenAnyOtherCharacters) {
    ScopedMessageRecorder recorder;
    struct Case {
        std::string text;
        double first;
        double second;
    };
    for (const Case& c :
         {Case{"0.661468\\0.661468", 0.661468, 0.661468}, Case{"5", 5, 2}, Case{"  7  ", 7, 2},
          Case{"- 5\\x", -5, 2}, Case{"1E2/3e1", 100, 30}, Case{"abc", 1, 2},
          Case{"3\\\\4 5", 3, 4}, Case{"", 1, 2}, Case{"12\\-", 12, 2}}) {
        const DecimalPair pair = pairOf(c.text);
        EXPECT_EQ(pair.first, c.first) << c.text;
        EXPECT_EQ(pair.second, c.second) << c.text;
    }
    EXPECT_TRUE(recorder.messages().empty());
}
