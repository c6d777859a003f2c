// Sun VFF headers: the keys, where the header ends, and what is not a VFF header.
#include "VffReader.h"
#include "Corpus.h"
#include "HeaderRead.h"
#include "ResearchFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

// The record starts little-endian: a reader that leaves the byte order alone is caught.
HeaderRead readVff(const std::string& fileName) {
    HeaderRead start;
    start.fileName = fileName;
    start.image.littleEndian = 1;
    return readHeader(readVffHeader, start);
}

// The file is read before the TemporaryFolder goes out of scope, so it still exists while readVff
// runs.
HeaderRead readVffText(const std::string& text) {
    TemporaryFolder folder;
    return readVff(folder.write("x.vff", bytesOf(text)));
}

} // namespace

// tests/data/research/vff/make_fixtures.py wrote the fixture.
TEST(VffReader, ReadsAVolumeAndFindsItsVoxels) {
    const auto name = researchFixtures("vff") / "volume.vff";
    const HeaderRead r = readVff(name.string());
    EXPECT_TRUE(r.headerOK && r.imageOK);
    EXPECT_TRUE(r.messages.empty());
    // The dimensions are packed into one number: 6 * 100 + 5 * 10 + 4 = 654 means xDim 6, yDim 5
    // and zDim 4.
    EXPECT_EQ(r.image.xDim * 100 + r.image.yDim * 10 + r.image.zDim, 654);
    EXPECT_EQ(r.image.xMM, 1.0);
    EXPECT_EQ(r.image.zMM, 1.5);
    EXPECT_EQ(r.image.allocBits, 16);
    EXPECT_EQ(r.image.storedBits, 16);
    // readVff starts with littleEndian 1, so 0 shows the reader switched the record to big-endian.
    EXPECT_EQ(r.image.littleEndian, 0);
    // ASSERT rather than EXPECT, so the byte indexing below runs only with the offset confirmed.
    ASSERT_EQ(r.image.imageStart, 127);
    const std::vector<std::uint8_t> bytes = readWholeFile(name);
    // Everything after the header is voxel data: 6 * 5 * 4 voxels of 2 bytes gives 240 bytes.
    EXPECT_EQ(bytes.size() - 127, 6u * 5 * 4 * 2);
    // The first voxel is decoded high byte first, matching the big-endian order reported above.
    EXPECT_EQ(static_cast<std::int16_t>(bytes[127] << 8 | bytes[128]), -3000);
}

TEST(VffReader, TheExampleHeaderWithItsFormFeedAt120) {
    std::string text = "ncaa\ntype=raster;\nformat=slice;\nbits=16;\nbands=1;\nsize=256 256 124;\n"
                       "aspect=1.0 1.0 1.5;\n";
    // Padding with line feeds to 120 bytes puts the form feed at offset 120 and its line feed at
    // 121, so the voxels start at 122.
    text.resize(120, '\n');
    const HeaderRead r = readVffText(text + "\f\n" + std::string(16, '\0'));
    EXPECT_TRUE(r.headerOK && r.imageOK);
    EXPECT_EQ(r.image.xDim, 256);
    EXPECT_EQ(r.image.yDim, 256);
    EXPECT_EQ(r.image.zDim, 124);
    EXPECT_EQ(r.image.zMM, 1.5);
    EXPECT_EQ(r.image.allocBits, 16);
    EXPECT_EQ(r.image.littleEndian, 0);
    EXPECT_EQ(r.image.imageStart, 122);
}

TEST(VffReader, ValuesAtTheirEdges) {
    struct Case {
        std::string lines; // after ncaa
        std::function<void(const HeaderRead&)> check;
    };
    const std::vector<Case> cases{
        {"bits=;\n", [](const HeaderRead& r) { EXPECT_EQ(r.image.allocBits, 8); }},
        {"bands=1;\n", [](const HeaderRead& r) { EXPECT_EQ(r.image.allocBits, 16); }},
        {"bits=8bit;\n", [](const HeaderRead& r) { EXPECT_EQ(r.image.storedBits, 8); }},
        {"size=64 32;\n",
         [](const HeaderRead& r) {
             // 64 * 10000 + 32 * 100 + 1: with only two sizes given, zDim stays 1.
             EXPECT_EQ(r.image.xDim * 10000 + r.image.yDim * 100 + r.image.zDim, 643201);
         }},
        {"size=x 32 16;\n",
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.xDim, 1) << "an empty value keeps its preset, the next ones count";
             EXPECT_EQ(r.image.zDim, 16);
         }},
        {"aspect=2 1.2.3 4;\n",
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.xMM, 2.0);
             EXPECT_EQ(r.image.yMM, 1.0);
             // The aspect value 2 is taken, and 1.2.3 fails and stops the line, so yMM and zMM
             // keep 1.
             EXPECT_EQ(r.image.zMM, 1.0) << "a bad value ends the reading";
             EXPECT_EQ(r.messages,
                       std::vector<std::string>{"Unable to convert the string 1.2.3 to a number"});
         }},
        {"size = 10  20 30 ;\r\n",
         [](const HeaderRead& r) {
             // Spaces around '=', doubled spaces and a CR LF ending are all accepted: 10, 20 and
             // 30 give 102030.
             EXPECT_EQ(r.image.xDim * 10000 + r.image.yDim * 100 + r.image.zDim, 102030);
         }},
        {"size=2.5 3.5 1;\n",
         [](const HeaderRead& r) { EXPECT_EQ(r.image.xDim * 10 + r.image.yDim, 24); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Every case is framed the same way: the ncaa line, its key lines, form feed, line feed
        // and two voxel bytes.
        const HeaderRead r = readVffText("ncaa\n" + c.lines + "\f\n\x01\x02");
        EXPECT_TRUE(r.headerOK && r.imageOK);
        c.check(r);
    }
}

TEST(VffReader, LeavesWhatIsNoVffHeader) {
    struct Case {
        std::string text;
        std::string why;
    };
    std::string longHeader = "ncaa\nsize=4 4 4;\n";
    // Padding to 2046 bytes puts the form feed at offset 2046 and its line feed at 2047.
    longHeader.resize(2046, '\n');
    for (const Case& c : {
             Case{"ncaa\nsize=4 4 4;\n", "no form feed"},
             Case{"ncaa\n\f\nrest", "a form feed before offset 10"},
             Case{"ncaa\nsize=4 4 4;\n\f\n", "no byte after the line feed"},
             Case{longHeader + "\f\n" + std::string(64, '\0'), "the form feed beyond 2047 bytes"},
             Case{"ncab\nsize=4 4 4;\n\f\nrest", "no ncaa"},
             Case{"\nncaa\nsize=4 4 4;\n\f\nrest", "ncaa not on the first line"},
         }) {
        SCOPED_TRACE(c.why);
        const HeaderRead r = readVffText(c.text);
        // A refused header still leaves imageOK true and reports nothing.
        EXPECT_FALSE(r.headerOK);
        EXPECT_TRUE(r.imageOK);
        EXPECT_EQ(r.image.xDim, 1);
        // Even when the header is refused, the littleEndian preset of 1 comes back as 0, while
        // xDim stays 1.
        EXPECT_EQ(r.image.littleEndian, 0);
        EXPECT_TRUE(r.messages.empty());
    }
}
