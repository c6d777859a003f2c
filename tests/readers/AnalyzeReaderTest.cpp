// Analyze 7.5 headers: byte order, the fields used, and the refusals.
#include "AnalyzeReader.h"
#include "Corpus.h"
#include "HeaderRead.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

// A 348-byte header in the given byte order with the fields the reader uses.
std::vector<std::uint8_t> analyzeHeader(bool bigEndian, std::int16_t bitsPerPixel = 16) {
    // Every byte starts at zero, so each field the put lambda leaves alone reads as zero; dim[0]
    // at offset 40 stays 0 unless the dimension test overwrites it.
    std::vector<std::uint8_t> header(348, 0);
    const auto put = [&](std::size_t offset, auto value) {
        // std::bit_cast yields the value's bytes as the host stores them, and the reversal flips
        // that order for the big-endian variant before memcpy places them at the offset.
        auto bits = std::bit_cast<std::array<std::uint8_t, sizeof value>>(value);
        if (bigEndian) std::reverse(bits.begin(), bits.end());
        std::memcpy(&header[offset], bits.data(), bits.size());
    };
    // Offset 0 carries 348, the size the header states for itself.
    put(0, std::int32_t{348});
    // dim[1], dim[2] and dim[3] at 42, 44 and 46 come back as xDim 64, yDim 32 and zDim 5.
    put(42, std::int16_t{64});
    put(44, std::int16_t{32});
    put(46, std::int16_t{5});
    // bitpix at 72 is 16 by default; the refusal test passes 32.
    put(72, bitsPerPixel);
    // The voxel sizes at 80, 84 and 88 are 4-byte floats, expected back as xMM 1.5 and zMM 3.0.
    put(80, 1.5f);
    put(84, 2.5f);
    put(88, 3.0f);
    // The float at 108 gives the data offset; 352.5 lies exactly between 352 and 353, so the
    // expected 352 shows rounding to even.
    put(108, 352.5f);
    // A zero float at 112 is the slope the test expects to see copied as 0.
    put(112, 0.0f);
    return header;
}

} // namespace

TEST(AnalyzeReader, ReadsEitherByteOrderAndNamesTheDataFile) {
    // Each pass uses a fresh folder and a fresh start, so nothing carries over between the two
    // byte orders.
    for (const bool bigEndian : {false, true}) {
        TemporaryFolder folder;
        HeaderRead start;
        // The upper-case .HDR with a second dot in the stem checks that only the last extension is
        // swapped, giving brain.run.img.
        start.fileName = folder.write("brain.run.HDR", analyzeHeader(bigEndian));
        // Both values are set on the incoming image so the checks near the end of the loop can
        // show the reader starts from a cleared image.
        start.image.jpegLossless = true;
        start.image.windowWidth = 400;
        const HeaderRead read = readHeader(readAnalyzeHeader, start);
        const DICOMdata& image = read.image;
        // returned is an optional; value() throws std::bad_optional_access if the reader never set
        // it, which fails the test.
        EXPECT_TRUE(read.returned.value());
        EXPECT_TRUE(read.headerOK && read.imageOK);
        EXPECT_EQ(image.littleEndian, bigEndian ? 0 : 1);
        EXPECT_EQ(image.xDim, 64);
        EXPECT_EQ(image.yDim, 32);
        EXPECT_EQ(image.zDim, 5);
        EXPECT_EQ(image.allocBits, 16);
        EXPECT_EQ(image.xMM, 1.5);
        EXPECT_EQ(image.zMM, 3.0);
        EXPECT_EQ(image.imageStart, 352) << "352.5 rounds to even";
        EXPECT_EQ(image.slope, 0.0f) << "copied unchanged; the viewer takes 0 as 1";
        EXPECT_EQ(image.planarConfig, 1);
        EXPECT_FALSE(image.jpegLossless) << "nothing of the previous image stays";
        EXPECT_EQ(image.windowWidth, 0);
        EXPECT_EQ(read.fileName, (folder.path() / "brain.run.img").string());
        EXPECT_TRUE(read.messages.empty());
    }
}

TEST(AnalyzeReader, RefusesWhatIsNoAnalyzeHeader) {
    TemporaryFolder folder;
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool headerOK;
        std::string message;
    };
    // A valid header padded to 352 bytes: its fields are fine but the file is not 348 bytes long,
    // which the message reports as Selected:352.
    std::vector<std::uint8_t> wrongSize = analyzeHeader(false);
    wrongSize.resize(352);
    // The right length but no valid content, refused as not Analyze.
    std::vector<std::uint8_t> noMagic(348, 7);
    // The first two cases make the reader return false with headerOK false; the 32-bit case
    // returns true with headerOK true, yet every case leaves imageOK false.
    for (const Case& c :
         {Case{wrongSize, false,
               "This header file is the wrong size to be in Analyze format. Required: 348  "
               "Selected:352"},
          Case{noMagic, false,
               "This software can not read this header file.The header file is not in Analyze "
               "format."},
          Case{analyzeHeader(false, 32), true,
               "This software can only read 8/16-bit Analyze images."}}) {
        HeaderRead start;
        start.fileName = folder.write("x.hdr", c.bytes);
        // imageOK starts true so the check below proves the reader clears it.
        start.imageOK = true;
        const HeaderRead read = readHeader(readAnalyzeHeader, start);
        EXPECT_EQ(read.returned.value(), c.headerOK);
        EXPECT_EQ(read.headerOK, c.headerOK);
        EXPECT_FALSE(read.imageOK);
        EXPECT_EQ(read.messages, std::vector<std::string>{c.message});
    }
    HeaderRead missing;
    missing.fileName = (folder.path() / "missing.hdr").string();
    missing.headerOK = missing.imageOK = true;
    // A header that does not exist makes the reader return false without any message.
    const HeaderRead read = readHeader(readAnalyzeHeader, missing);
    EXPECT_FALSE(read.returned.value());
    EXPECT_TRUE(read.messages.empty());
}

// dim[0] counts the dimensions in use; every one beyond the third multiplies the volumes,
// which Analyze stores one after another.
TEST(AnalyzeReader, DimensionsBeyondTheThirdCountVolumes) {
    struct Case {
        std::vector<std::int16_t> dims; // dim[0], dim[4], dim[5], ...
        std::int32_t volumes;
    };
    // Worked cases: dim[0] of 3 ignores dim[4]=4; a zero or negative dim[4] still gives one
    // volume; 3 x 2 gives 6; four dims of 2 give 16; four of 32767 would overflow, and the
    // expected 2147483647 / 5 = 429496729 times the 5 slices stays within a 32-bit int.
    for (const Case& c :
         {Case{{3, 4}, 1}, Case{{4, 4}, 4}, Case{{4, 0}, 1}, Case{{4, -2}, 1}, Case{{5, 3, 2}, 6},
          Case{{7, 2, 2, 2, 2}, 16}, Case{{7, 32767, 32767, 32767, 32767}, 2147483647 / 5}}) {
        std::vector<std::uint8_t> header = analyzeHeader(false);
        for (std::size_t i = 0; i < c.dims.size(); ++i) {
            // Index 0 is dim[0] at offset 40; index i from 1 on lands at 46 + 2i, so 1 is dim[4]
            // at 48 and 2 is dim[5] at 50.
            const std::size_t offset = i == 0 ? 40 : 46 + 2 * i;
            // Bytes are written low first, matching the little-endian header built above.
            header[offset] = static_cast<std::uint8_t>(c.dims[i] & 0xFF);
            header[offset + 1] = static_cast<std::uint8_t>((c.dims[i] >> 8) & 0xFF);
        }
        const HeaderRead read = readWrittenHeader(readAnalyzeHeader, "v.hdr", header);
        EXPECT_EQ(read.image.volumeCount, c.volumes) << c.dims[0] << " " << c.dims[1];
        // The extra dimensions go to volumeCount only; tDim stays 1.
        EXPECT_EQ(read.image.tDim, 1);
    }
}

TEST(AnalyzeReader, StripExtension) {
    // A name that is only an extension and a name without a dot come back unchanged; otherwise
    // only the last extension goes.
    EXPECT_EQ(stripExtension(".hdr"), ".hdr");
    EXPECT_EQ(stripExtension("scan"), "scan");
    EXPECT_EQ(stripExtension("brain.run.hdr"), "brain.run");
}

// A big-endian header from nibabel's test data: 91 x 109 x 91 8-bit voxels in one volume, with the
// data file analyze.img beside it.
TEST(CorpusAnalyze, ReadsNibabelsBigEndianHeader) {
    DIB_REQUIRE_CORPUS();
    const HeaderRead read =
        readHeader(readAnalyzeHeader, (*corpusFolder() / "research" / "analyze.hdr").string());
    const DICOMdata& image = read.image;
    EXPECT_TRUE(read.returned.value());
    EXPECT_EQ(image.littleEndian, 0);
    EXPECT_EQ(image.xDim, 91);
    EXPECT_EQ(image.yDim, 109);
    EXPECT_EQ(image.zDim, 91);
    EXPECT_EQ(image.allocBits, 8);
    EXPECT_EQ(image.volumeCount, 1);
    EXPECT_TRUE(read.fileName.ends_with("analyze.img"));
}
