// GE Genesis Signa headers: the plain layouts (label at 0, 3228, 3240), the DAT tape records
// (MR, CT), the compression kinds, and the refusals. Fixtures: tests/data/scanners/genesis/
// make_fixtures.py, whose comments give the values checked here.
#include "GenesisReader.h"
#include "HeaderRead.h"
#include "IoError.h"
#include "PutNumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>

namespace {

// Fixture folder under the DIB_TEST_DATA path the build defines.
const std::filesystem::path fixtures = std::filesystem::path(DIB_TEST_DATA) / "scanners" / "genesis";

// Adapts readGenesisHeader's argument order to the fileName-first form that readHeader and
// readWrittenHeader call.
void readGenesis(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    readGenesisHeader(image, headerOK, imageOK, fileName);
}

HeaderRead readBytes(const std::vector<std::uint8_t>& bytes) {
    return readWrittenHeader(readGenesis, "image.MR", bytes);
}

void putText(std::vector<std::uint8_t>& bytes, std::size_t offset, std::string_view text) {
    // Copies the text bytes only, without a terminator.
    std::memcpy(&bytes.at(offset), text.data(), text.size());
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    // Genesis numbers are written big-endian, matching the littleEndian 0 the tests expect.
    putNumber(bytes, offset, 4, value, ByteOrder::big);
}

void putFloat(std::vector<std::uint8_t>& bytes, std::size_t offset, float value) {
    // Writes the float's bit pattern as a big-endian 32-bit word.
    put32(bytes, offset, std::bit_cast<std::uint32_t>(value));
}

// A plain file of size bytes labelled at 0, 16 x 16 pixels at 4096 of the given compression
// kind with the row table at 3000.
std::vector<std::uint8_t> plainFile(std::uint32_t compression, std::size_t size = 4608) {
    // The default size of 4608 is 4096 plus 16 * 16 pixels of 2 bytes.
    std::vector<std::uint8_t> bytes(size, 0);
    putText(bytes, 0, "IMGF");
    // The pixel offset; CompressionKinds expects imageStart 4096 from it.
    put32(bytes, 4, 4096);
    put32(bytes, 8, 16);
    put32(bytes, 12, 16);
    put32(bytes, 16, 16);
    put32(bytes, 20, compression);
    // Kinds 2 and 4 report this offset as genesisPackOffset, as CompressionKinds expects.
    put32(bytes, 64, 3000);
    return bytes;
}

} // namespace

TEST(GenesisReader, Fixtures) {
    struct Case {
        const char* file;
        std::int64_t imageStart;
        std::int32_t imageNumber;
        double xMM, zMM;
        bool compressed;
        std::int64_t packOffset;
    };
    for (const Case& c : {
             Case{"mr_plain.MR", 6144, 7, 0.9375, 6.0, false, 0},            // gap 1 added
             Case{"mr_at3228.MR", 6144, 12, 0.78125, 3.0, false, 0},         // gap -1.5 not added
             Case{"ct_at3240.CT", 8432, 21, 0.5, 3.0, false, 0},             // no image header
             Case{"mr_tape.MR", 6144, 3, 0.625, 4.5, false, 0},              // tape, gap 0.5
             Case{"ct_tape.CT", 6144, 44, 0.625, 4.0, false, 0},             // tape, gap 0
             Case{"mr_compressed.MR", 6144, 0, 1.0, 1.0, true, 0},           // no image header
             Case{"mr_packed.MR", 6144, 0, 1.0, 1.0, false, 5120},           // kind 2
             Case{"mr_compressed_packed.MR", 6144, 0, 1.0, 1.0, true, 5120}, // kind 4
         }) {
        SCOPED_TRACE(c.file);
        HeaderRead start;
        start.fileName = (fixtures / c.file).string();
        start.image.zDim = 9; // the reader resets what it does not read
        // The littleEndian and slope presets must come back as 0 and 1.0, whatever the layout.
        start.image.littleEndian = 1;
        start.image.slope = 3;
        const HeaderRead read = readHeader(readGenesis, start);
        EXPECT_TRUE(read.headerOK);
        EXPECT_TRUE(read.imageOK);
        EXPECT_TRUE(read.messages.empty());
        EXPECT_EQ(read.fileName, start.fileName);
        const DICOMdata& image = read.image;
        // Every fixture is a single 32 x 32 slice with square pixels, so yMM is checked against
        // xMM.
        EXPECT_EQ(image.xDim, 32);
        EXPECT_EQ(image.yDim, 32);
        EXPECT_EQ(image.zDim, 1);
        EXPECT_EQ(image.allocBits, 16);
        EXPECT_EQ(image.storedBits, 16);
        EXPECT_EQ(image.littleEndian, 0);
        EXPECT_EQ(image.slope, 1.0f);
        EXPECT_EQ(image.imageStart, c.imageStart);
        EXPECT_EQ(image.imageNumber, c.imageNumber);
        EXPECT_DOUBLE_EQ(image.xMM, c.xMM);
        EXPECT_DOUBLE_EQ(image.yMM, c.xMM);
        EXPECT_DOUBLE_EQ(image.zMM, c.zMM);
        EXPECT_EQ(image.genesisCompressed, c.compressed);
        EXPECT_EQ(image.genesisPackOffset, c.packOffset);
    }
}

TEST(GenesisReader, Refusals) {
    // Labelled, but one byte under the 3240-byte minimum.
    std::vector<std::uint8_t> tooSmall = plainFile(1, 3239);
    std::vector<std::uint8_t> otherModality(6000, 0);
    // Modality text at 419 and the label at 3178.
    putText(otherModality, 419, "PT ");
    putText(otherModality, 3178, "IMGF");
    std::vector<std::uint8_t> unlabelled = otherModality; // MR: the label belongs at 3180
    // With MR as the modality, the label at 3178 lies two bytes before the 3180 where MR expects
    // it.
    putText(unlabelled, 419, "MR");
    struct Case {
        const char* what;
        // References the vectors above, which live for the whole loop.
        const std::vector<std::uint8_t>& bytes;
        const char* message;
    };
    for (const Case& c : {
             Case{"3239 bytes, even labelled", tooSmall,
                  "This file is too small to be a Genesis DAT format image."},
             Case{"modality PT", otherModality,
                  "Is this a Genesis DAT image? The modality is PT . Expected 'MR' or 'CT'."},
             Case{"no label where the modality puts it", unlabelled,
                  "This image does not have the required label 'IMGF'. This is not a Genesis "
                  "DAT image."},
         }) {
        const HeaderRead read = readBytes(c.bytes);
        EXPECT_FALSE(read.headerOK) << c.what;
        EXPECT_TRUE(read.imageOK) << c.what;
        EXPECT_EQ(read.messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(read.image.xDim, 1) << c.what; // nothing more was read
    }

    // An unopenable path gives imageOK false and no message, unlike the refusals above.
    const HeaderRead missing = readHeader(readGenesis, "/nonexistent/folder/image.MR");
    EXPECT_FALSE(missing.imageOK);
    EXPECT_FALSE(missing.headerOK);
    EXPECT_TRUE(missing.messages.empty());
}

TEST(GenesisReader, CompressionKinds) {
    struct Case {
        std::uint32_t kind;
        bool compressed;
        std::int64_t packOffset;
    };
    // Kinds 1 and 5 are plain, 2 only packed, 3 only compressed, 4 both; the pack offset is the
    // row table's 3000.
    for (const Case& c : {Case{1, false, 0}, Case{2, false, 3000}, Case{3, true, 0},
                          Case{4, true, 3000}, Case{5, false, 0}}) {
        const HeaderRead read = readBytes(plainFile(c.kind));
        EXPECT_TRUE(read.headerOK) << c.kind;
        EXPECT_EQ(read.image.genesisCompressed, c.compressed) << c.kind;
        EXPECT_EQ(read.image.genesisPackOffset, c.packOffset) << c.kind;
        // The compression kind never moves the pixel start.
        EXPECT_EQ(read.image.imageStart, 4096) << c.kind;
    }
}

TEST(GenesisReader, ImageHeaderFieldsBeyondTheFileRaiseAnIoError) {
    // The image header lies near the end: its slice gap at i + 118 is past it.
    std::vector<std::uint8_t> bytes = plainFile(1);
    put32(bytes, 136, 1024);
    // The image header offset is 4608 - 100 = 4508, so its slice gap at 4508 + 118 = 4626 lies
    // past the 4608-byte file.
    put32(bytes, 148, static_cast<std::uint32_t>(bytes.size() - 100));
    put32(bytes, 152, 1024);
    // A field beyond the file throws IoError rather than refusing the header.
    EXPECT_THROW(readBytes(bytes), IoError);

    // Labelled at 3240 in a file that ends before the header's lengths.
    std::vector<std::uint8_t> cut(3300, 0);
    putText(cut, 3240, "IMGF");
    EXPECT_THROW(readBytes(cut), IoError);

    // Within the file, the same header is read.
    put32(bytes, 148, 2048);
    putFloat(bytes, 2048 + 26, 2.0f);
    putFloat(bytes, 2048 + 118, 0.25f);
    const HeaderRead read = readBytes(bytes);
    EXPECT_TRUE(read.headerOK);
    // zMM is the 2.0 at offset 26 plus the 0.25 gap at offset 118.
    EXPECT_DOUBLE_EQ(read.image.zMM, 2.25);
}
