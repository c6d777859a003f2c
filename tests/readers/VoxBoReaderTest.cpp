// VoxBo CUB1 headers: the keys, the end of the header, and the refusals.
#include "VoxBoReader.h"
#include "Corpus.h"
#include "HeaderRead.h"
#include "ResearchFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

HeaderRead readVoxBoText(const std::string& text) {
    // Reads text through readWrittenHeader as a file named x.cub.
    return readWrittenHeader(readVoxBoHeader, "x.cub", text);
}

const std::filesystem::path fixtures = researchFixtures("voxbo");

} // namespace

// tests/data/research/voxbo/make_fixtures.py wrote the fixtures.
TEST(VoxBoReader, ReadsAVolumeAndFindsItsVoxels) {
    const HeaderRead r = readHeader(readVoxBoHeader, (fixtures / "cube.cub").string());
    EXPECT_TRUE(r.headerOK && r.imageOK);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.image.xDim, 16);
    EXPECT_EQ(r.image.yDim, 16);
    EXPECT_EQ(r.image.zDim, 12);
    EXPECT_EQ(r.image.xMM, 3.75);
    EXPECT_EQ(r.image.zMM, 5.0);
    // Origin packed as 8 * 10000 + 8 * 100 + 6 = 80806, so origin (8, 8, 6).
    EXPECT_EQ(r.image.originX * 10000 + r.image.originY * 100 + r.image.originZ, 80806);
    EXPECT_EQ(r.image.allocBits, 16);
    EXPECT_EQ(r.image.storedBits, 16);
    // littleEndian 1 agrees with the low-byte-first decode at the end of this test, while
    // bigEndianSource is expected to be set as well.
    EXPECT_EQ(r.image.littleEndian, 1);
    EXPECT_TRUE(r.image.bigEndianSource);
    EXPECT_FALSE(r.image.floatData);
    // ASSERT so the byte indexing below runs only with the offset confirmed.
    ASSERT_EQ(r.image.imageStart, 141);
    const std::vector<std::uint8_t> bytes = readWholeFile(fixtures / "cube.cub");
    // After the header: 16 * 16 * 12 voxels of 2 bytes gives 6144 bytes.
    EXPECT_EQ(bytes.size() - 141, 16u * 16 * 12 * 2);
    EXPECT_EQ(static_cast<std::int16_t>(bytes[141] | bytes[142] << 8), -1000)
        << "the first voxel follows the line feed";
}

TEST(VoxBoReader, RefusesAHeaderWithoutItsEnd) {
    const HeaderRead r = readHeader(readVoxBoHeader, (fixtures / "no_form_feed.cub").string());
    EXPECT_FALSE(r.headerOK);
    EXPECT_EQ(r.image.xDim, 1);
    // Without a form feed the header is refused with a message and the dimensions stay unread.
    EXPECT_EQ(r.messages, std::vector<std::string>{"Unable to find the end of the VoxBo header."});
}

TEST(VoxBoReader, KeysAndValuesAtTheirEdges) {
    struct Case {
        std::string lines; // between CUB1 and the form feed
        std::function<void(const HeaderRead&)> check;
    };
    // Builds a check that expects no messages, equal allocated and stored bits, and the given
    // float flag.
    const auto bits = [](int allocBits, bool floatData) {
        return [=](const HeaderRead& r) {
            EXPECT_TRUE(r.messages.empty());
            EXPECT_EQ(r.image.allocBits, allocBits);
            EXPECT_EQ(r.image.storedBits, allocBits);
            EXPECT_EQ(r.image.floatData, floatData);
        };
    };
    const std::vector<Case> cases{
        {"DataType: Byte\n", bits(8, false)},
        {"DataType: Integer\n", bits(16, false)},
        {"DataType:\tint16\n", bits(16, false)},
        {"DataType: Long\n", bits(32, false)},
        {"DataType: int32\n", bits(32, false)},
        {"DataType: Float\n", bits(32, true)},
        {"DataType: double\n", bits(64, true)},
        {"DataType: complex\n",
         [](const HeaderRead& r) {
             // An unknown type is reported upper-cased, and the header is still accepted with
             // allocBits at 16.
             EXPECT_EQ(r.messages, std::vector<std::string>{"Unknown VoxBo data format: COMPLEX"});
             EXPECT_EQ(r.image.allocBits, 16);
             EXPECT_TRUE(r.headerOK && r.imageOK);
         }},
        {"VoxDims(XYZ):\t64\t64\t20\n",
         [](const HeaderRead& r) {
             // Tabs separate values too: 64 * 10000 + 64 * 100 + 20 = 646420.
             EXPECT_EQ(r.image.xDim * 10000 + r.image.yDim * 100 + r.image.zDim, 646420);
         }},
        {"VoxSizes(XYZ): 3.75 3.75 abc\n",
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.xMM, 3.75);
             EXPECT_EQ(r.image.yMM, 3.75);
             EXPECT_EQ(r.image.zMM, 1.0);
             // The failing value is reported upper-cased, and the two values before it are kept.
             EXPECT_EQ(r.messages, std::vector<std::string>{
                                       "Unable to convert the string ABC to a real number"});
         }},
        {"VoxSizes(XYZ): x2 4 5\n",
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.yMM, 1.0) << "the values after a bad one stay 1";
             EXPECT_EQ(r.image.zMM, 1.0);
         }},
        {"VoxDims(XYZ): 7.5 \n",
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.xDim, 8) << "halves round to even";
             // With only one size given, yDim stays 1, and the trailing space draws no message.
             EXPECT_EQ(r.image.yDim, 1);
             EXPECT_TRUE(r.messages.empty());
         }},
        {"Origin(XYZ): -1.5e1 2 3\n", [](const HeaderRead& r) { EXPECT_EQ(r.image.originX, -15); }},
        {"DataType: Byte\n",
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.littleEndian, 0) << "no ByteOrder: big-endian";
         }},
        {"ByteOrder: msbfirst\n", [](const HeaderRead& r) { EXPECT_EQ(r.image.littleEndian, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Each case sits between the VB98 and CUB1 lines and a form feed, line feed and eight zero
        // voxel bytes.
        const HeaderRead r =
            readVoxBoText("VB98\nCUB1\n" + c.lines + "\f\n" + std::string(8, '\0'));
        // Only headerOK is common to all cases; a case's check may test more.
        EXPECT_TRUE(r.headerOK);
        c.check(r);
    }
}

TEST(VoxBoReader, OnlyTheHeaderBeforeTheFormFeedIsRead) {
    std::string text = "VB98\nCUB1\nVoxDims(XYZ): 4 4 4\n";
    // Padding with spaces to 412 bytes puts the form feed at 412 and its line feed at 413, so the
    // image starts at 414.
    text.resize(412, ' ');
    // If this line after the form feed were read, it would set every dimension to 9.
    text += "\f\nVoxDims(XYZ): 9 9 9\n";
    const HeaderRead r = readVoxBoText(text);
    EXPECT_TRUE(r.headerOK);
    EXPECT_EQ(r.image.imageStart, 414);
    EXPECT_EQ(r.image.xDim, 4) << "the voxels are not read as lines";
}

TEST(VoxBoReader, RefusesOtherFiles) {
    // A second line other than CUB1 is refused with a message naming it, and nothing else is read.
    HeaderRead r = readVoxBoText("VB98\nTES1\nVoxDims(XYZ): 4 4 4\n\f\n");
    EXPECT_FALSE(r.headerOK);
    EXPECT_EQ(r.messages,
              std::vector<std::string>{
                  "This software can not read this kind of VoxBo image. (Type:\"TES1\")"});
    EXPECT_EQ(r.image.xDim, 1);

    r = readVoxBoText("VB98\nVB98\n\f\n");
    EXPECT_FALSE(r.headerOK) << "a second VB98 line does not restart the header";
    EXPECT_EQ(r.messages,
              std::vector<std::string>{
                  "This software can not read this kind of VoxBo image. (Type:\"VB98\")"});

    // With CUB1 first, the file is refused silently: no message, and imageOK stays true.
    r = readVoxBoText("CUB1\nVB98\n\f\n");
    EXPECT_FALSE(r.headerOK);
    EXPECT_TRUE(r.imageOK);
    EXPECT_TRUE(r.messages.empty());

    // An empty file is refused without a message.
    r = readVoxBoText("");
    EXPECT_FALSE(r.headerOK);
    EXPECT_TRUE(r.messages.empty());
}
