// The three planes of a volume read whole: every pixel of the first, middle and last slice of
// each plane against nibabel's canonical array (NIfTI) and against a DICOM series whose voxels
// name their own stored place; voxel sizes, obliquity, 4D volumes, and what keeps the planes off.
#include "DicomBuilder.h"
#include "MemoryBudget.h"
#include "Messages.h"
#include "RecordingWindow.h"
#include "TemporaryFolder.h"
#include "Viewer.h"
#include "WindowLevel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

const std::string planesData = std::string(DIB_TEST_DATA) + "/nifti/planes/";

// nibabel's canonical (RAS+) arrays, x fastest, keyed by file and volume.
struct Canonical {
    std::array<std::int64_t, 3> shape{};
    std::vector<int> values;
    int at(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return values[static_cast<std::size_t>(x + shape[0] * (y + shape[1] * z))];
    }
};

std::map<std::pair<std::string, int>, Canonical> readExpected() {
    std::ifstream in(planesData + "expected.txt");
    std::map<std::pair<std::string, int>, Canonical> expected;
    std::string name;
    int volume = 0;
    Canonical c;
    while (in >> name >> volume >> c.shape[0] >> c.shape[1] >> c.shape[2]) {
        c.values.resize(static_cast<std::size_t>(c.shape[0] * c.shape[1] * c.shape[2]));
        for (int& value : c.values) in >> value;
        expected[{name, volume}] = c;
    }
    return expected;
}

class PlanesTest : public ::testing::Test {
  protected:
    VolumeRead read() {
        const std::optional<VolumeRequest> request = viewer.shownVolume();
        EXPECT_TRUE(request);
        if (!request) return {};
        std::atomic<bool> cancel{false};
        std::atomic<std::int64_t> done{0};
        VolumeRead outcome = readVoxelVolume(*request, cancel, done, 2);
        EXPECT_EQ(outcome.volume ? done.load() : request->dims[2], request->dims[2]);
        return outcome;
    }

    TemporaryFolder folder;
    RecordingWindow screen;
    Viewer viewer{screen, [](const std::string&) { return std::nullopt; }};
    ScopedMessageRecorder messages;
};

// The display point (towards L, P, S) under a plane's pixel, written out plane by plane.
std::array<std::int64_t, 3> underPixel(Plane plane, std::int64_t slice, std::int64_t x,
                                       std::int64_t y, const std::array<std::int64_t, 3>& dims) {
    if (plane == Plane::axial) return {x, y, slice};
    if (plane == Plane::coronal) return {x, slice, dims[2] - 1 - y};
    return {slice, x, dims[2] - 1 - y};
}

// Every pixel of a plane's first, middle and last slice holds the canonical array's voxel.
void expectPlanesMatch(const VoxelVolume& volume, const Canonical& canonical,
                       const std::string& what) {
    const std::array<std::int64_t, 3>& d = canonical.shape;
    for (const Plane plane : {Plane::axial, Plane::coronal, Plane::sagittal}) {
        const PlaneGrid grid = planeGrid(volume, plane);
        for (const std::int64_t slice : {std::int64_t{0}, grid.slices / 2, grid.slices - 1}) {
            const std::vector<std::int16_t> picture = reslice(volume, plane, slice);
            for (std::int64_t y = 0; y < grid.height; ++y)
                for (std::int64_t x = 0; x < grid.width; ++x) {
                    const auto [l, p, s] = underPixel(plane, slice, x, y, d);
                    // RAS+ runs against LPS in its first two axes.
                    const int expected = canonical.at(d[0] - 1 - l, d[1] - 1 - p, s);
                    ASSERT_EQ(picture[static_cast<std::size_t>(y * grid.width + x)], expected)
                        << what << " plane " << static_cast<int>(plane) << " slice " << slice
                        << " x " << x << " y " << y;
                }
        }
    }
}

} // namespace

TEST_F(PlanesTest, NiftiPlanesAreNibabelsCanonicalArray) {
    const auto expected = readExpected();
    ASSERT_EQ(expected.size(), 4u);
    for (const auto& [key, canonical] : expected) {
        viewer.openImage(planesData + key.first + ".nii");
        ASSERT_TRUE(viewer.state().imageOK) << key.first;
        viewer.showVolume(key.second);
        const VolumeRead outcome = read();
        ASSERT_TRUE(outcome.volume) << key.first << ": " << outcome.failure;
        EXPECT_EQ(outcome.volume->layout.dims, canonical.shape) << key.first;
        EXPECT_EQ(outcome.volume->oblique, key.first == "oblique");
        expectPlanesMatch(*outcome.volume, canonical, key.first);
    }
    EXPECT_TRUE(messages.messages().empty());
}

// 0.5 × 0.5 × 1.25 mm voxels: each plane's pixels keep their true proportions, and each plane's
// slices their positions in mm.
TEST_F(PlanesTest, PlanesKeepTheVoxelSizes) {
    viewer.openImage(planesData + "las_aniso_4d.nii");
    const VolumeRead outcome = read();
    ASSERT_TRUE(outcome.volume) << outcome.failure;
    const VoxelVolume& volume = *outcome.volume;
    const struct {
        Plane plane;
        double width, height, spacing;
    } cases[] = {{Plane::axial, 0.5, 0.5, 1.25},
                 {Plane::coronal, 0.5, 1.25, 0.5},
                 {Plane::sagittal, 0.5, 1.25, 0.5}};
    for (const auto& c : cases) {
        const PlaneGrid grid = planeGrid(volume, c.plane);
        EXPECT_DOUBLE_EQ(grid.pixelWidthMM, c.width);
        EXPECT_DOUBLE_EQ(grid.pixelHeightMM, c.height);
        EXPECT_DOUBLE_EQ(grid.sliceSpacingMM, c.spacing);
        EXPECT_NEAR(slicePositionMM(volume, c.plane, 1) - slicePositionMM(volume, c.plane, 0),
                    c.spacing, 1e-6);
    }
    // The axial slices rise towards the head from z = 0 (the affine's origin).
    EXPECT_NEAR(slicePositionMM(volume, Plane::axial, 2), 2.5, 1e-6);
}

namespace {

// A sagittal series: columns towards posterior, rows towards inferior, slices 2 mm apart
// towards the patient's left. Each voxel holds 100 column + 10 row + slice.
constexpr int columns = 4, rows = 3, slices = 5;

std::vector<std::uint8_t> sagittalSlice(int k) {
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1");
    b.header(0x0009, 0x1001, "OB", 100).fill(100, 0);
    b.text(0x0020, 0x000E, "UI", "1.2.840.99.7");
    b.text(0x0020, 0x0013, "IS", std::to_string(slices - k)); // instance order is no guide
    b.text(0x0020, 0x0032, "DS", std::to_string(2 * k) + "\\0\\0");
    b.text(0x0020, 0x0037, "DS", "0\\1\\0\\0\\0\\-1");
    b.uint16(0x0028, 0x0010, rows).uint16(0x0028, 0x0011, columns);
    b.text(0x0028, 0x0030, "DS", "1.5\\0.75");
    b.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    b.text(0x0028, 0x1052, "DS", "-1024").text(0x0028, 0x1053, "DS", "2");
    std::vector<std::uint16_t> samples;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            samples.push_back(static_cast<std::uint16_t>(100 * c + 10 * r + k));
    return pixels16(b, samples).bytes();
}

} // namespace

TEST_F(PlanesTest, SagittalSeriesIsReadInEveryPlane) {
    std::vector<std::string> paths;
    for (int k = 0; k < slices; ++k)
        paths.push_back(
            folder.write("s" + std::to_string(k * 7 % slices) + ".dcm", sagittalSlice(k)));
    viewer.state().seriesLoading = true;
    viewer.openImage(paths[2]);
    ASSERT_EQ(viewer.DCMimageSlices(), slices);
    const VolumeRead outcome = read();
    ASSERT_TRUE(outcome.volume) << outcome.failure;
    const VoxelVolume& volume = *outcome.volume;
    // Display: columns towards L (the slices), rows towards P (the columns), slices towards S
    // (the rows, reversed).
    EXPECT_EQ(volume.layout.dims, (std::array<std::int64_t, 3>{slices, columns, rows}));
    Canonical canonical; // built in RAS+ from the stored place, as nibabel would
    canonical.shape = {slices, columns, rows};
    for (int z = 0; z < rows; ++z)
        for (int y = 0; y < columns; ++y)
            for (int x = 0; x < slices; ++x) {
                const int l = slices - 1 - x, p = columns - 1 - y, s = z;
                canonical.values.push_back(100 * p + 10 * (rows - 1 - s) + l);
            }
    expectPlanesMatch(volume, canonical, "sagittal series");
    // Calibrated values: stored × 2 − 1024.
    EXPECT_DOUBLE_EQ(calibratedValue(volume, {4, 1, 0}), (100 * 1 + 10 * 2 + 4) * 2 - 1024);
    EXPECT_DOUBLE_EQ(planeGrid(volume, Plane::sagittal).pixelWidthMM, 0.75);
    EXPECT_DOUBLE_EQ(planeGrid(volume, Plane::sagittal).pixelHeightMM, 1.5);
    EXPECT_DOUBLE_EQ(planeGrid(volume, Plane::axial).pixelWidthMM, 2.0);
    EXPECT_NEAR(slicePositionMM(volume, Plane::sagittal, 3), 6.0, 1e-9);
}

// Slices with rescales of their own share one in the volume, every calibrated value kept to
// within a step of it.
TEST_F(PlanesTest, SlicesOfTheirOwnRescaleShareOne) {
    std::vector<std::string> paths;
    for (int k = 0; k < 3; ++k) {
        DicomBuilder b;
        b.preamble().transferSyntax("1.2.840.10008.1.2.1");
        b.header(0x0009, 0x1001, "OB", 100).fill(100, 0);
        b.text(0x0020, 0x000E, "UI", "1.2.840.99.8");
        b.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(k));
        b.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        b.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2);
        b.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
        b.text(0x0028, 0x1053, "DS", std::to_string(k + 1) + ".5");
        paths.push_back(folder.write("r" + std::to_string(k) + ".dcm",
                                     pixels16(b, {0, 10, 100, 1000}).bytes()));
    }
    viewer.state().seriesLoading = true;
    viewer.openImage(paths[0]);
    const VolumeRead outcome = read();
    ASSERT_TRUE(outcome.volume) << outcome.failure;
    const double step = outcome.volume->slope;
    for (std::int64_t k = 0; k < 3; ++k)
        EXPECT_NEAR(calibratedValue(*outcome.volume, {1, 1, k}), 1000 * (k + 1.5), step) << k;
}

TEST_F(PlanesTest, WhatKeepsThePlanesOff) {
    viewer.openImage(planesData + "sagittal.nii");
    setMemoryBudget(100);
    VolumeRead outcome = read();
    setMemoryBudget(0);
    EXPECT_FALSE(outcome.volume);
    EXPECT_EQ(outcome.failure, "The volume needs 1 MB, more than the memory budget of 1 MB: "
                               "the planes are off.");
    DicomBuilder one = imageStart();
    one.header(0x0009, 0x1001, "OB", 300).fill(300, 0); // files under 301 bytes are no image
    viewer.openImage(folder.write("one.dcm", pixels16(one, {1, 2, 3, 4}).bytes()));
    outcome = read();
    EXPECT_EQ(outcome.failure, "The planes need a volume of two slices or more.");
}

// The picture of a plane: through the window, in the scheme's colours, as the slice view shows.
TEST_F(PlanesTest, WindowedPlaneUsesTheViewersLevels) {
    viewer.openImage(planesData + "sagittal.nii");
    const VolumeRead outcome = read();
    ASSERT_TRUE(outcome.volume);
    const VoxelVolume& volume = *outcome.volume;
    const PlaneColours colours = planeColours(volume, 200, 400, viewer.state());
    const PlaneGrid grid = planeGrid(volume, Plane::coronal);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(grid.width * grid.height));
    windowPlane(volume, Plane::coronal, 1, colours, picture);
    const std::vector<std::int16_t> values = reslice(volume, Plane::coronal, 1);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const int level = std::clamp(static_cast<int>((values[i] - 0) * 255 / 400), 0, 255);
        EXPECT_NEAR(static_cast<int>(picture[i] & 0xFF), level, 1) << i;
    }
    EXPECT_THROW(windowPlane(volume, Plane::coronal, grid.slices, colours, picture),
                 std::out_of_range);
}

namespace {

const std::string geometryData = std::string(DIB_TEST_DATA) + "/geometry/";

// A fixture's geometry as make_geometry.py computed it from the tags.
struct ReferenceGeometry {
    double step = 0.0;
    std::array<double, 3> voxel{};
    std::array<double, 12> affine{};
};

std::vector<double> numbersOf(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    for (std::string number; std::getline(in, number, ',');) numbers.push_back(std::stod(number));
    return numbers;
}

ReferenceGeometry referenceOf(const std::string& name) {
    std::ifstream in(geometryData + "references.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string file, field;
        fields >> file;
        if (file != name) continue;
        ReferenceGeometry reference;
        while (fields >> field) {
            const std::string key = field.substr(0, field.find('='));
            const std::vector<double> values = numbersOf(field.substr(key.size() + 1));
            if (key == "step") reference.step = values.at(0);
            if (key == "voxel") std::copy_n(values.begin(), 3, reference.voxel.begin());
            if (key == "affine") std::copy_n(values.begin(), 12, reference.affine.begin());
        }
        return reference;
    }
    ADD_FAILURE() << name << " has no reference";
    return {};
}

} // namespace

// An enhanced file opened alone is placed by its functional groups: its frames stand in the
// plane they were acquired in, in order from the patient's feet, front or right whatever their
// stored order, one step apart along the normal (not the Slice Thickness of overlapping slices),
// with the pixel spacing that measurements take and the letters of its orientation. Every frame
// holds its place's number from 1.
TEST_F(PlanesTest, EnhancedFilesAreReadAsTheirGroupsPlaceThem) {
    const struct {
        const char* file;
        bool seriesLoading;
        Plane acquired;
        std::size_t axis; // the LPS axis the frames step along
        EdgeLetters letters;
        bool storedFromFirst; // frame 1 is the reference's first slice
    } cases[] = {
        {"overlap_ct.dcm", false, Plane::axial, 2, {"R", "L", "A", "P"}, true},
        {"overlap_ct.dcm", true, Plane::axial, 2, {"R", "L", "A", "P"}, true},
        {"sagittal_mr.dcm", false, Plane::sagittal, 0, {"A", "P", "S", "I"}, true},
        {"undefined_mr.dcm", false, Plane::coronal, 1, {"R", "L", "S", "I"}, true},
        {"reversed_ct.dcm", false, Plane::axial, 2, {"R", "L", "A", "P"}, false},
        {"reversed_ct.dcm", true, Plane::axial, 2, {"R", "L", "A", "P"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.seriesLoading ? " as a series" : " alone"));
        const ReferenceGeometry reference = referenceOf(c.file);
        viewer.state().seriesLoading = c.seriesLoading;
        viewer.openImage(geometryData + c.file);
        ASSERT_TRUE(viewer.state().imageOK);
        const DICOMdata& d = viewer.state().DICOMdata;
        EXPECT_DOUBLE_EQ(d.xMM, reference.voxel[0]);
        EXPECT_DOUBLE_EQ(d.yMM, reference.voxel[1]);
        EXPECT_DOUBLE_EQ(d.zMM, reference.step);
        ASSERT_TRUE(d.imageOrientationPatient);
        EXPECT_EQ(edgeLetters(*d.imageOrientationPatient), c.letters);
        const std::optional<VolumeRequest> request = viewer.shownVolume();
        ASSERT_TRUE(request);
        for (std::size_t i = 0; c.storedFromFirst && i < 12; ++i)
            EXPECT_NEAR(request->geometry.voxelToLps[i], reference.affine[i], 1e-9) << i;
        const VolumeRead outcome = read();
        ASSERT_TRUE(outcome.volume) << outcome.failure;
        const VoxelVolume& volume = *outcome.volume;
        const PlaneGrid grid = planeGrid(volume, c.acquired);
        ASSERT_EQ(grid.slices, 12);
        EXPECT_NEAR(grid.sliceSpacingMM, reference.step, 1e-9);
        EXPECT_DOUBLE_EQ(std::min(grid.pixelWidthMM, grid.pixelHeightMM),
                         std::min(reference.voxel[0], reference.voxel[1]));
        for (std::int64_t s = 0; s < grid.slices; ++s) {
            const std::vector<std::int16_t> picture = reslice(volume, c.acquired, s);
            EXPECT_EQ(std::count(picture.begin(), picture.end(), s + 1),
                      static_cast<std::ptrdiff_t>(picture.size()))
                << "slice " << s;
            const double* row = reference.affine.data() + 4 * c.axis;
            EXPECT_NEAR(slicePositionMM(volume, c.acquired, s),
                        row[3] + static_cast<double>(s) * row[2], 1e-9);
        }
        EXPECT_TRUE(messages.messages().empty());
    }
}
