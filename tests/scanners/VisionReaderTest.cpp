// Siemens Magnetom Vision: the header fields, single images against mosaics by file size, the
// slice gap, and the two refusals. Fixtures: tests/data/scanners/vision/make_fixtures.py.
#include "VisionReader.h"

#include "Corpus.h"
#include "HeaderRead.h"
#include "PutNumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

// Fixture files live under the DIB_TEST_DATA folder the build supplies, in scanners/vision.
const std::filesystem::path fixtures = std::filesystem::path(DIB_TEST_DATA) / "scanners" / "vision";

// Adapts readVisionHeader, which takes the file name last, to the (fileName, image, headerOK,
// imageOK) order that readHeader invokes; its void return leaves HeaderRead::returned empty.
void readVision(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    readVisionHeader(image, headerOK, imageOK, fileName);
}

// Every synthetic file is written as image.ima into a temporary folder that is removed after the
// read.
HeaderRead readBytes(const std::vector<std::uint8_t>& bytes) {
    return readWrittenHeader(readVision, "image.ima", bytes);
}

// Stores the IEEE-754 bits of value big-endian, high 32-bit word first: 4.0 has bits
// 0x4010000000000000, so the bytes are 40 10 00 00 then 00 00 00 00.
void putDouble(std::vector<std::uint8_t>& bytes, std::size_t offset, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    putNumber(bytes, offset, 4, static_cast<std::uint32_t>(bits >> 32), ByteOrder::big);
    putNumber(bytes, offset + 4, 4, static_cast<std::uint32_t>(bits), ByteOrder::big);
}

// A header with the given matrix, thickness and gap fraction, followed by dataBytes of pixels.
std::vector<std::uint8_t> visionFile(std::int32_t matrix, std::size_t dataBytes,
                                     double thickness = 4.0, double gap = -1.0) {
    // The header is 6144 zero bytes except the fields set below, so the pixels start at 6144, the
    // imageStart the fixture test expects.
    std::vector<std::uint8_t> bytes(6144 + dataBytes, 0);
    std::memcpy(&bytes[96], "SIEMENS", 7);
    putDouble(bytes, 1544, thickness);
    // The matrix is a big-endian 32-bit field; a negative int32 keeps its two's-complement bits
    // through the cast.
    putNumber(bytes, 2864, 4, static_cast<std::uint32_t>(matrix), ByteOrder::big);
    putDouble(bytes, 3744, 230.0);
    putDouble(bytes, 3752, 230.0);
    putDouble(bytes, 4136, gap);
    return bytes;
}

} // namespace

// Single images use different spacing per axis (220/32 = 6.875 against 240/32 = 7.5), and a 3 × 3
// mosaic carries 8 slices, not 9, so the slice count is not derived from the tile grid.
TEST(VisionReader, SingleImagesAndMosaicFixtures) {
    struct Case {
        const char* file;
        int side, tiles, mosaicSlices, index;
        double xMM, yMM, zMM;
    };
    for (const Case& c : {Case{"single.ima", 32, 1, 0, 7, 220.0 / 32, 240.0 / 32, 6.0},
                          Case{"mosaic2x2.ima", 32, 2, 4, 12, 12.5, 12.5, 3.0},
                          Case{"mosaic3x3.ima", 48, 3, 8, 3, 11.0, 12.0, 5.0}}) {
        SCOPED_TRACE(c.file);
        const HeaderRead read = readHeader(readVision, (fixtures / c.file).string());
        EXPECT_TRUE(read.headerOK && read.imageOK);
        EXPECT_TRUE(read.messages.empty());
        const DICOMdata& d = read.image;
        EXPECT_EQ(d.xDim, c.side);
        EXPECT_EQ(d.yDim, c.side);
        // A mosaic still reads as one 2D plane; its slices stay packed in the tiles.
        EXPECT_EQ(d.zDim, 1);
        EXPECT_EQ(d.mosaicX, c.tiles);
        EXPECT_EQ(d.mosaicY, c.tiles);
        EXPECT_EQ(d.mosaicSlices, c.mosaicSlices);
        EXPECT_EQ(d.acquisitionNumber, c.index);
        EXPECT_DOUBLE_EQ(d.xMM, c.xMM);
        EXPECT_DOUBLE_EQ(d.yMM, c.yMM);
        EXPECT_DOUBLE_EQ(d.zMM, c.zMM);
        // Pixels start right after the 6144-byte header, as 16-bit big-endian samples.
        EXPECT_EQ(d.imageStart, 6144);
        EXPECT_EQ(d.littleEndian, 0);
        EXPECT_EQ(d.allocBits, 16);
        EXPECT_EQ(d.storedBits, 16);
        // The picture fills the file after the header exactly.
        EXPECT_EQ(std::filesystem::file_size(fixtures / c.file),
                  6144u + static_cast<std::uintmax_t>(c.side) * c.side * 2);
    }
}

// Each case is matrix, number of tiles of data, expected side and expected tile count per axis;
// 256 with 4 tiles gives a 2 × 2 grid of side 512, and 3 tiles, not a square, leaves one 256
// image.
TEST(VisionReader, TileCountDecidesBetweenMosaicAndSingleImage) {
    struct Case {
        std::int32_t matrix;
        std::size_t tiles;
        int side, mosaic;
    };
    // Only square counts from 4 to 64 make mosaics; extra or partial data is a single image.
    for (const Case& c :
         {Case{256, 4, 512, 2}, Case{256, 3, 256, 1}, Case{8, 9, 24, 3}, Case{8, 64, 64, 8},
          Case{8, 81, 8, 1}, Case{8, 1, 8, 1}, Case{8, 0, 8, 1}}) {
        SCOPED_TRACE(testing::Message() << c.matrix << " x " << c.tiles);
        // Multiplying in std::size_t gives each tile matrix² × 2 bytes, 128 for a matrix of 8.
        const std::size_t tileBytes = std::size_t(c.matrix) * c.matrix * 2;
        const HeaderRead read = readBytes(visionFile(c.matrix, c.tiles * tileBytes));
        EXPECT_TRUE(read.headerOK);
        EXPECT_EQ(read.image.xDim, c.side);
        EXPECT_EQ(read.image.yDim, c.side);
        EXPECT_EQ(read.image.mosaicX, c.mosaic);
        EXPECT_EQ(read.image.mosaicY, c.mosaic);
    }
    // A remainder of one byte is no whole number of tiles.
    const HeaderRead uneven = readBytes(visionFile(8, 4 * 128 + 1));
    EXPECT_EQ(uneven.image.xDim, 8);
    EXPECT_EQ(uneven.image.mosaicX, 1);
}

// A gap of 0.5 on a thickness of 4 gives 4 × 1.5 = 6; the other cases give the expected values
// listed.
TEST(VisionReader, SliceGapWidensTheSliceDistance) {
    struct Case {
        double thickness, gap, zMM;
    };
    for (const Case& c : {Case{4.0, 0.5, 6.0}, Case{4.0, -1.0, 4.0}, Case{4.0, -19222.0, 4.0},
                          Case{4.0, 0.0, 4.0}, Case{4.0, -1.5, 2.0}}) {
        SCOPED_TRACE(c.gap);
        const HeaderRead read = readBytes(visionFile(8, 128, c.thickness, c.gap));
        EXPECT_DOUBLE_EQ(read.image.zMM, c.zMM);
    }
}

// With a matrix of 0 there is no tile size, so the mosaic stays 1 and xMM keeps the default 1.0.
TEST(VisionReader, ZeroOrAbsurdMatrixReadsWithoutMosaicOrVoxelSize) {
    const HeaderRead zero = readBytes(visionFile(0, 4 * 512));
    EXPECT_TRUE(zero.headerOK);
    EXPECT_EQ(zero.image.xDim, 0);
    EXPECT_EQ(zero.image.yDim, 0);
    EXPECT_EQ(zero.image.mosaicX, 1);
    EXPECT_DOUBLE_EQ(zero.image.xMM, 1.0);
    // Squaring the most negative matrix must not overflow the tile size.
    for (const std::int32_t matrix :
         {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        // Only 512 data bytes follow, so neither extreme matrix can form a mosaic.
        const HeaderRead read = readBytes(visionFile(matrix, 512));
        EXPECT_TRUE(read.headerOK);
        EXPECT_EQ(read.image.xDim, matrix);
        EXPECT_EQ(read.image.mosaicX, 1);
    }
}

TEST(VisionReader, RefusesShortFilesAndOtherManufacturers) {
    // visionFile(8, 0) is exactly the 6144-byte header; one byte fewer falls below the size the
    // reader requires.
    std::vector<std::uint8_t> shortFile = visionFile(8, 0);
    shortFile.pop_back();
    const HeaderRead tooSmall = readBytes(shortFile);
    EXPECT_FALSE(tooSmall.headerOK);
    // The refusal clears headerOK but leaves imageOK true.
    EXPECT_TRUE(tooSmall.imageOK);
    EXPECT_EQ(
        tooSmall.messages,
        std::vector<std::string>{"This file is to small to be a Siemens Magnetom Vision image."});

    std::vector<std::uint8_t> other = visionFile(8, 128);
    std::memcpy(&other[96], "SIEMxxx", 7); // only the first four letters are compared
    EXPECT_TRUE(readBytes(other).headerOK);
    // A name whose first four letters differ from SIEMENS makes the reader refuse the header.
    std::memcpy(&other[96], "PHILIPS", 7);
    const HeaderRead wrong = readBytes(other);
    EXPECT_FALSE(wrong.headerOK);
    EXPECT_EQ(wrong.messages,
              std::vector<std::string>{"Is this a Siemens Magnetom Vision image [Manufacturer "
                                       "tag should be 'SIEMENS']."});
}

TEST(VisionReader, ResetsTheRecordAndReportsAMissingFile) {
    // Presets fields from another reader so the test can check that the reader resets them before
    // it reads.
    HeaderRead start;
    start.fileName = (fixtures / "single.ima").string();
    start.image.genesisCompressed = true;
    start.image.genesisPackOffset = 1234;
    start.image.windowWidth = 400;
    start.image.littleEndian = 1;
    const HeaderRead read = readHeader(readVision, start);
    EXPECT_FALSE(read.image.genesisCompressed);
    EXPECT_EQ(read.image.genesisPackOffset, 0);
    EXPECT_EQ(read.image.windowWidth, 0);
    EXPECT_EQ(read.image.littleEndian, 0);

    // A file that does not exist clears both flags without showing any message.
    const HeaderRead missing = readHeader(readVision, (fixtures / "absent.ima").string());
    EXPECT_FALSE(missing.imageOK);
    EXPECT_FALSE(missing.headerOK);
    EXPECT_TRUE(missing.messages.empty());
}
