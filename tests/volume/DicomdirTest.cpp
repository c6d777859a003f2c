// DICOMDIRs: the small CD in tests/data/dicomdir (made by DCMTK's dcmmkdir, then renamed to
// mixed case), copies of it with files renamed or removed, damaged copies, and directories
// written by the test itself for the encodings dcmmkdir does not write.
#include "Dicomdir.h"
#include "Corpus.h"
#include "DicomBuilder.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace {

const fs::path fixture = fs::path(DIB_TEST_DATA) / "dicomdir";
const std::string axialUID = "1.2.826.0.1.3680043.9.7434.2.1";
const std::string sagittalUID = "1.2.826.0.1.3680043.9.7434.2.2";

// The fixture copied into a temporary folder, to be changed by the test.
struct CopiedDisc {
    TemporaryFolder folder;
    fs::path root = folder.path() / "disc";
    CopiedDisc() { fs::copy(fixture, root, fs::copy_options::recursive); }
    std::string dicomdir() const { return (root / "DICOMDIR").string(); }
};

std::vector<std::string> namesOf(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(fs::path(path).filename().string());
    return names;
}

// The offset of the value of the nth (0-based) element with this tag in an explicit
// little-endian file with short lengths.
std::size_t valueOffset(const std::vector<std::uint8_t>& bytes, std::uint16_t group,
                        std::uint16_t element, int nth) {
    const std::uint8_t key[] = {
        static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(group >> 8),
        static_cast<std::uint8_t>(element), static_cast<std::uint8_t>(element >> 8)};
    auto at = bytes.begin();
    for (int n = 0;; ++n) {
        at = std::search(at, bytes.end(), std::begin(key), std::end(key));
        if (at == bytes.end()) throw std::runtime_error("tag not found");
        if (n == nth) return static_cast<std::size_t>(at - bytes.begin()) + 8;
        ++at;
    }
}

void putUint32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

TEST(Dicomdir, ListsTheSeriesOfTheDiscWithTheirFilesFoundInAnyCase) {
    const auto directory = readDicomdir((fixture / "DICOMDIR").string());
    ASSERT_TRUE(directory);
    EXPECT_FALSE(directory->damaged);
    EXPECT_EQ(directory->filesMissing, 0);
    ASSERT_EQ(directory->series.size(), 2u);
    const DicomdirSeries& axial = directory->series[0];
    EXPECT_EQ(axial.uid, axialUID);
    EXPECT_EQ(axial.modality, "MR");
    EXPECT_EQ(axial.patientName, "Doe^Jane");
    EXPECT_EQ(axial.patientID, "PID042");
    EXPECT_EQ(axial.studyDescription, "Brain study");
    EXPECT_EQ(axial.studyDate, "20240102");
    // On disc as Dicom/Images/im0001 and Im0002, named DICOM\IMAGES\IM0001 and IM0002.
    ASSERT_EQ(axial.files.size(), 2u);
    EXPECT_EQ(axial.files[0], (fixture / "Dicom" / "Images" / "im0001").string());
    EXPECT_EQ(axial.files[1], (fixture / "Dicom" / "Images" / "Im0002").string());
    EXPECT_EQ(directory->series[1].uid, sagittalUID);
    EXPECT_EQ(namesOf(directory->series[1].files), std::vector<std::string>{"IM0003"});
}

TEST(Dicomdir, FindsFilesAfterTheirFoldersChangeCaseAndLeavesOutMissingOnes) {
    CopiedDisc disc;
    fs::rename(disc.root / "Dicom", disc.root / "dICOM");
    fs::remove(disc.root / "dICOM" / "Images" / "IM0003");
    const auto directory = readDicomdir(disc.dicomdir());
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->filesMissing, 1);
    // The sagittal series had no other file.
    ASSERT_EQ(directory->series.size(), 1u);
    EXPECT_EQ(directory->series[0].files[0], (disc.root / "dICOM" / "Images" / "im0001").string());
}

TEST(Dicomdir, IndexesItsFilesAsAFolderIndexWould) {
    const auto directory = readDicomdir((fixture / "DICOMDIR").string());
    ASSERT_TRUE(directory);
    const SeriesIndex index = indexDicomdir(*directory);
    EXPECT_EQ(index.folder, fixture.string());
    EXPECT_EQ(index.filesRead, 3);
    EXPECT_EQ(index.filesPassedOver, 0);
    ASSERT_EQ(index.series.size(), 2u);
    EXPECT_EQ(index.series[0].uid, axialUID);
    EXPECT_EQ(index.series[0].sliceCount, 2);
    EXPECT_EQ(index.series[0].description, "Head axial");
    EXPECT_EQ(index.series[1].uid, sagittalUID);
    EXPECT_EQ(index.series[1].sliceCount, 1);
}

TEST(Dicomdir, IsKnownByItsNameOrItsMetaHeader) {
    CopiedDisc disc;
    fs::copy_file(disc.root / "DICOMDIR", disc.root / "index.dat");
    fs::copy_file(disc.root / "Dicom" / "Images" / "IM0003", disc.root / "dicomDir");
    EXPECT_TRUE(isDicomdir(disc.dicomdir()));
    EXPECT_TRUE(isDicomdir((disc.root / "index.dat").string()));
    EXPECT_TRUE(isDicomdir((disc.root / "dicomDir").string()));
    EXPECT_FALSE(isDicomdir((disc.root / "Dicom" / "Images" / "IM0003").string()));
    EXPECT_FALSE(isDicomdir((disc.root / "Dicom").string()));
    EXPECT_FALSE(isDicomdir((disc.root / "absent").string()));
    // An image is no directory, whatever its name.
    EXPECT_FALSE(readDicomdir((disc.root / "dicomDir").string()));
}

TEST(Dicomdir, DamagedOffsetsFallBackToTheOrderOfTheRecords) {
    const auto original = readWholeFile(fixture / "DICOMDIR");
    struct Case {
        const char* name;
        std::uint16_t element;
        int nth;
        std::uint32_t value;
    };
    // Records in order: patient 408, study 496, series 660, image 774, image 970, series 1166,
    // image 1280.
    const Case cases[] = {
        {"root beyond the file", 0x1200, 0, 0xFFFFFFF0u},
        {"root inside a record", 0x1200, 0, 410},
        {"last image's next back to the first series", 0x1400, 6, 660},
        {"a series below itself", 0x1420, 2, 660},
        {"lower offset beyond the file", 0x1420, 1, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        auto bytes = original;
        putUint32(bytes, valueOffset(bytes, 0x0004, c.element, c.nth), c.value);
        const auto directory = parseDicomdir(bytes, fixture.string());
        ASSERT_TRUE(directory) << c.name;
        EXPECT_TRUE(directory->damaged) << c.name;
        ASSERT_EQ(directory->series.size(), 2u) << c.name;
        EXPECT_EQ(directory->series[0].files.size(), 2u) << c.name;
        EXPECT_EQ(directory->series[1].files.size(), 1u) << c.name;
    }
}

TEST(Dicomdir, FilesBelowARecordOfAnotherKindJoinNoSeries) {
    auto bytes = readWholeFile(fixture / "DICOMDIR");
    const std::string_view series = "SERIES";
    auto at = std::search(bytes.begin(), bytes.end(), series.begin(), series.end());
    at = std::search(at + 1, bytes.end(), series.begin(), series.end());
    ASSERT_NE(at, bytes.end());
    std::copy_n("PRIVAT", 6, at);
    const auto directory = parseDicomdir(bytes, fixture.string());
    ASSERT_TRUE(directory);
    EXPECT_FALSE(directory->damaged);
    ASSERT_EQ(directory->series.size(), 1u);
    EXPECT_EQ(directory->series[0].files.size(), 2u);
}

TEST(Dicomdir, TruncatedCopiesGiveWhatTheyHoldWithoutAFault) {
    const auto original = readWholeFile(fixture / "DICOMDIR");
    for (std::size_t size = 0; size < original.size(); ++size) {
        const std::span<const std::uint8_t> prefix(original.data(), size);
        const auto directory = parseDicomdir(prefix, fixture.string());
        if (!directory) continue;
        EXPECT_TRUE(directory->damaged) << size;
        EXPECT_LE(directory->series.size(), 2u) << size;
    }
    // Cut inside the last image record: the first series is whole.
    const auto directory =
        parseDicomdir(std::span(original.data(), original.size() - 30), fixture.string());
    ASSERT_TRUE(directory);
    EXPECT_TRUE(directory->damaged);
    ASSERT_EQ(directory->series.size(), 1u);
    EXPECT_EQ(directory->series[0].files.size(), 2u);
}

namespace {

// A record of undefined length, in explicit little endian, naming a file when fileID is given.
void record(DicomBuilder& b, const std::string& type, const std::string& fileID = {}) {
    b.itemStart().text(0x0004, 0x1430, "CS", type);
    if (!fileID.empty()) b.text(0x0004, 0x1500, "CS", fileID);
    b.itemEnd();
}

} // namespace

// Names leave the folder lexically or through a symbolic link, of the file or of a folder on its
// way: every name is resolved, and what lies outside is refused. A link that stays inside is
// followed.
TEST(Dicomdir, ReadsUndefinedLengthsAndRefusesNamesThatLeaveTheFolder) {
    CopiedDisc disc;
    const fs::path image = disc.root / "Dicom" / "Images" / "IM0003";
    const fs::path outsideFolder = disc.folder.path() / "folder";
    fs::create_directories(outsideFolder);
    fs::copy_file(image, disc.folder.path() / "outside");
    fs::copy_file(image, outsideFolder / "IM0003");
    fs::create_symlink(disc.folder.path() / "outside", disc.root / "FILELINK");
    fs::create_directory_symlink(outsideFolder, disc.root / "FOLDERLINK");
    fs::create_symlink(image, disc.root / "INSIDE");
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1");
    b.header(0x0004, 0x1220, "SQ", 0xFFFFFFFFu);
    record(b, "PATIENT");
    record(b, "STUDY");
    // A nested sequence of undefined length inside a record is stepped over.
    b.itemStart().text(0x0004, 0x1430, "CS", "SERIES").text(0x0020, 0x000E, "UI", "1.2.3");
    b.header(0x0040, 0xA730, "SQ", 0xFFFFFFFFu).itemStart().text(0x0040, 0xA040, "CS", "TEXT");
    b.itemEnd().sequenceEnd().itemEnd();
    record(b, "IMAGE", "..\\outside");
    record(b, "IMAGE", "DICOM\\IMAGES\\..\\IMAGES\\IM0003");
    record(b, "IMAGE", "dicom\\images\\im0003");
    record(b, "IMAGE", "DICOM\\IMAGES\\IM0009");
    record(b, "IMAGE", "FILELINK");
    record(b, "IMAGE", "FOLDERLINK\\IM0003");
    record(b, "IMAGE", "INSIDE");
    b.sequenceEnd();
    const auto directory = parseDicomdir(b.bytes(), disc.root.string());
    ASSERT_TRUE(directory);
    EXPECT_FALSE(directory->damaged);
    EXPECT_EQ(directory->filesMissing, 5);
    ASSERT_EQ(directory->series.size(), 1u);
    EXPECT_EQ(directory->series[0].uid, "1.2.3");
    EXPECT_EQ(namesOf(directory->series[0].files), (std::vector<std::string>{"IM0003", "INSIDE"}));
}

TEST(Dicomdir, RefusesDataWithoutARecordSequence) {
    EXPECT_FALSE(parseDicomdir({}, "."));
    const auto image = readWholeFile(fixture / "Dicom" / "Images" / "IM0003");
    EXPECT_FALSE(parseDicomdir(image, "."));
    EXPECT_FALSE(hasDicomdirHeader(image));
}
