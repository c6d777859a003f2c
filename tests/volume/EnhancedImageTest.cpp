// Enhanced multi-frame images: each frame placed by its own functional groups, the frames made
// into the volumes they describe. Every fixture frame's samples hold 10 × (volume + 1) + slice + 1
// (tests/data/enhanced/make_enhanced.py), so the order is checked from the pixels.
#include "Corpus.h"
#include "DICOMdataFields.h"
#include "DicomBuilder.h"
#include "FunctionalGroups.h"
#include "MappedFile.h"
#include "SeriesIndex.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(DIB_TEST_DATA) / "enhanced";

std::shared_ptr<const IndexedFile> indexed(const fs::path& path) {
    auto file = readIndexedFile(path.string());
    if (!file) return nullptr;
    return std::make_shared<const IndexedFile>(std::move(*file));
}

// The first sample of a frame of 16-bit samples, read where the header says the pixels start.
std::uint16_t contentOf(const SliceEntry& slice) {
    const MappedFile file(slice.file->path);
    const DICOMdata& d = slice.file->header;
    const auto at = static_cast<std::size_t>(d.imageStart +
                                             std::int64_t{slice.frame - 1} * d.xDim * d.yDim * 2);
    return static_cast<std::uint16_t>(file.bytes()[at] | file.bytes()[at + 1] << 8);
}

std::vector<std::vector<std::uint16_t>> contents(const VolumeSet& set) {
    std::vector<std::vector<std::uint16_t>> found;
    for (const Volume& volume : set.volumes) {
        found.emplace_back();
        for (const SliceEntry& slice : volume.slices) found.back().push_back(contentOf(slice));
    }
    return found;
}

struct Keys {
    std::int32_t echo, temporal;
    bool operator==(const Keys&) const = default;
};

std::vector<Keys> keysOf(const VolumeSet& set) {
    std::vector<Keys> keys;
    for (const Volume& volume : set.volumes)
        keys.push_back({volume.echoNumber, volume.temporalPosition});
    return keys;
}

} // namespace

TEST(EnhancedImages, FramesMakeTheVolumesTheirGroupsDescribe) {
    struct Case {
        const char* file;
        std::vector<std::vector<std::uint16_t>> volumes; // contents in order
        std::vector<Keys> keys;
        double spacing;
        bool ownVolumes; // not the frames in stored order
    };
    const std::vector<Case> cases = {
        {"four_d.dcm", {{11, 12, 13}, {21, 22, 23}}, {{0, 1}, {0, 2}}, 4.0, true},
        {"shared_orientation.dcm", {{11, 12, 13, 14}}, {{0, 0}}, 2.5, true},
        {"two_echoes.dcm", {{11, 12}, {21, 22}}, {{1, 0}, {2, 0}}, 3.0, true},
        // Frame 2's position is NaN: nothing places the frames, which stay as stored.
        {"damaged.dcm", {{11, 12}}, {{0, 0}}, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = indexed(fixtures / c.file);
        ASSERT_TRUE(file);
        const std::optional<VolumeSet> set = volumesOfFile(file);
        ASSERT_EQ(set.has_value(), c.ownVolumes);

        // The folder index makes the same volumes of the file.
        TemporaryFolder folder;
        fs::copy_file(fixtures / c.file, folder.path() / c.file);
        const SeriesIndex index = indexFolder(folder.path().string());
        ASSERT_EQ(index.series.size(), 1u);
        ASSERT_EQ(index.series[0].volumeSets.size(), 1u);
        const VolumeSet& indexedSet = index.series[0].volumeSets[0];
        EXPECT_EQ(contents(indexedSet), c.volumes);
        EXPECT_EQ(keysOf(indexedSet), c.keys);
        for (const Volume& volume : indexedSet.volumes) {
            EXPECT_DOUBLE_EQ(volume.spacing, c.spacing);
            EXPECT_TRUE(volume.messages.empty());
        }
        if (!set) continue;
        EXPECT_EQ(contents(*set), c.volumes);
        EXPECT_EQ(keysOf(*set), c.keys);
    }
}

TEST(EnhancedImages, FrameGeometryAndSharedPixelMeasuresAreRead) {
    const auto file = indexed(fixtures / "four_d.dcm");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->frameCount, 6);
    ASSERT_EQ(file->frameGeometry.size(), 6u);
    const FrameGeometry& first = file->frameGeometry[0]; // the second slice's second time point
    EXPECT_EQ(first.position, (std::array<double, 3>{-4.0, -120.0, 40.0}));
    EXPECT_EQ(first.orientation, (std::array<double, 6>{0, 1, 0, 0, 0, -1}));
    EXPECT_EQ(first.temporalPositionIndex, 2);
    EXPECT_EQ(first.inStackPositionNumber, 2);
    EXPECT_EQ(first.stackID, "1");
    EXPECT_EQ(first.echoTime, 12.5);
    const PixelMeasures& measures = file->sharedPixelMeasures;
    EXPECT_EQ(measures.pixelSpacing, (std::array<double, 2>{0.5, 0.75}));
    EXPECT_EQ(measures.sliceThickness, 4.0);
    EXPECT_FALSE(measures.spacingBetweenSlices);

    const std::optional<VolumeSet> set = volumesOfFile(file);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->orientation, (std::array<double, 6>{0, 1, 0, 0, 0, -1}));
    EXPECT_EQ(set->normal, (Vector3{-1, 0, 0}));
    EXPECT_EQ(set->volumes[1].slices[2].position, (Vector3{-8.0, -120.0, 40.0}));

    // The same image deflated: its groups are read from the inflated data set.
    const auto deflated = indexed(fixtures / "deflated.dcm");
    ASSERT_TRUE(deflated);
    const std::optional<VolumeSet> deflatedSet = volumesOfFile(deflated);
    ASSERT_TRUE(deflatedSet);
    ASSERT_EQ(deflatedSet->volumes.size(), 2u);
    for (std::size_t v = 0; v < 2; ++v)
        for (std::size_t s = 0; s < 3; ++s)
            EXPECT_EQ(deflatedSet->volumes[v].slices.at(s).frame,
                      set->volumes[v].slices.at(s).frame);

    // The classic top-level fields are what they were: the groups are no top-level values.
    EXPECT_FALSE(file->header.imagePositionPatient);
    EXPECT_FALSE(file->header.imageOrientationPatient);
    EXPECT_EQ(file->header.temporalPositionIdentifier, 0);
}

namespace {

// An enhanced image of slices × volumes frames of 2 × 2 samples, stored volume by volume with
// the slices against the normal, every group of undefined length: each frame's item takes about
// 130 bytes, so a thousand frames put the pixel data far beyond the first 64 KiB.
// before adds elements ahead of the groups.
std::vector<std::uint8_t>
largeEnhancedImage(int slices, int volumes, const std::function<void(DicomBuilder&)>& before = {}) {
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1");
    b.text(0x0020, 0x000E, "UI", "1.2.826.0.1.77");
    if (before) before(b);
    b.text(0x0028, 0x0008, "IS", std::to_string(slices * volumes));
    b.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2).uint16(0x0028, 0x0100, 16);
    b.header(0x5200, 0x9229, "SQ", 0xFFFFFFFF).itemStart();
    b.header(0x0020, 0x9116, "SQ", 0xFFFFFFFF).itemStart();
    b.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0").itemEnd().sequenceEnd();
    b.itemEnd().sequenceEnd();
    b.header(0x5200, 0x9230, "SQ", 0xFFFFFFFF);
    std::vector<std::uint16_t> samples;
    for (int v = 0; v < volumes; ++v)
        for (int s = slices - 1; s >= 0; --s) {
            b.itemStart().header(0x0020, 0x9111, "SQ", 0xFFFFFFFF).itemStart();
            b.element(0x0020, 0x9128, "UL",
                      std::vector<std::uint8_t>{static_cast<std::uint8_t>(v + 1), 0, 0, 0});
            b.itemEnd().sequenceEnd();
            b.header(0x0020, 0x9113, "SQ", 0xFFFFFFFF).itemStart();
            b.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(s * 2));
            b.itemEnd().sequenceEnd().itemEnd();
            samples.insert(samples.end(), 4, static_cast<std::uint16_t>(1000 * v + s));
        }
    b.sequenceEnd();
    return pixels16(b, samples).bytes();
}

} // namespace

TEST(EnhancedImages, GroupsOfAThousandFramesAreReadBeyondTheFirstBytes) {
    TemporaryFolder folder;
    const std::vector<std::uint8_t> bytes = largeEnhancedImage(250, 4);
    const std::string path = folder.write("large.dcm", bytes);
    const auto file = indexed(path);
    ASSERT_TRUE(file);
    EXPECT_GT(file->header.imageStart, 100 * 1024);
    ASSERT_EQ(file->frameGeometry.size(), 1000u);
    EXPECT_EQ(file->frameGeometry[999].position, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(file->frameGeometry[999].temporalPositionIndex, 4);
    const std::optional<VolumeSet> set = volumesOfFile(file);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->volumes.size(), 4u);
    for (std::size_t v = 0; v < 4; ++v) {
        const Volume& volume = set->volumes[v];
        ASSERT_EQ(volume.slices.size(), 250u);
        EXPECT_EQ(volume.temporalPosition, static_cast<std::int32_t>(v + 1));
        EXPECT_DOUBLE_EQ(volume.spacing, 2.0);
        for (std::size_t s = 0; s < 250; ++s)
            ASSERT_EQ(contentOf(volume.slices[s]), 1000 * v + s) << "volume " << v;
    }
}

// A UN element of undefined length holds implicit VR contents (PS3.5 6.2.2), as an archive
// leaves a private sequence it could not name: the groups after it are read all the same.
TEST(EnhancedImages, GroupsAfterAnUnknownSequenceOfImplicitContentsAreRead) {
    TemporaryFolder folder;
    const auto bytes = largeEnhancedImage(3, 2, [](DicomBuilder& b) {
        b.header(0x0019, 0x1001, "UN", 0xFFFFFFFF);
        b.encoding(false, ByteOrder::little).itemStart();
        b.text(0x0019, 0x1002, "LO", "private");
        b.header(0x0019, 0x1003, "SQ", 0xFFFFFFFF).itemStart().text(0x0019, 0x1004, "LO", "x");
        b.itemEnd().sequenceEnd().itemEnd().sequenceEnd();
        b.encoding(true, ByteOrder::little);
    });
    const auto file = indexed(folder.write("un.dcm", bytes));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->frameGeometry.size(), 6u);
    EXPECT_EQ(file->frameGeometry[5].temporalPositionIndex, 2);
    const std::optional<VolumeSet> set = volumesOfFile(file);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->orientation, (std::array<double, 6>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(set->volumes.size(), 2u);
}

// Cut anywhere, claiming lengths no file holds, or holding more items than frames, the groups
// are read as far as they go.
TEST(EnhancedImages, DamagedGroupsAreReadWithoutFault) {
    const std::vector<std::uint8_t> whole = readWholeFile(fixtures / "four_d.dcm");
    const auto full = readFunctionalGroups(whole, 6);
    ASSERT_EQ(full.frames.size(), 6u);
    std::size_t framesPlaced = 0;
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const auto cut = readFunctionalGroups(std::span(whole).first(size), 6);
        EXPECT_TRUE(cut.frames.empty() || cut.frames.size() == 6u) << size;
        for (std::size_t f = 0; f < cut.frames.size(); ++f)
            if (cut.frames[f].position) {
                EXPECT_EQ(cut.frames[f].position, full.frames[f].position);
                ++framesPlaced;
            }
    }
    EXPECT_GT(framesPlaced, 3000u) << "cuts inside the groups keep the frames before";
    EXPECT_EQ(readFunctionalGroups(whole, 2).frames.size(), 2u) << "items beyond the frames";
    EXPECT_TRUE(readFunctionalGroups(whole, 0).frames.empty());

    TemporaryFolder folder;
    for (const std::size_t size : {600u, 1000u, 1500u, 1900u}) {
        const std::string path = folder.write("cut" + std::to_string(size) + ".dcm",
                                              std::vector(whole.begin(), whole.begin() + size));
        EXPECT_FALSE(readIndexedFile(path)) << size << ": the pixel data is not reached";
    }
    // The last frame's pixels cut: five frames are held, and placed.
    const std::string five =
        folder.write("five.dcm", std::vector(whole.begin(), whole.end() - 100));
    const auto file = indexed(five);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->frameCount, 5);
    EXPECT_EQ(file->frameGeometry.size(), 5u);

    for (const std::uint32_t length : {0xFFFFFFF0u, 7u}) {
        DicomBuilder b;
        b.preamble().transferSyntax("1.2.840.10008.1.2.1").text(0x0028, 0x0008, "IS", "3");
        b.header(0x5200, 0x9230, "SQ", length).itemStart().header(0x0020, 0x9113, "SQ", 40);
        const auto groups = readFunctionalGroups(b.bytes(), 3);
        EXPECT_EQ(groups.frames.size(), 3u) << length;
        EXPECT_FALSE(groups.frames[0].position) << length;
    }
}

TEST(CorpusEnhancedImages, ASegmentationFramePlacedByItsGroups) {
    DIB_REQUIRE_CORPUS();
    const auto file = indexed(*corpusFolder() / "dicom" / "liver_1frame.dcm");
    ASSERT_TRUE(file);
    // One frame held, three per-frame items: the first describes it.
    EXPECT_EQ(file->frameCount, 1);
    ASSERT_EQ(file->frameGeometry.size(), 1u);
    EXPECT_EQ(file->frameGeometry[0].position, (std::array<double, 3>{-235.2, -226.8, -128.69}));
    EXPECT_EQ(file->frameGeometry[0].orientation, (std::array<double, 6>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(file->sharedPixelMeasures.pixelSpacing, (std::array<double, 2>{0.810547, 0.810547}));
    EXPECT_EQ(file->sharedPixelMeasures.sliceThickness, 1.0);
    TemporaryFolder folder;
    fs::copy_file(*corpusFolder() / "dicom" / "liver_1frame.dcm", folder.path() / "liver.dcm");
    const SeriesIndex index = indexFolder(folder.path().string());
    ASSERT_EQ(index.series.size(), 1u);
    const VolumeSet& set = index.series[0].volumeSets.at(0);
    EXPECT_TRUE(set.normal);
    EXPECT_EQ(set.volumes.at(0).slices.at(0).position, file->frameGeometry[0].position);

    // A classic multi-frame file (a dose grid) keeps its frames as stored.
    const auto dose = indexed(*corpusFolder() / "dicom" / "rtdose.dcm");
    ASSERT_TRUE(dose);
    EXPECT_TRUE(dose->frameGeometry.empty());
    EXPECT_FALSE(volumesOfFile(dose));
}
