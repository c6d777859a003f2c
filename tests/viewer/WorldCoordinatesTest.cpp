// Positions read out and typed: NIfTI in RAS millimetres with the voxel index as the file stores
// it, whichever way the display layout turned the volume; DICOM in LPS millimetres.
#include "WorldCoordinates.h"
#include "DicomBuilder.h"
#include "Messages.h"
#include "RecordingWindow.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

const std::string worldData = std::string(DIB_TEST_DATA) + "/world/";

struct Readout {
    std::string convention;
    std::array<double, 3> world{};
    std::array<std::int64_t, 3> voxel{-1, -1, -1};
};

Readout parse(const std::string& text) {
    std::istringstream words(text);
    Readout r;
    std::string mm, voxelWord;
    words >> r.convention >> r.world[0] >> r.world[1] >> r.world[2] >> mm >> voxelWord >>
        r.voxel[0] >> r.voxel[1] >> r.voxel[2];
    return r;
}

// What make_world_fixtures.py gave nibabel: voxel (i, j, k) lies at affine × (i, j, k, 1).
struct Fixture {
    const char* name;
    std::array<double, 12> affine;
};
const Fixture fixtures[] = {
    {"sagittal_psl.nii", {0, 0, 1.5, -20, -2, 0, 0, 30, 0, -2.5, 0, 40}},
    {"axial_las.nii", {-2, 0, 0, 50, 0, 3, 0, -60, 0, 0, 4, -70}},
};

class WorldCoordinates : public ::testing::Test {
  protected:
    RecordingWindow screen;
    Viewer viewer{screen, [](const std::string&) { return std::nullopt; }};
};

} // namespace

// Every displayed voxel reads out the stored index its value names (i + 10 j + 100 k) and
// nibabel's world position of that index, to 0.1 mm; typed back, either gives the same voxel.
TEST_F(WorldCoordinates, NiftiReadsOutRasAndTheStoredVoxel) {
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        viewer.openAndLabel(worldData + f.name);
        ASSERT_TRUE(viewer.state().imageOK);
        const std::optional<WorldFrame> frame = viewer.worldFrame();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(worldConvention(*frame), "RAS");
        const DICOMdata& d = viewer.state().DICOMdata;
        for (std::int32_t slice = 1; slice <= viewer.DCMimageSlices(); ++slice) {
            viewer.showSlice(slice);
            for (std::int64_t y = 0; y < d.yDim; ++y)
                for (std::int64_t x = 0; x < d.xDim; ++x) {
                    const int value =
                        viewer.state().pixels16[static_cast<std::size_t>(y * d.xDim + x)];
                    const std::array<std::int64_t, 3> stored{value % 10, value / 10 % 10,
                                                             value / 100};
                    const Readout r =
                        parse(worldText(*frame, {double(x), double(y), double(slice - 1)}));
                    ASSERT_EQ(r.convention, "RAS");
                    ASSERT_EQ(r.voxel, stored) << x << ' ' << y << ' ' << slice;
                    for (std::size_t row = 0; row < 3; ++row) {
                        const double* m = &f.affine[4 * row];
                        EXPECT_NEAR(r.world[row],
                                    m[0] * stored[0] + m[1] * stored[1] + m[2] * stored[2] + m[3],
                                    0.051);
                    }
                    const std::array<std::int64_t, 3> shown{x, y, slice - 1};
                    std::ostringstream typedVoxel, typedWorld;
                    typedVoxel << "voxel " << stored[0] << ' ' << stored[1] << ' ' << stored[2];
                    typedWorld << r.world[0] << ", " << r.world[1] << ", " << r.world[2];
                    EXPECT_EQ(stackVoxelAt(*frame, typedVoxel.str()).stackVoxel, shown);
                    EXPECT_EQ(stackVoxelAt(*frame, typedWorld.str()).stackVoxel, shown);
                }
        }
    }
}

// A DICOM series reads out LPS; typed text that is no position of the image says why.
TEST_F(WorldCoordinates, DicomReadsOutLpsAndRefusesWhatIsNoPosition) {
    TemporaryFolder folder;
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1");
    b.header(0x0009, 0x1001, "OB", 300).fill(300, 0);
    b.text(0x0020, 0x0032, "DS", "-10\\20\\30").text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
    b.text(0x0028, 0x0030, "DS", "0.5\\0.25"); // rows 0.5 mm apart, columns 0.25 mm
    b.uint16(0x0028, 0x0010, 4).uint16(0x0028, 0x0011, 8);
    b.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    b.header(0x7FE0, 0x0010, "OW", 64).fill(64, 0);
    viewer.openAndLabel(folder.write("one.dcm", b.bytes()));
    ASSERT_TRUE(viewer.state().imageOK);
    const WorldFrame frame = *viewer.worldFrame();
    EXPECT_EQ(worldText(frame, {4, 2, 0}), "LPS -9.0 21.0 30.0 mm");
    EXPECT_EQ(stackVoxelAt(frame, "-9 21 30").stackVoxel, (std::array<std::int64_t, 3>{4, 2, 0}));
    EXPECT_EQ(stackVoxelAt(frame, "v 7 3 0").stackVoxel, (std::array<std::int64_t, 3>{7, 3, 0}));
    for (const auto& [typed, refusal] : {
             std::pair("1 2",
                       "Type three numbers: x y z in millimetres (LPS), or \"voxel i j k\"."),
             std::pair("a b c", "Type three numbers: x y z in millimetres (LPS), or \"voxel i j "
                                "k\"."),
             std::pair("-9 21 40", "That position lies outside the image."),
             std::pair("voxel 8 0 0", "That voxel lies outside the image."),
         }) {
        const TypedPosition at = stackVoxelAt(frame, typed);
        EXPECT_FALSE(at.stackVoxel.has_value()) << typed;
        EXPECT_EQ(at.refusal, refusal) << typed;
    }
}
