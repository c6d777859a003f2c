// Elscint: the header fields, the compression kinds, and the smallest file and the signature.
// Fixtures: tests/data/scanners/elscint/make_fixtures.py.
#include "ElscintReader.h"

#include "HeaderRead.h"
#include "PutNumber.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Fixture folder under the DIB_TEST_DATA path the build defines.
const std::filesystem::path fixtures = std::filesystem::path(DIB_TEST_DATA) / "scanners" / "elscint";

// Adapts readElscintHeader's argument order to the fileName-first form that readHeader and
// readWrittenHeader call.
void readElscint(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    readElscintHeader(image, headerOK, imageOK, fileName);
}

HeaderRead readBytes(const std::vector<std::uint8_t>& bytes) {
    return readWrittenHeader(readElscint, "image.els", bytes);
}

// A header with its signature and the given fields, padded to size bytes.
std::vector<std::uint8_t> elscintFile(std::size_t size, std::uint8_t compression = 0,
                                      std::uint8_t imageNumber = 1) {
    // Zero-filled, so every field not written here reads as 0.
    std::vector<std::uint8_t> bytes(size, 0);
    const auto put16 = [&](std::size_t at, std::uint16_t value) {
        putNumber(bytes, at, 2, value, ByteOrder::little);
    };
    // The signature word is stored low byte first.
    put16(0, 0xFACE);
    // The image number is a single byte.
    bytes[40] = imageNumber;
    put16(200, 25);
    put16(370, 512);
    put16(372, 512);
    put16(374, 128);
    // The compression kind is one byte; the tests expect any nonzero kind to mark the image as
    // compressed.
    bytes[376] = compression;
    return bytes;
}

} // namespace

TEST(ElscintReader, UncompressedAndCompressedFixtures) {
    for (const char* file : {"uncompressed.els", "compressed.els"}) {
        SCOPED_TRACE(file);
        const HeaderRead read = readHeader(readElscint, (fixtures / file).string());
        EXPECT_TRUE(read.headerOK && read.imageOK);
        EXPECT_TRUE(read.messages.empty());
        const DICOMdata& d = read.image;
        // Only compressed.els should carry the compression flag.
        EXPECT_EQ(d.elscintCompressed, std::string(file) == "compressed.els");
        EXPECT_EQ(d.xDim, 256);
        EXPECT_EQ(d.yDim, 256);
        EXPECT_EQ(d.zDim, 1);
        EXPECT_EQ(d.acquisitionNumber, 1234);
        EXPECT_EQ(d.imageNumber, 5);
        EXPECT_DOUBLE_EQ(d.zMM, 2.5);
        EXPECT_DOUBLE_EQ(d.xMM, 300.0 / 256);
        EXPECT_DOUBLE_EQ(d.yMM, 300.0 / 256);
        EXPECT_EQ(d.windowCenter, 1040);
        EXPECT_EQ(d.windowWidth, 400);
        // The pixels follow a 396-byte header, stored little-endian.
        EXPECT_EQ(d.imageStart, 396);
        EXPECT_EQ(d.littleEndian, 1);
        EXPECT_EQ(d.allocBits, 16);
        EXPECT_EQ(d.storedBits, 16);
    }
}

TEST(ElscintReader, EveryNonZeroKindIsCompressed) {
    for (const std::uint8_t kind : {0, 1, 2, 22, 7, 255}) {
        SCOPED_TRACE(int(kind));
        // Built with a 396-byte header and 512 * 512 pixels of 2 bytes, so 524684 bytes in all.
        const HeaderRead read = readBytes(elscintFile(396 + 512 * 512 * 2, kind, 5));
        EXPECT_TRUE(read.headerOK && read.imageOK);
        EXPECT_EQ(read.image.elscintCompressed, kind != 0);
        EXPECT_EQ(read.image.imageNumber, 5);
        EXPECT_EQ(read.image.xDim, 512);
        EXPECT_DOUBLE_EQ(read.image.zMM, 2.5);
        // From the fields elscintFile writes, the reader is expected to give xMM and yMM 0.5 and
        // zMM 2.5.
        EXPECT_DOUBLE_EQ(read.image.xMM, 0.5);
        EXPECT_DOUBLE_EQ(read.image.yMM, 0.5);
    }
}

TEST(ElscintReader, SmallestFileAndSignature) {
    // 3240 bytes is the least accepted; one byte fewer is refused below with a message, while
    // imageOK stays true.
    const HeaderRead smallest = readBytes(elscintFile(3240));
    EXPECT_TRUE(smallest.headerOK);
    EXPECT_TRUE(smallest.messages.empty());

    const HeaderRead tooSmall = readBytes(elscintFile(3239));
    EXPECT_FALSE(tooSmall.headerOK);
    EXPECT_TRUE(tooSmall.imageOK);
    EXPECT_EQ(tooSmall.messages,
              std::vector<std::string>{"This file is too small to be a Elscint format image."});

    std::vector<std::uint8_t> swapped = elscintFile(3240);
    std::swap(swapped[0], swapped[1]); // 0xCEFA: the word in the wrong byte order
    const HeaderRead wrong = readBytes(swapped);
    EXPECT_FALSE(wrong.headerOK);
    // A refused signature still leaves the record big-endian.
    EXPECT_EQ(wrong.image.littleEndian, 0);
    EXPECT_EQ(wrong.messages, std::vector<std::string>{"Unable to read this file: it does start "
                                                       "with the Elscint signature."});
}

TEST(ElscintReader, ResetsTheRecordAndReportsAMissingFile) {
    HeaderRead start;
    start.fileName = (fixtures / "uncompressed.els").string();
    // Presets the reader must overwrite: the uncompressed fixture clears the compression flag and
    // zeroes the intercept.
    start.image.elscintCompressed = true;
    start.image.intercept = -1024.0f;
    const HeaderRead read = readHeader(readElscint, start);
    EXPECT_FALSE(read.image.elscintCompressed);
    EXPECT_EQ(read.image.intercept, 0.0f);

    // A file that cannot be opened makes imageOK false without a message, unlike a refused header.
    const HeaderRead missing = readHeader(readElscint, (fixtures / "absent.els").string());
    EXPECT_FALSE(missing.imageOK);
    EXPECT_FALSE(missing.headerOK);
    EXPECT_TRUE(missing.messages.empty());
}
