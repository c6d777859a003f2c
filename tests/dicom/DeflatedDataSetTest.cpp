// Deflated explicit little endian: the data set after the meta header is inflated once, as far
// as the parse needs it and within the memory budget, and every position the parse records
// refers to the inflated bytes.
#include "DeflatedDataSet.h"
#include "Deflate.h"
#include "MemoryBudget.h"
#include "ParseResult.h"

#include <gtest/gtest.h>

namespace {

const std::string deflatedSyntax = "1.2.840.10008.1.2.1.99";

// A raw deflate stream (RFC 1951), or with the zlib wrapper some writers add (RFC 1950).
std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& bytes, bool zlibWrapper) {
    return deflated(bytes, zlibWrapper ? MAX_WBITS : -MAX_WBITS);
}

// A 2 × 2 16-bit image with its patient name, as a data set without preamble or meta header.
std::vector<std::uint8_t> dataSet() {
    DicomBuilder builder;
    builder.text(0x0010, 0x0010, "PN", "Deflated^Patient");
    builder.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2).uint16(0x0028, 0x0100, 16);
    pixels16(builder, {1, 2, 3, 40000});
    return builder.bytes();
}

// A 2 × 2 16-bit image whose pixel data claims pixelBytes (zeros, which deflate a thousandfold),
// then a private element of trailingBytes zeros.
std::vector<std::uint8_t> claimingDataSet(std::uint32_t pixelBytes, std::uint32_t trailingBytes) {
    DicomBuilder builder;
    builder.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2).uint16(0x0028, 0x0100, 16);
    builder.header(0x7FE0, 0x0010, "OW", pixelBytes).fill(pixelBytes, 0);
    builder.header(0x7FE1, 0x1001, "OB", trailingBytes).fill(trailingBytes, 0);
    return builder.bytes();
}

std::vector<std::uint8_t> deflatedFile(const std::vector<std::uint8_t>& stream) {
    DicomBuilder meta;
    meta.preamble().transferSyntax(deflatedSyntax);
    std::vector<std::uint8_t> file = meta.bytes();
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

} // namespace

TEST(DeflatedDataSet, ParsesAsTheInflatedFileWithItsPositions) {
    for (const bool zlibWrapper : {false, true}) {
        const ParseResult result = parseBytes(deflatedFile(deflate(dataSet(), zlibWrapper)));
        ASSERT_TRUE(result.imageOK) << zlibWrapper;
        EXPECT_TRUE(result.messages.empty());
        const DICOMdata& d = result.data;
        EXPECT_EQ(d.patientName, "Deflated Patient"); // the text filter makes ^ a space
        EXPECT_EQ(d.xDim, 2);
        ASSERT_TRUE(d.inflatedFile);
        const std::vector<std::uint8_t>& bytes = *d.inflatedFile;
        ASSERT_EQ(d.imageStart + 8, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(bytes[static_cast<std::size_t>(d.imageStart) + 6], 40000 & 0xFF);
        EXPECT_EQ(bytes[static_cast<std::size_t>(d.imageStart) + 7], 40000 >> 8);
    }
}

TEST(DeflatedDataSet, IsBoundedAndReadsWhatACutStreamHolds) {
    const std::vector<std::uint8_t> stream = deflate(dataSet(), false);
    const std::vector<std::uint8_t> file = deflatedFile(stream);
    const std::int64_t start = static_cast<std::int64_t>(file.size() - stream.size());
    const auto whole = inflateDataSet(file, start, 1 << 20);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(inflateDataSet(file, start, static_cast<std::int64_t>(whole->size()) - 1))
        << "one byte over the limit is refused";

    std::vector<std::uint8_t> cut(file.begin(), file.end() - 8);
    const auto partial = inflateDataSet(cut, start, 1 << 20);
    ASSERT_TRUE(partial);
    EXPECT_LT(partial->size(), whole->size());
    EXPECT_TRUE(std::equal(partial->begin(), partial->end(), whole->begin()));

    std::vector<std::uint8_t> damaged = file;
    damaged[static_cast<std::size_t>(start)] = 0xFF; // an invalid block type
    const auto nothing = inflateDataSet(damaged, start, 1 << 20);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->size(), static_cast<std::size_t>(start));
}

// A data set inflating over many pieces is whole and in order, holds no more memory than its
// size (the budget bounds what is allocated, not what is used), and the limit stays exact.
TEST(DeflatedDataSet, ALargeDataSetIsJoinedExactlyAndHoldsOnlyItsSize) {
    DicomBuilder builder;
    builder.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2);
    constexpr std::int64_t valueSize = 5 << 20;
    builder.header(0x0009, 0x1001, "OB", valueSize);
    std::vector<std::uint8_t> value(valueSize);
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 12));
    std::vector<std::uint8_t> set = builder.bytes();
    set.insert(set.end(), value.begin(), value.end());
    const std::vector<std::uint8_t> stream = deflate(set, false);
    const std::vector<std::uint8_t> file = deflatedFile(stream);
    const std::int64_t start = static_cast<std::int64_t>(file.size() - stream.size());
    const auto exactSize = start + static_cast<std::int64_t>(set.size());

    const auto whole = inflateDataSet(file, start, exactSize + (8 << 20));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), static_cast<std::size_t>(exactSize));
    EXPECT_EQ(whole->capacity(), whole->size());
    EXPECT_TRUE(std::equal(whole->begin(), whole->begin() + start, file.begin()));
    EXPECT_TRUE(std::equal(whole->begin() + start, whole->end(), set.begin()));
    EXPECT_TRUE(inflateDataSet(file, start, exactSize));
    EXPECT_FALSE(inflateDataSet(file, start, exactSize - 1));
}

// A stream that inflates far beyond what the header describes (a bomb) costs no more than the
// header: a value claiming more than the limit is refused before any of it is inflated, and the
// pixels are inflated as far as they go and no further.
TEST(DeflatedDataSet, IsInflatedAsFarAsThePixelsAndNoFurther) {
    const std::vector<std::uint8_t> file =
        deflatedFile(deflate(claimingDataSet(8, 4 << 20), false));
    setMemoryBudget(1 << 20);
    const ParseResult result = parseBytes(file);
    setMemoryBudget(0);
    ASSERT_TRUE(result.imageOK);
    EXPECT_TRUE(result.messages.empty());
    ASSERT_TRUE(result.data.inflatedFile);
    EXPECT_GE(result.data.inflatedFile->size(), result.data.imageStart + 8u);
    EXPECT_LT(result.data.inflatedFile->size(), 1u << 18) << "4 MiB follow the pixels";

    const std::vector<std::uint8_t> stream = deflate(claimingDataSet(4 << 20, 0), false);
    const std::vector<std::uint8_t> bomb = deflatedFile(stream);
    const auto start = static_cast<std::int64_t>(bomb.size() - stream.size());
    InflatingDataSet set(bomb, start, 1 << 20);
    EXPECT_FALSE(set.reach(start + (4 << 20)));
    EXPECT_EQ(set.bytes().size(), static_cast<std::size_t>(start)) << "nothing inflated";
    EXPECT_TRUE(set.reach(start + 100));
    EXPECT_GT(set.bytes().size(), static_cast<std::size_t>(start + 100));
    EXPECT_TRUE(set.reach(1 << 20));
    EXPECT_EQ(set.bytes().size(), 1u << 20) << "the limit holds";

    setMemoryBudget(1 << 20);
    const ParseResult refused = parseBytes(bomb);
    setMemoryBudget(0);
    EXPECT_FALSE(refused.imageOK);
    EXPECT_EQ(refused.messages,
              std::vector<std::string>{"This deflated file is too large to read."});
}

// Reading headers alone (a folder's index) inflates no pixel data, and weighs its claim against
// the limit given.
TEST(DeflatedDataSet, AHeaderIsReadWithoutItsPixels) {
    const std::vector<std::uint8_t> file =
        deflatedFile(deflate(claimingDataSet(4 << 20, 0), false));
    for (const std::int64_t limit : {std::int64_t{8} << 20, std::int64_t{2} << 20}) {
        DICOMdata data;
        resetDICOMdata(data);
        FrameTable frames;
        PaletteTables palettes;
        bool imageOK = false, headerOK = false;
        const ScopedMessageRecorder messages;
        const bool whole = parseDICOMhead(file, imageOK, headerOK, data, frames, palettes, limit);
        EXPECT_EQ(imageOK, limit > (4 << 20)) << limit;
        if (!imageOK) continue;
        EXPECT_TRUE(whole);
        EXPECT_EQ(data.imageBytes, 4 << 20);
        ASSERT_TRUE(data.inflatedFile);
        EXPECT_LT(data.inflatedFile->size(), 1u << 18);
    }
}

TEST(DeflatedDataSet, ADataSetBeyondTheBudgetIsRefusedWithAMessage) {
    DicomBuilder builder;
    builder.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2);
    builder.header(0x0009, 0x1001, "OB", 4 << 20).fill(4 << 20, 0); // 4 MiB of zeros
    setMemoryBudget(1 << 20);
    const ParseResult result = parseBytes(deflatedFile(deflate(builder.bytes(), false)));
    setMemoryBudget(0);
    EXPECT_FALSE(result.imageOK);
    EXPECT_EQ(result.messages,
              std::vector<std::string>{"This deflated file is too large to read."});
}
