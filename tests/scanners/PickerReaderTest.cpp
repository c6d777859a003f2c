// Picker: the image side from the file size, the keyword database and its record walk, and the
// refusals. Fixtures: tests/data/scanners/picker/make_fixtures.py.
#include "PickerReader.h"

#include "Corpus.h"
#include "HeaderRead.h"
#include "IoError.h"
#include "PutNumber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

namespace {

// Fixture folder under the DIB_TEST_DATA path the build defines.
const std::filesystem::path fixtures = std::filesystem::path(DIB_TEST_DATA) / "scanners" / "picker";

// Adapts readPickerHeader's argument order to the fileName-first form that readHeader and
// readWrittenHeader call.
void readPicker(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    readPickerHeader(image, headerOK, imageOK, fileName);
}

HeaderRead readBytes(const std::vector<std::uint8_t>& bytes) {
    return readWrittenHeader(readPicker, "image.ct", bytes);
}

using Records = std::vector<std::pair<std::string, std::string>>;

// A header whose text names a database of recordSize-byte records (recordCount of them, or as
// many as given when it is negative), holding records, followed by a side x side image.
std::vector<std::uint8_t> pickerFile(const Records& records, std::size_t side = 256,
                                     std::size_t recordSize = 16, std::int64_t count = -1) {
    // A negative count means the number of records given.
    const std::size_t recordCount = count < 0 ? records.size() : static_cast<std::size_t>(count);
    // An 8192-byte header followed by side * side pixels of 2 bytes; for side 256 that is 139264
    // bytes.
    std::vector<std::uint8_t> bytes(8192 + side * side * 2, 0);
    const std::string text = "*** PICKER CT ***\ndbrec DATABASE\nrecsz " +
                             std::to_string(recordSize) + "\nnrecs " + std::to_string(recordCount) +
                             "\n";
    std::memcpy(bytes.data(), text.data(), text.size());
    // Values are stored after the record table: for 3 records of 16 bytes they start at 280 + 48 =
    // 328.
    const std::size_t dataArea = 280 + recordSize * recordCount;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& [name, value] = records[i];
        // Record i starts at 280 + i * recordSize: its name comes first, with a 2-byte big-endian
        // value offset at +8 and value length at +10.
        const std::size_t record = 280 + i * recordSize;
        std::memcpy(&bytes[record], name.data(), name.size());
        putNumber(bytes, record + 8, 2, static_cast<std::uint32_t>(offset), ByteOrder::big);
        putNumber(bytes, record + 10, 2, static_cast<std::uint32_t>(value.size()), ByteOrder::big);
        // Values are packed back to back, and each offset is counted from the start of the data
        // area.
        std::memcpy(&bytes[dataArea + offset], value.data(), value.size());
        offset += value.size();
    }
    return bytes;
}

// Where text first stands in bytes.
std::size_t positionOf(const std::vector<std::uint8_t>& bytes, std::string_view text) {
    // Gives bytes.size() when the text is absent.
    return static_cast<std::size_t>(
        std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) - bytes.begin());
}

} // namespace

TEST(PickerReader, FixturesOfEachSide) {
    struct Case {
        std::string file;
        int side;
        double xMM, zMM;
    };
    // The 1024 file takes the 256 fixture's header (field size 250, thickness 5 / 1).
    std::vector<std::uint8_t> large = readWholeFile(fixtures / "picker256.ct");
    // Pads the 256 fixture's header and pixels with filler to the size of a 1024-square image.
    large.resize(8192 + 1024 * 1024 * 2, 0x08);
    for (const Case& c :
         {Case{"picker256.ct", 256, 250.0 / 256, 5.0}, Case{"picker512.ct", 512, 480.0 / 512, 1.5},
          Case{"", 1024, 250.0 / 1024, 5.0}}) {
        SCOPED_TRACE(c.side);
        const HeaderRead read = c.file.empty()
                                    ? readBytes(large)
                                    : readHeader(readPicker, (fixtures / c.file).string());
        EXPECT_TRUE(read.headerOK && read.imageOK);
        EXPECT_TRUE(read.messages.empty());
        const DICOMdata& d = read.image;
        // The side follows from the file size alone: 8192 + side * side * 2 bytes.
        EXPECT_EQ(d.xDim, c.side);
        EXPECT_EQ(d.yDim, c.side);
        EXPECT_EQ(d.zDim, 1);
        EXPECT_EQ(d.imageStart, 8192);
        EXPECT_DOUBLE_EQ(d.xMM, c.xMM);
        EXPECT_DOUBLE_EQ(d.yMM, c.xMM);
        EXPECT_DOUBLE_EQ(d.zMM, c.zMM);
        EXPECT_EQ(d.littleEndian, 0);
        EXPECT_EQ(d.allocBits, 16);
        EXPECT_EQ(d.storedBits, 16);
    }
}

TEST(PickerReader, NamedRecordValues) {
    struct Case {
        const char* what;
        Records records;
        double xMM, zMM;
    };
    // With side 512, xMM is the field size over 512, and zMM is SCNTHKN divided by SCNTHKM; a zero
    // divisor or a missing term leaves 1. In "only digits count", 25.0 is read as 250.
    const Case cases[] = {
        {"field size 250", {{"RCNFSIZ", "250"}}, 250.0 / 512, 1.0},
        {"only digits count", {{"RCNFSIZ", "25.0"}}, 250.0 / 512, 1.0},
        {"no digits is 0", {{"RCNFSIZ", "n/a"}}, 1.0, 1.0},
        {"thickness", {{"SCNTHKN", "5"}, {"SCNTHKM", "1"}}, 1.0, 5.0},
        {"thickness fraction", {{"SCNTHKM", "2"}, {"SCNTHKN", "3"}}, 1.0, 1.5},
        {"zero scale", {{"SCNTHKN", "5"}, {"SCNTHKM", "0"}}, 1.0, 1.0},
        {"one term", {{"SCNTHKN", "5"}}, 1.0, 1.0},
        {"zero length ends the walk",
         {{"SCNTHKN", "5"}, {"SCNTHKM", "1"}, {"PATNAME", ""}, {"RCNFSIZ", "250"}},
         1.0,
         5.0},
        {"names are whole", {{"RCNFSI", "250"}, {"rcnfsiz", "250"}}, 1.0, 1.0},
        {"other records between",
         {{"PATNAME", "DOE^J"}, {"RCNFSIZ", "320"}, {"SCNKVP", "130"}},
         320.0 / 512,
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image side is 512 in every case, so xMM is the field size over 512.
        const HeaderRead read = readBytes(pickerFile(c.records, 512));
        EXPECT_TRUE(read.headerOK);
        EXPECT_DOUBLE_EQ(read.image.xMM, c.xMM);
        EXPECT_DOUBLE_EQ(read.image.yMM, c.xMM);
        EXPECT_DOUBLE_EQ(read.image.zMM, c.zMM);
    }
}

TEST(PickerReader, MissingOrOversizedTablesLeaveTheVoxelSize) {
    const Records records{{"RCNFSIZ", "250"}, {"SCNTHKN", "5"}, {"SCNTHKM", "1"}};
    // 279 + recsz * nrecs must stay within the 8192-byte header.
    EXPECT_DOUBLE_EQ(readBytes(pickerFile(records, 256, 16, 494)).image.zMM, 5.0);
    std::vector<std::vector<std::uint8_t>> files{pickerFile(records, 256, 16, 495),
                                                 pickerFile(records, 256, 4000, 3)};
    std::vector<std::uint8_t> noMarker = pickerFile(records);
    // The marker match is case-sensitive, so DBREC hides the database.
    std::memcpy(&noMarker[positionOf(noMarker, "dbrec")], "DBREC", 5);
    files.push_back(noMarker);
    // Keywords are searched after the marker only.
    std::vector<std::uint8_t> countBeforeMarker = pickerFile(records);
    std::memcpy(&countBeforeMarker[positionOf(countBeforeMarker, "nrecs")], "nrecx", 5);
    // Offset 4 keeps the leading "*** " intact, so the file still passes the start check.
    std::memcpy(&countBeforeMarker[4], "nrecs 3 ", 8);
    files.push_back(countBeforeMarker);
    // A table of no records yields no values.
    files.push_back(pickerFile(records, 256, 16, 0));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const HeaderRead read = readBytes(files[i]);
        // Every file is still accepted, with the voxel size left at its preset 1.
        EXPECT_TRUE(read.headerOK && read.imageOK);
        EXPECT_EQ(read.image.xDim, 256);
        EXPECT_DOUBLE_EQ(read.image.xMM, 1.0);
        EXPECT_DOUBLE_EQ(read.image.zMM, 1.0);
    }
}

TEST(PickerReader, DamagedTablesEndTheWalkSafely) {
    const Records records{{"RCNFSIZ", "250"}};
    // A value reaching past the header ends the walk before it.
    std::vector<std::uint8_t> pastHeader = pickerFile(records);
    // The data area starts at 296, so offset 7894 puts the 3-byte value at 8190 to 8192, one byte
    // past the header.
    putNumber(pastHeader, 280 + 8, 2, 8192 - 296 - 2, ByteOrder::big);
    EXPECT_DOUBLE_EQ(readBytes(pastHeader).image.xMM, 1.0);
    putNumber(pastHeader, 280 + 8, 2, 8192 - 296 - 3, ByteOrder::big);
    std::memcpy(&pastHeader[8189], "640", 3);
    // One byte earlier, the value at 8189 to 8191 fits, and 640 / 256 gives xMM 2.5.
    EXPECT_DOUBLE_EQ(readBytes(pastHeader).image.xMM, 2.5);

    // Records of size 0 all lie at the table's start, however many the header counts.
    std::vector<std::uint8_t> zeroSize = pickerFile({}, 256, 0, 2000000000);
    std::memcpy(&zeroSize[280], "RCNFSIZ", 7);
    putNumber(zeroSize, 288, 2, 12, ByteOrder::big);
    putNumber(zeroSize, 290, 2, 3, ByteOrder::big);
    std::memcpy(&zeroSize[292], "128", 3);
    EXPECT_DOUBLE_EQ(readBytes(zeroSize).image.xMM, 0.5);

    // Records shorter than their fields overlap; here each says offset 1, length 1, and the
    // last ones would reach past the header.
    std::vector<std::uint8_t> overlapping = pickerFile({}, 256, 2, 3955);
    for (std::size_t i = 280; i < 8192; ++i) overlapping[i] = (i % 2 == 0) ? 0 : 1;
    const HeaderRead read = readBytes(overlapping);
    EXPECT_TRUE(read.headerOK);
    // The header is still accepted, and the voxel size keeps its preset.
    EXPECT_DOUBLE_EQ(read.image.xMM, 1.0);
}

TEST(PickerReader, KeywordWithoutNumberRaisesTheConversionError) {
    std::vector<std::uint8_t> bytes = pickerFile({{"RCNFSIZ", "250"}});
    // Every digit after "recsz" is removed.
    for (std::size_t i = 0; i < 8192; ++i)
        if (bytes[i] >= '0' && bytes[i] <= '9') bytes[i] = 'x';
    // With no digits left for the keyword values, the integer conversion throws IoError rather
    // than refusing the header.
    EXPECT_THROW(readBytes(bytes), IoError);
    // A count beyond 32 bits is no valid integer either.
    std::vector<std::uint8_t> huge = pickerFile({{"RCNFSIZ", "250"}});
    // 99999999999 exceeds the 32-bit maximum of 2147483647.
    const std::string_view count = "nrecs 99999999999\n";
    std::memcpy(&huge[positionOf(huge, "nrecs")], count.data(), count.size());
    EXPECT_THROW(readBytes(huge), IoError);
}

TEST(PickerReader, RefusalsAndTheirMessages) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    std::vector<std::uint8_t> oneMore = pickerFile({});
    // 532481 is 8192 + 512 * 512 * 2 + 1, one byte more than a 512 image.
    oneMore.resize(532481);
    std::memcpy(oneMore.data(), "*** ", 4);
    std::vector<std::uint8_t> noStars = pickerFile({});
    // Turns the leading "*** " into "****".
    noStars[3] = '*';
    std::vector<std::uint8_t> shortOfSide = pickerFile({});
    // One byte under 8192 + 256 * 256 * 2.
    shortOfSide.pop_back();
    // Below the 8192-byte header size, even with the stars.
    std::vector<std::uint8_t> tooSmall(8191, 0);
    std::memcpy(tooSmall.data(), "*** ", 4);
    const Case cases[] = {
        {"532481 bytes", oneMore, "This file is the incorrect size to be a Picker image."},
        {"one byte short of 256", shortOfSide,
         "This file is the incorrect size to be a Picker image."},
        {"no stars", noStars, "Is this a Picker image? Expected '*** ' at the start of the file."},
        {"too small", tooSmall, "This file is to small to be a Picker image."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeaderRead read = readBytes(c.bytes);
        // Each refusal leaves imageOK true and gives exactly one message.
        EXPECT_FALSE(read.headerOK);
        EXPECT_TRUE(read.imageOK);
        EXPECT_EQ(read.messages, std::vector<std::string>{c.message});
    }
    // An unopenable file gives imageOK false and no message.
    const HeaderRead missing = readHeader(readPicker, (fixtures / "absent.ct").string());
    EXPECT_FALSE(missing.imageOK);
    EXPECT_TRUE(missing.messages.empty());
}
