// BioRad PIC: the header, where the notes begin, and the axis notes that give voxel sizes.
// Fixtures: tests/data/research/biorad/make_fixtures.py.
#include "BioRadReader.h"
#include "Corpus.h"
#include "HeaderRead.h"
#include "IoError.h"
#include "PutNumber.h"
#include "ResearchFixtures.h"
#include "ScopedLocale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// The folder of the generated BioRad fixtures, resolved once when the test program starts.
const std::filesystem::path fixtures = researchFixtures("biorad");

// Runs the BioRad reader on the given bytes written under the name scan.pic.
HeaderRead readPic(const std::vector<std::uint8_t>& bytes) {
    return readWrittenHeader(readBioRadHeader, "scan.pic", bytes);
}

std::vector<std::uint8_t> fixture(const std::string& name) {
    return readWholeFile(fixtures / name);
}

// A 76-byte header promising notes, the voxels of nx x ny x nz, then the notes' texts.
std::vector<std::uint8_t> picFile(std::uint16_t nx, std::uint16_t ny, std::uint16_t nz,
                                  bool eightBit, const std::vector<std::string>& notes) {
    // nx is widened to size_t before multiplying, so even 65535 x 65535 x 65535 x 2 is not
    // computed in int; for example 2 x 2 x 1 at 8 bits gives 4 bytes.
    const std::size_t voxelBytes = std::size_t{nx} * ny * nz * (eightBit ? 1 : 2);
    // Voxels are filled with 0x55 and then the 76 header bytes are zeroed, so every header field
    // not set below reads 0.
    std::vector<std::uint8_t> bytes(76 + voxelBytes, 0x55);
    std::fill_n(bytes.begin(), 76, 0);
    const auto put16 = [&](std::size_t at, std::uint16_t value) {
        putNumber(bytes, at, 2, value, ByteOrder::little);
    };
    put16(0, nx);
    put16(2, ny);
    put16(4, nz);
    // Byte 10 tells whether notes follow the voxels.
    bytes[10] = notes.empty() ? 0 : 1;
    // The word at 14 is 1 for 8-bit voxels and 0 for 16-bit.
    put16(14, eightBit ? 1 : 0);
    // 12345 at 54 is the file identifier; clearing byte 54 in RefusedWithoutMessage makes the
    // reader refuse the file.
    put16(54, 12345);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        // Each note is 96 bytes: byte 2 is 1 when another note follows, and the text starts at 16,
        // cut at 80 bytes and padded with zeros.
        std::vector<std::uint8_t> note(96, 0);
        note[2] = k + 1 < notes.size() ? 1 : 0;
        std::memcpy(&note[16], notes[k].data(), std::min<std::size_t>(notes[k].size(), 80));
        bytes.insert(bytes.end(), note.begin(), note.end());
    }
    return bytes;
}

} // namespace

TEST(BioRadReader, EightAndSixteenBitFixtures) {
    struct Case {
        const char* file;
        int x, y, z, bits;
        double xMM, yMM, zMM;
        int firstVoxelOfLastSlice;
    };
    // The last slice starts at 76 + x·y·(z−1)·bits/8: for slices16 that is 76 + 5·3·3·2 = 166,
    // whose little-endian word must be 3000; nonotes.pic has no notes, so all its sizes stay 1.0
    // mm.
    for (const Case& c : {Case{"slices8.pic", 6, 4, 3, 8, 0.2, 0.2, 1.0, 14},
                          Case{"slices16.pic", 5, 3, 4, 16, 0.125, 0.25, 0.5, 3000},
                          Case{"nonotes.pic", 4, 4, 2, 8, 1.0, 1.0, 1.0, 7}}) {
        SCOPED_TRACE(c.file);
        const HeaderRead read = readHeader(readBioRadHeader, (fixtures / c.file).string());
        EXPECT_TRUE(read.headerOK && read.imageOK);
        EXPECT_TRUE(read.messages.empty());
        EXPECT_EQ(read.image.xDim, c.x);
        EXPECT_EQ(read.image.yDim, c.y);
        EXPECT_EQ(read.image.zDim, c.z);
        EXPECT_EQ(read.image.allocBits, c.bits);
        EXPECT_EQ(read.image.storedBits, c.bits);
        // Every fixture is little-endian with its voxels right after the 76-byte header.
        EXPECT_EQ(read.image.littleEndian, 1);
        EXPECT_EQ(read.image.imageStart, 76);
        EXPECT_DOUBLE_EQ(read.image.xMM, c.xMM);
        EXPECT_DOUBLE_EQ(read.image.yMM, c.yMM);
        EXPECT_DOUBLE_EQ(read.image.zMM, c.zMM);
        const std::vector<std::uint8_t> bytes = fixture(c.file);
        const std::size_t lastSlice = 76 + std::size_t(c.x) * c.y * (c.z - 1) * c.bits / 8;
        const int voxel =
            c.bits == 8 ? bytes.at(lastSlice) : bytes.at(lastSlice) | bytes.at(lastSlice + 1) << 8;
        EXPECT_EQ(voxel, c.firstVoxelOfLastSlice);
    }
}

TEST(BioRadReader, WhichNotesCount) {
    struct Case {
        const char* what;
        std::vector<std::string> notes;
        double xMM;
    };
    // Each case puts its notes after a 2 x 2 x 1 8-bit image; an expected xMM of 1.0 means the
    // notes left the default size. The first case reads 2.000000e-01 from the fourth word as 0.2
    // mm.
    for (const Case& c : {
             Case{"the fourth word", {"AXIS_2 001 0.0 2.000000e-01 microns"}, 0.2},
             Case{"a value at the end of the text", {"AXIS_2 a b 0.5"}, 0.5},
             Case{"a later note wins", {"AXIS_2 a b 0.5 um", "AXIS_2 a b 0.25 um"}, 0.25},
             Case{"six characters are passed over", {"AXIS_2"}, 1.0},
             Case{"fewer than three spaces", {"AXIS_2 001 0.5"}, 1.0},
             Case{"an empty fourth word", {"AXIS_2 a b  0.5"}, 1.0},
             Case{"text ends at the first unprintable byte", {"AXIS_2 a b\t0.5 um"}, 1.0},
             Case{"other keys are not numbers", {"LENS_MAGNIFICATION x y not-a-number"}, 1.0},
         }) {
        const HeaderRead read = readPic(picFile(2, 2, 1, true, c.notes));
        EXPECT_TRUE(read.headerOK) << c.what;
        EXPECT_DOUBLE_EQ(read.image.xMM, c.xMM) << c.what;
    }
}

TEST(BioRadReader, NoteKeysOfAnyCaseAreReadInTheTurkishLocale) {
    // Under a Turkish locale, locale-dependent upper-casing turns i into a dotted capital I, so
    // axis_2 and Axis_3 only match if the key comparison does not depend on the locale.
    const ScopedLocale turkish(turkishLocale);
    if (!turkish.active())
        GTEST_SKIP() << "the locale " << turkishLocale << " is not installed (locale-gen it)";
    const HeaderRead read =
        readPic(picFile(2, 2, 1, true, {"axis_2 a b 0.5 um", "Axis_3 a b 0.25 um"}));
    EXPECT_DOUBLE_EQ(read.image.xMM, 0.5);
    EXPECT_DOUBLE_EQ(read.image.yMM, 0.25);
}

TEST(BioRadReader, NotesBeyondTheFileAreNotRead) {
    // The header promises notes and the last note promises another; neither is in the file.
    std::vector<std::uint8_t> bytes = picFile(2, 2, 1, true, {"AXIS_2 a b 0.5 um"});
    // The note starts at 76 + 4, after the 4 voxel bytes; its byte 2 now says another note
    // follows, though the file ends there. The reader must still take the 0.5 from the note it
    // has.
    bytes[76 + 4 + 2] = 1;
    const HeaderRead read = readPic(bytes);
    EXPECT_TRUE(read.headerOK);
    EXPECT_DOUBLE_EQ(read.image.xMM, 0.5);

    // Dimensions whose voxels would run far past the end put the first note past it.
    std::vector<std::uint8_t> huge = picFile(2, 2, 1, false, {"AXIS_2 a b 0.5 um"});
    // All three sizes become 65535, so 65535³ 16-bit voxels put the first note far beyond the
    // file; the header is still accepted, but xMM stays 1.0.
    huge[0] = huge[1] = huge[2] = huge[3] = huge[4] = huge[5] = 0xff;
    const HeaderRead hugeRead = readPic(huge);
    EXPECT_TRUE(hugeRead.headerOK);
    EXPECT_EQ(hugeRead.image.xDim, 65535);
    EXPECT_DOUBLE_EQ(hugeRead.image.xMM, 1.0);
}

TEST(BioRadReader, AxisValueThatIsNoNumberRaises) {
    // The fourth word 0,2 uses a comma, and the reader throws IoError for it rather than keeping
    // the default.
    EXPECT_THROW(readPic(picFile(2, 2, 1, true, {"AXIS_3 001 0.0 0,2 microns"})), IoError);
}

TEST(BioRadReader, RefusedWithoutMessage) {
    // Clearing byte 54 breaks the identifier, and cutting at 76 bytes keeps the header but drops
    // the voxels. Both are refused with no message while imageOK stays true.
    std::vector<std::uint8_t> wrongId = fixture("slices8.pic");
    wrongId[54] = 0;
    std::vector<std::uint8_t> tooShort = fixture("slices8.pic");
    tooShort.resize(76);
    for (const auto& bytes : {wrongId, tooShort}) {
        const HeaderRead read = readPic(bytes);
        EXPECT_FALSE(read.headerOK);
        EXPECT_TRUE(read.imageOK);
        EXPECT_TRUE(read.messages.empty());
    }
    TemporaryFolder folder;
    // A file that does not exist clears both headerOK and imageOK.
    const HeaderRead missing =
        readHeader(readBioRadHeader, (folder.path() / "absent.pic").string());
    EXPECT_FALSE(missing.headerOK || missing.imageOK);
}
