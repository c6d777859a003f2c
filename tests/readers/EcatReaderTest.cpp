// ECAT 7: the main header checks, the matrix directory walk and the plane offsets it leaves.
// Fixtures: tests/data/research/ecat/make_fixtures.py (voxel of matrix m, plane p, index i is
// 1000 m + 100 p + i).
#include "EcatReader.h"
#include "Corpus.h"
#include "HeaderRead.h"
#include "PutNumber.h"
#include "ResearchFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The folder of the generated ECAT fixtures, resolved once at start-up.
const std::filesystem::path fixtures = researchFixtures("ecat");

// Keeps the file's bytes next to the read result so a test can look up voxels at the offsets the
// reader reports.
struct EcatRead : HeaderRead {
    std::vector<std::uint8_t> bytes;

    // The 16-bit voxel at a file offset, in the byte order the reader decided.
    int voxelAt(std::int64_t offset) const {
        // Two bytes are combined in the order the reader chose and cast to int16_t, so words of
        // 32768 and above come back negative; bytes.at throws std::out_of_range past the end.
        const auto at = static_cast<std::size_t>(offset);
        const int first = bytes.at(at), second = bytes.at(at + 1);
        return static_cast<std::int16_t>(image.littleEndian ? second << 8 | first
                                                            : first << 8 | second);
    }
};

// answerOk is the reply passed to readWrittenHeader for a question the reader may ask;
// ZeroPlanesAsksWhetherToGoOn uses both replies.
EcatRead readEcat(const std::vector<std::uint8_t>& bytes, bool answerOk = true) {
    return {readWrittenHeader(readEcatHeader, "scan.v", bytes, answerOk), bytes};
}

std::vector<std::uint8_t> fixture(const std::string& name) {
    return readWholeFile(fixtures / name);
}

} // namespace

TEST(EcatReader, SingleFramePlanesFollowEachOtherWithoutFrameTable) {
    // frameTable is a global shared across reads; stale entries are put in first so the last check
    // can show they are released.
    frameTable.frameOffsets = {7, 8};
    frameTable.frameSizes = {1, 1};
    const EcatRead read = readEcat(fixture("single.v"));
    EXPECT_TRUE(read.headerOK);
    EXPECT_TRUE(read.imageOK);
    EXPECT_TRUE(read.messages.empty());
    EXPECT_EQ(read.image.xDim, 8);
    EXPECT_EQ(read.image.yDim, 8);
    EXPECT_EQ(read.image.zDim, 47);
    EXPECT_EQ(read.image.tDim, 1);
    EXPECT_EQ(read.image.xMM, 2.5) << "centimetres in the file";
    EXPECT_EQ(read.image.yMM, 1.25);
    EXPECT_EQ(read.image.zMM, 5.0);
    EXPECT_EQ(read.image.allocBits, 16);
    EXPECT_EQ(read.image.storedBits, 16);
    EXPECT_EQ(read.image.littleEndian, 0);
    // In 512-byte blocks the data begins at 3 × 512 = 1536.
    EXPECT_EQ(read.image.imageStart, 3 * 512);
    // Each plane is 8 × 8 voxels of 2 bytes, 128 bytes; plane 46, index 9 of matrix 0 holds 100 ×
    // 46 + 9 = 4609 by the fixture's rule.
    EXPECT_EQ(read.voxelAt(read.image.imageStart + 46 * 128 + 9 * 2), 4609);
    // The planes of a single frame follow one another, so the table stays empty and imageStart
    // alone locates them.
    EXPECT_EQ(frameTable.frameOffsetCount(), 0u) << "an earlier file's table is released";
}

TEST(EcatReader, FramesWithTheirOwnSubheadersLeaveTheFrameTable) {
    // Three frames of five planes; the directory continues in block 12, which points back.
    const EcatRead read = readEcat(fixture("dynamic.v"));
    EXPECT_TRUE(read.headerOK && read.imageOK);
    EXPECT_EQ(read.image.zDim, 15);
    EXPECT_EQ(read.image.tDim, 3);
    // One offset per plane: 3 frames of 5 planes give 15.
    ASSERT_EQ(frameTable.frameOffsetCount(), 15u);
    EXPECT_EQ(frameTable.frameSizes, std::vector<std::int64_t>(15, 0));
    EXPECT_EQ(read.image.imageStart, frameTable.frameOffsets[0]);
    // The first voxel of each plane must be 1000 × frame + 100 × plane, which shows each stored
    // offset points at its own plane.
    for (int frame = 0; frame < 3; ++frame)
        for (int plane = 0; plane < 5; ++plane)
            EXPECT_EQ(
                read.voxelAt(frameTable.frameOffsets[static_cast<std::size_t>(frame * 5 + plane)]),
                1000 * frame + 100 * plane)
                << "frame " << frame << " plane " << plane;
    // Clears the global table so later tests start empty.
    frameTable.clear();
}

TEST(EcatReader, LittleEndianFileTypeWord) {
    // The file type 7 written little-endian reads 1792 big-endian.
    const EcatRead read = readEcat(fixture("little.v"));
    EXPECT_TRUE(read.headerOK && read.imageOK);
    EXPECT_EQ(read.image.littleEndian, 1);
    EXPECT_EQ(read.image.xDim, 8);
    EXPECT_EQ(read.image.zDim, 2);
    EXPECT_EQ(read.image.xMM, 2.5);
    // Plane 1 starts 128 bytes in, and its voxel 63 is 100 + 63 = 163, read little-endian.
    EXPECT_EQ(read.voxelAt(read.image.imageStart + 128 + 63 * 2), 163);
}

TEST(EcatReader, MainHeaderRefusals) {
    struct Case {
        std::uint16_t fileType;
        std::size_t size;
        std::string message;
        bool headerOK;
    };
    const std::vector<std::uint8_t> single = fixture("single.v");
    for (const Case& c : {
             // File types 2 and 5 are refused with their messages, 9 passes silently, and type 7
             // cut to 2047 bytes is refused as too small.
             Case{2, single.size(), "Unusual ECAT filetype. Please contact the author.", false},
             Case{5, single.size(),
                  "This software does not recognize the ECAT file type. Selected filetype: 5",
                  false},
             Case{9, single.size(), "", true},
             Case{7, 2047, "This file is to small to be a ECAT format image.", false},
         }) {
        std::vector<std::uint8_t> bytes = single;
        // The file type word sits at 50, big-endian; the resize only shortens the last case.
        putNumber(bytes, 50, 2, c.fileType, ByteOrder::big);
        bytes.resize(c.size);
        const EcatRead read = readEcat(bytes);
        EXPECT_EQ(read.headerOK, c.headerOK) << c.fileType;
        EXPECT_EQ(read.imageOK, c.headerOK) << c.fileType;
        EXPECT_EQ(read.messages,
                  c.message.empty() ? std::vector<std::string>{} : std::vector{c.message});
        // A refusal leaves zDim 0; an accepted file finds the fixture's 47 planes.
        EXPECT_EQ(read.image.zDim, c.headerOK ? 47 : 0);
    }
}

TEST(EcatReader, MissingFile) {
    TemporaryFolder folder;
    const std::string name = (folder.path() / "absent.v").string();
    HeaderRead start;
    start.fileName = name;
    start.headerOK = start.imageOK = true;
    const HeaderRead read = readHeader(readEcatHeader, start);
    EXPECT_FALSE(read.headerOK || read.imageOK);
    EXPECT_EQ(read.messages, std::vector<std::string>{"Unable to find the image " + name});
}

TEST(EcatReader, ZeroPlanesAsksWhetherToGoOn) {
    std::vector<std::uint8_t> bytes = fixture("single.v");
    // The plane count at 352 becomes 0, the first of the [0/1/1] planes, frames and gates quoted
    // in the question.
    putNumber(bytes, 352, 2, 0, ByteOrder::big);
    const std::string question = "Warning: on of the planes/frames/gates values is less than 1 "
                                 "[0/1/1]. Is this file really ECAT 7 format? Press abort to "
                                 "cancel conversion. ";
    // Answering no clears both flags and leaves zDim 0; answering yes goes on and still finds the
    // 47 planes through the matrix directory.
    const EcatRead aborted = readEcat(bytes, false);
    EXPECT_EQ(aborted.messages, std::vector{question});
    EXPECT_FALSE(aborted.headerOK || aborted.imageOK);
    EXPECT_EQ(aborted.image.zDim, 0);
    const EcatRead goOn = readEcat(bytes, true);
    EXPECT_EQ(goOn.messages, std::vector{question});
    EXPECT_TRUE(goOn.headerOK && goOn.imageOK);
    EXPECT_EQ(goOn.image.zDim, 47);
}

TEST(EcatReader, DirectoryWalkStops) {
    const std::vector<std::uint8_t> dynamic = fixture("dynamic.v");
    // The first directory block is at 512; the second is at 11 × 512 = 5632, the twelfth block.
    constexpr std::size_t directory = 512, secondDirectory = 11 * 512;
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        int zDim, tDim;
        bool headerOK;
    };
    // Directory entries are 16 bytes from 16 bytes into the block, so the second matrix's entry
    // starts at directory + 32: its subheader block at +4, last block at +8 and status at +12; 5 ×
    // 512 + 8 is the 2-byte plane count of that matrix's subheader.
    for (const Case& c : {
             // A bad next-block pointer at directory + 4 ends the walk after the first block's two
             // matrices, 10 planes in 2 frames; losing the second matrix leaves 5 planes in 1
             // frame, and only a subheader before the file or one without planes clears headerOK.
             Case{"next directory block far past the end", directory + 4, 0x7fffffff, 10, 2, true},
             Case{"next directory block negative", directory + 4, 0x80000000, 10, 2, true},
             Case{"last directory block points past the end", secondDirectory + 4, 100000, 15, 3,
                  true},
             Case{"second matrix's last block past the end, its planes inside: read, then the "
                  "walk ends",
                  directory + 32 + 8, 13, 10, 2, true},
             Case{"second matrix starts past the end", directory + 32 + 4, 13, 5, 1, true},
             Case{"second matrix holds no data", directory + 32 + 12, 2, 10, 2, true},
             Case{"second matrix's subheader before the file", directory + 32 + 4, 0xfffffff0, 5, 1,
                  false},
             Case{"second matrix without planes", 5 * 512 + 8, 0, 5, 1, false},
         }) {
        std::vector<std::uint8_t> bytes = dynamic;
        // The plane count is a 2-byte field; every other target is a 4-byte word.
        putNumber(bytes, c.offset, c.offset == 5 * 512 + 8 ? 2 : 4, c.value, ByteOrder::big);
        // The table is cleared first so the count check sees only this read.
        frameTable.clear();
        const EcatRead read = readEcat(bytes);
        EXPECT_EQ(read.image.zDim, c.zDim) << c.what;
        EXPECT_EQ(read.image.tDim, c.tDim) << c.what;
        EXPECT_EQ(read.headerOK, c.headerOK) << c.what;
        EXPECT_TRUE(read.imageOK) << c.what;
        EXPECT_TRUE(read.messages.empty()) << c.what;
        // Only an accepted read of more than one frame leaves per-plane offsets; a single frame
        // leaves none.
        EXPECT_EQ(frameTable.frameOffsetCount(),
                  c.headerOK && c.zDim > 5 ? static_cast<std::size_t>(c.zDim) : 0u)
            << c.what;
    }
    frameTable.clear();
}

TEST(EcatReader, AtMostSixThousandPlanes) {
    // One matrix of 1 x 1 voxels; its planes run past its blocks, which the walk does not check.
    for (const std::uint32_t planes : {6000u, 6001u}) {
        std::vector<std::uint8_t> bytes = fixture("single.v");
        // In single.v's subheader at offset 1024 the words at +4, +6 and +8 set x and y to 1 and
        // then the plane count.
        putNumber(bytes, 2 * 512 + 4, 2, 1, ByteOrder::big);
        putNumber(bytes, 2 * 512 + 6, 2, 1, ByteOrder::big);
        putNumber(bytes, 2 * 512 + 8, 2, planes, ByteOrder::big);
        const EcatRead read = readEcat(bytes);
        // zDim reads 6000 in both cases, but 6001 planes clear headerOK and leave imageStart 0,
        // while 6000 keeps the data at 1536.
        EXPECT_EQ(read.image.zDim, 6000);
        EXPECT_EQ(read.headerOK, planes == 6000);
        EXPECT_TRUE(read.imageOK);
        EXPECT_EQ(read.image.imageStart, planes == 6000 ? 1536 : 0);
    }
}

TEST(EcatReader, NoDirectoryEntryLeavesNothingToShow) {
    std::vector<std::uint8_t> bytes = fixture("single.v");
    // The only matrix marked as holding no data.
    putNumber(bytes, 512 + 16 + 12, 4, 0, ByteOrder::big);
    // With no matrix to read, the header passes but imageOK is false and zDim and tDim stay 0.
    const EcatRead read = readEcat(bytes);
    EXPECT_TRUE(read.headerOK);
    EXPECT_FALSE(read.imageOK);
    EXPECT_EQ(read.image.zDim, 0);
    EXPECT_EQ(read.image.tDim, 0);
}

TEST(EcatReader, DamagedFilesNeverRaise) {
    // Cut and overwritten anywhere, a file is read without an I/O error.
    const std::vector<std::uint8_t> dynamic = fixture("dynamic.v");
    // Every prefix from 2048 bytes up, in steps of 61, is read; 2048 is one byte above the 2047
    // that the too-small refusal uses.
    for (std::size_t size = 2048; size <= dynamic.size(); size += 61) {
        // The cast to long gives the iterator arithmetic a signed offset.
        std::vector<std::uint8_t> bytes(dynamic.begin(), dynamic.begin() + static_cast<long>(size));
        EXPECT_NO_THROW(readEcat(bytes)) << size;
    }
    // Each 4-byte word of the first directory block in turn is set to 0xfffffffe.
    for (std::size_t offset = 512; offset < 1024; offset += 4) {
        std::vector<std::uint8_t> bytes = dynamic;
        putNumber(bytes, offset, 4, 0xfffffffe, ByteOrder::big);
        EXPECT_NO_THROW(readEcat(bytes)) << offset;
    }
    // Clears the frame table that these reads may have filled.
    frameTable.clear();
}

// nibabel 5.0 reads tinypet.v (nibabel.ecat.load(...)) as big-endian file type 7, one matrix
// of 10 x 10 x 3 16-bit voxels of 2.2024 x 2.2024 x 3.125 mm, data at block 3 (offset 1536);
// the stored values there sum to 1414460, first 3488, last 4739. Its directory entry
// [16842758, 3, 3011, 1] gives a last block far past the end of the 2136-byte file, yet the
// three planes fill the file exactly: the matrix is read.
TEST(CorpusEcat, TinyPetIsReadAsNibabelReadsIt) {
    DIB_REQUIRE_CORPUS();
    const EcatRead read = readEcat(readWholeFile(*corpusFolder() / "research/tinypet.v"));
    EXPECT_TRUE(read.messages.empty());
    EXPECT_TRUE(read.headerOK);
    EXPECT_TRUE(read.imageOK);
    EXPECT_EQ(read.image.littleEndian, 0);
    EXPECT_EQ(read.image.xDim, 10);
    EXPECT_EQ(read.image.yDim, 10);
    EXPECT_EQ(read.image.zDim, 3);
    EXPECT_EQ(read.image.tDim, 1);
    EXPECT_NEAR(read.image.xMM, 2.2024198, 1e-5);
    EXPECT_NEAR(read.image.zMM, 3.125, 1e-5);
    EXPECT_EQ(read.image.imageStart, 1536);
    EXPECT_EQ(frameTable.frameOffsetCount(), 0u);
    std::int64_t sum = 0;
    // 10 × 10 × 3 = 300 voxels of 2 bytes each, starting at 1536.
    for (std::int64_t voxel = 0; voxel < 300; ++voxel) sum += read.voxelAt(1536 + 2 * voxel);
    EXPECT_EQ(sum, 1414460);
    EXPECT_EQ(read.voxelAt(1536), 3488);
    // 598 = 2 × 299, the offset of the last voxel.
    EXPECT_EQ(read.voxelAt(1536 + 598), 4739);
}
