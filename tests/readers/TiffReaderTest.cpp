// TIFF and Zeiss LSM headers: single pages and stacks in either byte order, thumbnail pages
// passed over, the frame table for planes stored apart, and damaged or compressed files.
// Fixtures: tests/data/research/tiff (made by make_fixtures.py there).
#include "TiffReader.h"
#include "Corpus.h"
#include "HeaderRead.h"
#include "IoError.h"
#include "PutNumber.h"
#include "ResearchFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const std::filesystem::path fixtures = researchFixtures("tiff");

std::vector<std::uint8_t> fixture(const std::string& name) {
    return readWholeFile(fixtures / name);
}

// Reads width bytes, at most four, in the file's byte order, where a first byte 'M' (MM) means
// big-endian. Bytes 01 02 with width 2 give 258 big-endian and 513 little-endian. at() throws past
// the end.
std::uint32_t numberAt(const std::vector<std::uint8_t>& bytes, std::size_t offset, int width) {
    const bool bigEndian = bytes[0] == 'M';
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const std::uint32_t byte = bytes.at(offset + static_cast<std::size_t>(i));
        value |= bigEndian ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
    }
    return value;
}

// Writes in the byte order the header declares, so every edit matches the fixture's own order.
void putNumber(std::vector<std::uint8_t>& bytes, std::size_t offset, int width,
               std::uint32_t value) {
    putNumber(bytes, offset, width, value, bytes[0] == 'M' ? ByteOrder::big : ByteOrder::little);
}

// Offsets of the directories in chain order (the fixtures' chains are sound).
std::vector<std::size_t> directories(const std::vector<std::uint8_t>& bytes) {
    // The first directory's offset sits at byte 4. Each directory is a 2-byte count, then 12-byte
    // entries, then a 4-byte link, and a link of 0 ends the chain. A directory at 8 with 5 entries
    // has its link at 8 + 2 + 60 = 70.
    std::vector<std::size_t> found;
    for (std::size_t d = numberAt(bytes, 4, 4); d != 0;
         d = numberAt(bytes, d + 2 + 12 * numberAt(bytes, d, 2), 4))
        found.push_back(d);
    return found;
}

std::size_t entryOffset(const std::vector<std::uint8_t>& bytes, std::size_t directory,
                        std::uint16_t tag) {
    // Returns the start of the first entry with the tag. The type lies 2 bytes on, the count 4
    // bytes on and the value or offset 8 bytes on. A missing tag fails the test and gives 0.
    for (std::size_t e = 0; e < numberAt(bytes, directory, 2); ++e)
        if (numberAt(bytes, directory + 2 + 12 * e, 2) == tag) return directory + 2 + 12 * e;
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

HeaderRead readTiff(const std::vector<std::uint8_t>& bytes) {
    return readWrittenHeader(readTiffHeader, "image.tif", bytes);
}

// The first sample of the plane at offset: 10 * (plane + 1) in every fixture.
std::uint32_t firstSample(const std::vector<std::uint8_t>& bytes, const DICOMdata& image,
                          std::int64_t offset) {
    // Reads allocBits / 8 bytes: one for 8-bit planes, two for 16-bit ones.
    return numberAt(bytes, static_cast<std::size_t>(offset), image.allocBits / 8);
}

// Reads fill frameTable outside the returned HeaderRead. Emptying it around each test keeps one
// test's table out of another's checks.
class TiffReader : public ::testing::Test {
  protected:
    void SetUp() override { frameTable.clear(); }
    void TearDown() override { frameTable.clear(); }
};

} // namespace

TEST_F(TiffReader, ReadsSinglePages) {
    struct Case {
        std::string name;
        std::int32_t xDim, yDim, bits, samples;
    };
    for (const Case& c : {Case{"gray8_le.tif", 16, 12, 8, 1}, Case{"rgb8.tif", 8, 4, 8, 3},
                          Case{"rgb16.tif", 3, 2, 16, 3}}) {
        SCOPED_TRACE(c.name);
        const auto bytes = fixture(c.name);
        const HeaderRead tiff = readTiff(bytes);
        EXPECT_TRUE(tiff.headerOK && tiff.imageOK);
        EXPECT_TRUE(tiff.messages.empty());
        EXPECT_EQ(tiff.image.xDim, c.xDim);
        EXPECT_EQ(tiff.image.yDim, c.yDim);
        EXPECT_EQ(tiff.image.zDim, 1);
        EXPECT_EQ(tiff.image.allocBits, c.bits) << "the first of the per-sample depths";
        EXPECT_EQ(tiff.image.storedBits, c.bits);
        EXPECT_EQ(tiff.image.samplesPerPixel, c.samples);
        EXPECT_EQ(tiff.image.planarConfig, 0);
        EXPECT_EQ(tiff.image.littleEndian, 1);
        EXPECT_EQ(tiff.image.photometric, 2);
        // A single page leaves no frame table, so its plane is reached through imageStart alone.
        EXPECT_EQ(frameTable.frameOffsetCount(), 0u);
        if (c.samples == 1) {
            EXPECT_EQ(firstSample(bytes, tiff.image, tiff.image.imageStart), 10u);
        }
    }
    const HeaderRead gray = readTiff(fixture("gray8_le.tif"));
    // 1 / 72, about 0.0139: the resolution inverted.
    EXPECT_NEAR(gray.image.xMM, 1.0 / 72, 1e-12) << "72 dpi, the unit not consulted";
    EXPECT_NEAR(gray.image.yMM, 1.0 / 72, 1e-12);
}

TEST_F(TiffReader, PlanesStoredApartGoToTheFrameTable) {
    struct Case {
        std::string name;
        std::int32_t littleEndian, zDim;
        bool frameTable;
    };
    for (const Case& c :
         {Case{"stack16_be.tif", 0, 3, true}, Case{"stack16_contiguous_be.tif", 0, 3, false},
          Case{"lsm_thumbnails.lsm", 1, 4, true}, Case{"stack_with_preview.tif", 1, 4, true}}) {
        SCOPED_TRACE(c.name);
        const auto bytes = fixture(c.name);
        const HeaderRead tiff = readTiff(bytes);
        EXPECT_TRUE(tiff.headerOK && tiff.imageOK);
        EXPECT_TRUE(tiff.messages.empty());
        EXPECT_EQ(tiff.image.littleEndian, c.littleEndian);
        EXPECT_EQ(tiff.image.zDim, c.zDim);
        EXPECT_EQ(firstSample(bytes, tiff.image, tiff.image.imageStart), 10u);
        if (!c.frameTable) {
            EXPECT_EQ(frameTable.frameOffsetCount(), 0u);
            // Bytes in one 16-bit plane. The third plane lies two planes on and begins with 10 * 3
            // = 30.
            const std::int64_t plane = std::int64_t{tiff.image.xDim} * tiff.image.yDim * 2;
            EXPECT_EQ(firstSample(bytes, tiff.image, tiff.image.imageStart + 2 * plane), 30u);
            continue;
        }
        ASSERT_EQ(frameTable.frameOffsetCount(), static_cast<std::size_t>(c.zDim));
        // The table's first offset and imageStart name the same plane.
        EXPECT_EQ(frameTable.frameOffsets[0], tiff.image.imageStart);
        for (std::size_t k = 0; k < frameTable.frameOffsetCount(); ++k) {
            EXPECT_EQ(firstSample(bytes, tiff.image, frameTable.frameOffsets[k]), 10 * (k + 1));
            EXPECT_EQ(frameTable.frameSizes[k], 0);
        }
    }
}

TEST_F(TiffReader, TakesTheLsmVoxelSizeAndPassesOverThumbnails) {
    const HeaderRead lsm = readTiff(fixture("lsm_thumbnails.lsm"));
    EXPECT_EQ(lsm.image.xDim, 12);
    EXPECT_EQ(lsm.image.yDim, 8);
    EXPECT_EQ(lsm.image.allocBits, 8);
    EXPECT_NEAR(lsm.image.xMM, 0.2, 1e-9) << "metres to micrometres";
    EXPECT_NEAR(lsm.image.yMM, 0.25, 1e-9);
    EXPECT_NEAR(lsm.image.zMM, 1.5, 1e-9);

    // A thumbnail before the planes: the planes replace it, and start at their own first strip.
    const auto bytes = fixture("thumbnail_first.tif");
    const HeaderRead tiff = readTiff(bytes);
    EXPECT_TRUE(tiff.headerOK);
    EXPECT_EQ(tiff.image.xDim, 12);
    EXPECT_EQ(tiff.image.zDim, 2);
    EXPECT_EQ(firstSample(bytes, tiff.image, tiff.image.imageStart), 10u);
    // Only the two planes are listed, not the thumbnail, and the second plane starts with 20.
    ASSERT_EQ(frameTable.frameOffsetCount(), 2u);
    EXPECT_EQ(firstSample(bytes, tiff.image, frameTable.frameOffsets[1]), 20u);
}

// Each page starts from TIFF's defaults: a grey plane after an RGB thumbnail is grey, a bilevel
// page without BitsPerSample has one bit, and SampleFormat tells the loader how to read samples.
TEST_F(TiffReader, EachPageDescribesItsOwnSamples) {
    struct Case {
        std::string name;
        std::int32_t zDim, bits;
        bool floatData, signedSamples, signedBytes, paddedBitRows;
    };
    for (const Case& c : {Case{"stack30_thumbnails.tif", 30, 8, false, false, false, false},
                          Case{"bilevel.tif", 2, 1, false, false, false, true},
                          Case{"int8_signed.tif", 1, 8, false, true, true, false},
                          Case{"int16_signed_be.tif", 1, 16, false, true, false, false},
                          Case{"uint32.tif", 1, 32, false, false, false, false},
                          Case{"int32.tif", 1, 32, false, true, false, false},
                          Case{"float32.tif", 1, 32, true, false, false, false},
                          Case{"float64_be.tif", 2, 64, true, false, false, false}}) {
        SCOPED_TRACE(c.name);
        const HeaderRead tiff = readTiff(fixture(c.name));
        EXPECT_TRUE(tiff.headerOK && tiff.imageOK);
        EXPECT_TRUE(tiff.messages.empty());
        EXPECT_EQ(tiff.image.zDim, c.zDim);
        EXPECT_EQ(tiff.image.samplesPerPixel, 1);
        EXPECT_EQ(tiff.image.planarConfig, 0);
        EXPECT_EQ(tiff.image.photometric, 2);
        EXPECT_EQ(tiff.image.allocBits, c.bits);
        EXPECT_EQ(tiff.image.floatData, c.floatData);
        EXPECT_EQ(tiff.image.signedSamples, c.signedSamples);
        EXPECT_EQ(tiff.image.signedBytes, c.signedBytes);
        EXPECT_EQ(tiff.image.paddedBitRows, c.paddedBitRows);
    }
    // The 30 planes are stored apart, a thumbnail after each.
    const auto stack = fixture("stack30_thumbnails.tif");
    const HeaderRead tiff = readTiff(stack);
    // 30 offsets, with no entries for the thumbnails between the planes.
    ASSERT_EQ(frameTable.frameOffsetCount(), 30u);
    EXPECT_EQ(frameTable.frameOffsets[0], tiff.image.imageStart);
    // The fixture's planes start with 7 * plane, so plane 29 starts with byte 203.
    EXPECT_EQ(stack.at(static_cast<std::size_t>(frameTable.frameOffsets[29])), 7 * 29);
}

TEST_F(TiffReader, RefusesSamplesItCannotShow) {
    const auto floats = fixture("float32.tif");
    auto halfFloats = floats;
    // Tag 258 is BitsPerSample. A single SHORT fills the first two bytes of the value field at
    // entry + 8, so this makes the float fixture's samples 16-bit.
    putNumber(halfFloats, entryOffset(halfFloats, directories(halfFloats)[0], 258) + 8, 2, 16);
    auto longIntegers = fixture("int32.tif");
    putNumber(longIntegers, entryOffset(longIntegers, directories(longIntegers)[0], 258) + 8, 2,
              64);
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    for (const Case& c :
         {Case{halfFloats, "TIFF Read Error: 16-bit floating-point samples are not supported."},
          Case{longIntegers, "TIFF Read Error: 64-bit integer samples are not supported."}}) {
        const HeaderRead tiff = readTiff(c.bytes);
        // The header still reads; only the image is refused, with one message.
        EXPECT_TRUE(tiff.headerOK);
        EXPECT_FALSE(tiff.imageOK);
        EXPECT_EQ(tiff.messages, std::vector<std::string>{c.message});
    }
}

TEST_F(TiffReader, RefusesCompressedData) {
    const HeaderRead tiff = readTiff(fixture("gray8_lzw.tif"));
    // Compression refuses the header itself, unlike the sample types above.
    EXPECT_FALSE(tiff.headerOK);
    EXPECT_EQ(tiff.messages, std::vector<std::string>{"TIFF Read Error: Image data is compressed. "
                                                      "Currently only uncompressed data is "
                                                      "supported."});
}

TEST_F(TiffReader, EmptiesAFrameTableLeftByAnEarlierRead) {
    frameTable.frameOffsets = {1, 2, 3};
    frameTable.frameSizes = {4, 5, 6};
    const HeaderRead tiff = readTiff(fixture("stack16_contiguous_be.tif"));
    EXPECT_TRUE(tiff.headerOK);
    // A stack without separate planes must empty the table rather than keep the three stale
    // offsets.
    EXPECT_EQ(frameTable.frameOffsetCount(), 0u);
}

TEST_F(TiffReader, DamagedChainsEndSafely) {
    const auto stack = fixture("stack16_contiguous_be.tif");
    const auto stackDirectories = directories(stack);
    const auto single = fixture("gray8_le.tif");
    const std::size_t singleDirectory = directories(single)[0];
    const auto nextLink = [](const std::vector<std::uint8_t>& bytes, std::size_t directory) {
        // Offset of the 4-byte next-directory link, which follows the count and the 12-byte
        // entries.
        return directory + 2 + 12 * numberAt(bytes, directory, 2);
    };
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
        bool headerOK;
        std::int32_t zDim;
    };
    std::vector<Case> cases;
    {
        auto loop = stack; // the last page links back to the first
        putNumber(loop, nextLink(loop, stackDirectories[2]), 4,
                  static_cast<std::uint32_t>(stackDirectories[0]));
        cases.push_back({"chain that loops", loop, true, 3});
    }
    {
        auto self = single;
        putNumber(self, nextLink(self, singleDirectory), 4,
                  static_cast<std::uint32_t>(singleDirectory));
        cases.push_back({"directory naming itself next", self, true, 1});
    }
    {
        auto inside = stack; // the second page links into the middle of the first directory
        // The link lands one entry into the first directory, not at a directory's start, so the
        // header is refused.
        putNumber(inside, nextLink(inside, stackDirectories[1]), 4,
                  static_cast<std::uint32_t>(stackDirectories[0] + 12));
        cases.push_back({"link into a directory", inside, false, 1});
    }
    {
        auto tooMany = single;
        // 65535 entries would need 2 + 12 * 65535 = 786422 bytes.
        putNumber(tooMany, singleDirectory, 2, 0xFFFF);
        cases.push_back({"entry count beyond the file", tooMany, false, 1});
    }
    {
        auto none = single;
        putNumber(none, 4, 4, 0);
        cases.push_back({"no directory", none, false, 1});
    }
    {
        auto beyond = single;
        // Ten bytes before the end cannot hold a count, one entry and a link, which take 2 + 12 +
        // 4 = 18 bytes.
        putNumber(beyond, 4, 4, static_cast<std::uint32_t>(beyond.size() - 10));
        cases.push_back({"directory at the end", beyond, false, 1});
    }
    {
        auto noMagic = single;
        putNumber(noMagic, 2, 2, 43);
        cases.push_back({"no 42", noMagic, false, 1});
    }
    // 27 bytes, one short of the 28 the case names.
    cases.push_back({"shorter than 28 bytes", {single.begin(), single.begin() + 27}, false, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeaderRead tiff = readTiff(c.bytes);
        EXPECT_EQ(tiff.headerOK, c.headerOK);
        // No damaged case clears imageOK or adds a message; only headerOK tells them apart.
        EXPECT_TRUE(tiff.imageOK);
        EXPECT_TRUE(tiff.messages.empty());
        if (c.headerOK) {
            EXPECT_EQ(tiff.image.zDim, c.zDim);
        }
    }
}

TEST_F(TiffReader, ValuesBeyondTheFileRaiseTheIoError) {
    const auto single = fixture("gray8_le.tif");
    const std::size_t directory = directories(single)[0];
    auto strips = single; // 2^28 strip offsets at offset 8
    const std::size_t entry = entryOffset(strips, directory, 273);
    // Type 4 (LONG), count 2^28, offsets at byte 8: 2^28 four-byte offsets reach 1 GiB.
    putNumber(strips, entry + 2, 2, 4);
    putNumber(strips, entry + 4, 4, 0x10000000);
    putNumber(strips, entry + 8, 4, 8);
    auto resolution = single; // the x resolution's rational past the end
    // Tag 282 is XResolution, whose RATIONAL is read from this offset.
    putNumber(resolution, entryOffset(resolution, directory, 282) + 8, 4, 0xFFFFFFF0);
    for (const auto& bytes : {strips, resolution}) {
        TemporaryFolder folder;
        const std::string name = folder.write("image.tif", bytes);
        DICOMdata image;
        // headerOK starts true, so the false found after the throw was set by the reader.
        bool headerOK = true, imageOK = false;
        EXPECT_THROW(readTiffHeader(name, image, headerOK, imageOK), IoError);
        EXPECT_FALSE(headerOK);
    }
}

namespace {

// A little-endian stack of 1 x 1 8-bit pages, each plane's byte stored before its directory.
std::vector<std::uint8_t> stackOfTinyPages(std::uint32_t pages) {
    // 'II' and 42 open a little-endian TIFF. The first page fills in the first directory offset at
    // bytes 4 to 7.
    std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::size_t link = 4;
    for (std::uint32_t page = 0; page < pages; ++page) {
        const auto plane = static_cast<std::uint32_t>(bytes.size());
        // The page number cut to a byte, then a zero that keeps each directory at an even offset.
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(page), 0});
        putNumber(bytes, link, 4, static_cast<std::uint32_t>(bytes.size()));
        const std::size_t directory = bytes.size();
        // resize zero-fills, so the last page's next link stays 0 and ends the chain.
        bytes.resize(directory + 2 + 12 * 5 + 4);
        putNumber(bytes, directory, 2, 5);
        const std::uint32_t entries[5][4] = {
            {256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {273, 4, 1, plane}, {279, 4, 1, 1}};
        for (std::size_t e = 0; e < 5; ++e) {
            const std::size_t at = directory + 2 + 12 * e;
            putNumber(bytes, at, 2, entries[e][0]);
            putNumber(bytes, at + 2, 2, entries[e][1]);
            putNumber(bytes, at + 4, 4, entries[e][2]);
            putNumber(bytes, at + 8, entries[e][1] == 3 ? 2 : 4, entries[e][3]);
        }
        // Each page takes 2 + 2 + 60 + 4 = 68 bytes, so page p's byte lies at 8 + 68p.
        link = directory + 2 + 12 * 5;
    }
    return bytes;
}

} // namespace

TEST_F(TiffReader, AStackBeyondTheOffsetListIsRefused) {
    for (const std::uint32_t pages : {6000u, 6001u}) {
        SCOPED_TRACE(pages);
        const HeaderRead tiff = readTiff(stackOfTinyPages(pages));
        EXPECT_TRUE(tiff.headerOK);
        // zDim counts every page even when the image is refused.
        EXPECT_EQ(tiff.image.zDim, static_cast<std::int32_t>(pages));
        if (pages == 6000) {
            EXPECT_TRUE(tiff.imageOK);
            EXPECT_TRUE(tiff.messages.empty());
            ASSERT_EQ(frameTable.frameOffsetCount(), 6000u);
            // 8 + 68 * 5999 = 407940, the last page's byte.
            EXPECT_EQ(frameTable.frameOffsets[5999], 8 + 68 * 5999);
        } else {
            EXPECT_FALSE(tiff.imageOK);
            EXPECT_EQ(tiff.messages,
                      std::vector<std::string>{"This TIFF file has too many slices (6001)."});
            EXPECT_EQ(frameTable.frameOffsetCount(), 0u);
        }
    }
}

TEST_F(TiffReader, AMissingFileCannotBeShown) {
    HeaderRead start;
    start.fileName = (fixtures / "absent.tif").string();
    // Both flags start true, so the false results come from the read.
    start.headerOK = start.imageOK = true;
    const HeaderRead read = readHeader(readTiffHeader, start);
    EXPECT_FALSE(read.headerOK);
    EXPECT_FALSE(read.imageOK);
}
