// AFNI .HEAD headers: the attributes used, the data file beside the header, and a real dataset.
#include "AfniReader.h"
#include "Corpus.h"
#include "HeaderRead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

HeaderRead readAfni(std::string fileName) {
    return readHeader(readAfniHeader, std::move(fileName));
}

// One attribute as AFNI writes it: type, name and count lines, the values, a blank line.
std::string attribute(const std::string& type, const std::string& name, const std::string& values,
                      int count = 3) {
    // For example attribute("float", "DELTA", " 2 2 2") gives "\ntype = float-attribute\nname =
    // DELTA\ncount = 3\n 2 2 2\n"; count defaults to 3 whatever the values.
    return "\ntype = " + type + "-attribute\nname = " + name +
           "\ncount = " + std::to_string(count) + "\n" + values + "\n";
}

// Three dimensions then two zeros; the DELTA sizes are negative, and the tests expect their
// magnitude.
const std::string dimensions = attribute("integer", "DATASET_DIMENSIONS", " 64 64 20 0 0");
const std::string delta = attribute("float", "DELTA", "   -3.75   -3.75       5");

} // namespace

TEST(AfniReader, ReadsTheAttributesAndNamesTheBrik) {
    TemporaryFolder folder;
    const HeaderRead r = readAfni(folder.write(
        "run1+orig.HEAD", bytesOf(attribute("string", "DATASET_NAME", "'none~") + dimensions +
                                  attribute("integer", "DATASET_RANK", " 3 7 0 0 0\n 0 0 0") +
                                  delta + attribute("integer", "BRICK_TYPES", " 1 1 1 1 1 1 1") +
                                  attribute("string", "BYTEORDER_STRING", "'LSB_FIRST~"))));
    // The string, rank and type attributes with their tilde-ended strings and multi-line values
    // must give no message.
    EXPECT_TRUE(r.headerOK && r.imageOK);
    EXPECT_TRUE(r.messages.empty()) << r.messages.front();
    EXPECT_EQ(r.image.xDim, 64);
    EXPECT_EQ(r.image.yDim, 64);
    EXPECT_EQ(r.image.zDim, 20);
    EXPECT_EQ(r.image.tDim, 7);
    // The second DATASET_RANK value, 7, is the sub-brick count; with seven type-1 bricks they
    // become seven volumes.
    EXPECT_EQ(r.image.volumeCount, 7) << "seven sub-bricks of one type";
    EXPECT_EQ(r.image.xMM, 3.75);
    EXPECT_EQ(r.image.yMM, 3.75);
    EXPECT_EQ(r.image.zMM, 5.0) << "a value at the end of its line ends there";
    // Type 1 bricks are 16 bits.
    EXPECT_EQ(r.image.allocBits, 16);
    EXPECT_EQ(r.image.storedBits, 16);
    EXPECT_EQ(r.image.maxIntensity, 0) << "AFNI shorts are signed: not shifted";
    EXPECT_TRUE(r.image.sliceRescales.empty());
    EXPECT_EQ(r.image.littleEndian, 1);
    EXPECT_EQ(r.image.imageStart, 0);
    // Origin packed as X*10000 + Y*100 + Z: 323210 is 32, 32, 10, the middles (64-1)/2 = 31.5 and
    // (20-1)/2 = 9.5 rounded to the even 32 and 10.
    EXPECT_EQ(r.image.originX * 10000 + r.image.originY * 100 + r.image.originZ, 323210)
        << "no origin: the middle voxel, halves to even";
    // No data file exists here; the expected name ends in lower-case .brik.
    EXPECT_EQ(r.fileName, (folder.path() / "run1+orig.brik").string());
}

// A factor per sub-brick, 0 meaning none; the count line says how many follow.
TEST(AfniReader, SubBrickFactorsAreTheRescaleOfTheirSlices) {
    TemporaryFolder folder;
    // Every case rewrites the same file name in the one folder.
    const auto readAfniText = [&](const std::string& text) {
        return readAfni(folder.write("f+orig.HEAD", bytesOf(text)));
    };
    // Factors 0, 0.5 and 2 for three sub-bricks of 20 slices each: slice 20 is the first of the
    // second sub-brick, slice 41 lies in the third.
    const HeaderRead r = readAfniText(dimensions + attribute("integer", "BRICK_TYPES", " 1 1 1") +
                                      attribute("float", "BRICK_FLOAT_FACS", " 0 0.5\n 2", 3));
    ASSERT_EQ(r.image.sliceRescales.size(), 3u);
    EXPECT_EQ(r.image.slicesPerRescale, 20);
    // A factor of 0 reads as slope 1.
    EXPECT_EQ(fileRescaleOfSlice(r.image, 20, {}).slope, 1.0);
    EXPECT_EQ(fileRescaleOfSlice(r.image, 21, {}).slope, 0.5);
    EXPECT_EQ(fileRescaleOfSlice(r.image, 41, {}).slope, 2.0);
    EXPECT_EQ(fileRescaleOfSlice(r.image, 99, {}).slope, 2.0) << "later slices: the last factor";
    // Per-slice factors leave the file-wide slope at 1.
    EXPECT_EQ(r.image.slope, 1.0f);
    const HeaderRead none =
        readAfniText(dimensions + attribute("float", "BRICK_FLOAT_FACS", " 0 0", 2));
    EXPECT_TRUE(none.image.sliceRescales.empty());
}

// Sub-bricks of different types are not volumes of one image: the first alone is shown.
TEST(AfniReader, SubBricksOfOneTypeAreVolumes) {
    // A rank count of 8 with the sub-brick count 3, the second value.
    const std::string rank = attribute("integer", "DATASET_RANK", " 3 3 0 0 0 0 0 0", 8);
    struct Case {
        std::string types;
        std::int32_t volumes;
        std::int32_t bits;
    };
    // All type 3 gives three 32-bit volumes; mixed types give one volume with the first type's
    // size, 16 bits for 1 and 8 bits for 0.
    for (const Case& c : {Case{" 3 3 3", 3, 32}, Case{" 1 3 1", 1, 16}, Case{" 0 0\n 1", 1, 8}}) {
        SCOPED_TRACE(c.types);
        TemporaryFolder folder;
        const HeaderRead r = readAfni(folder.write(
            "t+orig.HEAD",
            bytesOf(dimensions + rank + attribute("integer", "BRICK_TYPES", c.types) + delta)));
        EXPECT_TRUE(r.messages.empty()) << r.messages.front();
        EXPECT_EQ(r.image.volumeCount, c.volumes);
        EXPECT_EQ(r.image.tDim, 3);
        EXPECT_EQ(r.image.allocBits, c.bits);
        // DELTA follows BRICK_TYPES here, so the type values must stop at its type line.
        EXPECT_EQ(r.image.zMM, 5.0) << "the values end at the next attribute";
    }
}

TEST(AfniReader, AttributesAtTheirEdges) {
    struct Case {
        std::string text;
        std::function<void(const HeaderRead&)> check;
    };
    const std::vector<Case> cases{
        {dimensions + delta,
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.littleEndian, 0) << "no byte order: big-endian";
             EXPECT_TRUE(r.messages.empty());
         }},
        {dimensions + attribute("float", "ORIGIN", " -90 -126\n -72") +
             attribute("float", "DELTA", " 2 2 2"),
         [](const HeaderRead& r) {
             // 456336 is 45, 63, 36: the origin -90, -126, -72 over 2 mm voxels, with the values
             // spread over two lines.
             EXPECT_EQ(r.image.originX * 10000 + r.image.originY * 100 + r.image.originZ, 456336)
                 << "values run on over lines";
         }},
        {attribute("float", "ORIGIN", " 10 10 10") + attribute("float", "DELTA", " 0 2 2") +
             dimensions,
         [](const HeaderRead& r) {
             // ORIGIN and DELTA before DATASET_DIMENSIONS: order does not matter; 10 over 2 mm
             // gives 5 for y.
             EXPECT_EQ(r.image.originX, 0) << "a zero voxel size leaves the origin voxel at 0";
             EXPECT_EQ(r.image.originY, 5);
         }},
        {dimensions + attribute("integer", "BRICK_TYPES", " 3 3"),
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.allocBits, 32);
             EXPECT_EQ(r.image.storedBits, 32);
             // Type 3 is 32-bit float data.
             EXPECT_TRUE(r.image.floatData);
         }},
        {dimensions + attribute("integer", "BRICK_TYPES", " 0"),
         [](const HeaderRead& r) { EXPECT_EQ(r.image.allocBits, 8); }},
        {dimensions + attribute("integer", "BRICK_TYPES", " 5 5") +
             attribute("string", "BYTEORDER_STRING", "'LSB_FIRST~"),
         [](const HeaderRead& r) {
             // An unsupported type is reported but the header still counts as read;
             // BYTEORDER_STRING after it is never reached, so the default big-endian stays.
             EXPECT_EQ(r.messages, std::vector<std::string>{"Unsupported AFNI BRICK_TYPES: 5"});
             EXPECT_TRUE(r.headerOK);
             EXPECT_EQ(r.image.littleEndian, 0) << "the scan stopped at the storage type";
         }},
        {dimensions + attribute("float", "DELTA", " 1.2.3 x 4 6"),
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.xMM, 1.0);
             EXPECT_EQ(r.image.yMM, 4.0) << "the x is passed over";
             EXPECT_EQ(r.image.zMM, 6.0);
             // A number that cannot be converted gives one message and does not stop the values
             // after it.
             EXPECT_EQ(r.messages,
                       std::vector<std::string>{"Unable to convert the string 1.2.3 to a number"});
         }},
        {dimensions + attribute("string", "BYTEORDER_STRING", "'MSB_FIRST~"),
         [](const HeaderRead& r) { EXPECT_EQ(r.image.littleEndian, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TemporaryFolder folder;
        const HeaderRead r = readAfni(folder.write("x+tlrc.HEAD", bytesOf(c.text)));
        // Every case still reads as a header.
        EXPECT_TRUE(r.headerOK);
        c.check(r);
    }
}

TEST(AfniReader, CrLfLineEndsReadLikeLineFeeds) {
    std::string text;
    // Turns every line feed of a valid header into CR LF.
    for (const char character :
         dimensions + delta + attribute("string", "BYTEORDER_STRING", "'LSB_FIRST~"))
        text += character == '\n' ? std::string("\r\n") : std::string(1, character);
    TemporaryFolder folder;
    const HeaderRead r = readAfni(folder.write("x+orig.HEAD", bytesOf(text)));
    EXPECT_TRUE(r.headerOK);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.image.xDim, 64) << "the count line is skipped, not read as a value";
    EXPECT_EQ(r.image.zDim, 20);
    EXPECT_EQ(r.image.zMM, 5.0);
    EXPECT_EQ(r.image.littleEndian, 1);
}

TEST(AfniReader, LeavesOtherFilesAlone) {
    TemporaryFolder folder;
    // A name not ending in .HEAD is not read: headerOK false, the image keeps its defaults and the
    // file name is unchanged.
    const std::string notHead = folder.write("x+orig.txt", bytesOf(dimensions));
    HeaderRead r = readAfni(notHead);
    EXPECT_FALSE(r.headerOK);
    EXPECT_TRUE(r.imageOK);
    EXPECT_EQ(r.image.xDim, 1) << "only a .HEAD file is read";
    EXPECT_EQ(r.fileName, notHead);

    // Read because of the lower-case .head, yet without DATASET_DIMENSIONS it is not a valid
    // header.
    const std::string noDimensions = folder.write("y+orig.head", bytesOf(delta));
    r = readAfni(noDimensions);
    EXPECT_FALSE(r.headerOK);
    EXPECT_EQ(r.image.xMM, 3.75) << "a lower-case .head is read too";
    EXPECT_EQ(r.fileName, noDimensions);

    // Declares two rank values but the file ends after one: tDim keeps its default 1, and the
    // missing value gives a message with an empty string.
    r = readAfni(
        folder.write("z+orig.HEAD", bytesOf(dimensions + "\ntype = integer-attribute\nname = "
                                                         "DATASET_RANK\ncount = 2\n 3")));
    EXPECT_TRUE(r.headerOK) << "a header cut short ends the values without harm";
    EXPECT_EQ(r.image.tDim, 1);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Unable to convert the string  to a number"});
}

// Expectations from nibabel: tests/data/research/afni/make_expectations.py, whose output is
// tests/data/research/afni/expectations.txt.
TEST(CorpusAfni, ReadsTheRealDatasetAsNibabelDoes) {
    DIB_REQUIRE_CORPUS();
    // example4d+orig.HEAD from the corpus's research folder.
    const HeaderRead r = readAfni((*corpusFolder() / "research" / "example4d+orig.HEAD").string());
    EXPECT_TRUE(r.headerOK && r.imageOK);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.image.xDim, 33);
    EXPECT_EQ(r.image.yDim, 41);
    EXPECT_EQ(r.image.zDim, 25);
    EXPECT_EQ(r.image.tDim, 3);
    EXPECT_EQ(r.image.volumeCount, 3);
    EXPECT_EQ(r.image.xMM, 3.0);
    EXPECT_EQ(r.image.yMM, 3.0);
    EXPECT_EQ(r.image.zMM, 3.0);
    EXPECT_EQ(r.image.allocBits, 16);
    EXPECT_EQ(r.image.littleEndian, 1);
    EXPECT_EQ(r.image.imageStart, 0);
    // origin -49.5 -82.312 -52.3511 over 3 mm voxels: 16.5 rounds to even
    EXPECT_EQ(r.image.originX, 16);
    // -82.312 over 3 mm is 27.44 and -52.3511 over 3 mm is 17.45, rounding to 27 and 17.
    EXPECT_EQ(r.image.originY, 27);
    EXPECT_EQ(r.image.originZ, 17);
    ASSERT_EQ(std::filesystem::path(r.fileName).filename(), "example4d+orig.BRIK")
        << "the .brik the header implies, found as the file is named";

    const std::vector<std::uint8_t> brik = readWholeFile(r.fileName);
    // One volume's voxels; only the first of the three volumes is checked.
    const std::size_t voxels = 33 * 41 * 25;
    ASSERT_GE(brik.size(), voxels * 2);
    const auto voxel = [&](std::size_t index) {
        // Little-endian: low byte plus high byte shifted by 8, cast to int16 so values above 32767
        // turn negative.
        return static_cast<std::int16_t>(brik[index * 2] | brik[index * 2 + 1] << 8);
    };
    std::int64_t sum = 0;
    for (std::size_t index = 0; index < voxels; ++index) sum += voxel(index);
    // The sum and sample voxels are the nibabel expectations for the first volume.
    EXPECT_EQ(sum, 160129327);
    EXPECT_EQ(voxel(0), 1217);
    EXPECT_EQ(voxel(1), 697);
    EXPECT_EQ(voxel(1000), 4367);
    EXPECT_EQ(voxel(5000), 3448);
    EXPECT_EQ(voxel(voxels - 1), 11359);
}
