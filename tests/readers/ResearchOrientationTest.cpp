// PAR/REC, MINC 1 and AFNI placed in the patient as nibabel places them: each reader's voxel-to-
// RAS transform beside nibabel's affine of nibabel's own test files (Debian's python3-nibabel),
// and the voxels then shown in the display layout, every value where the transform puts it.
#include "AfniReader.h"
#include "Corpus.h"
#include "HeaderRead.h"
#include "MincReader.h"
#include "OpenedFile.h"
#include "Orientation.h"
#include "ParRecReader.h"
#include "ResearchFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::filesystem::path nibabelData = "/usr/lib/python3/dist-packages/nibabel/tests/data";

using Reader = void (*)(std::string&, DICOMdata&, bool&, bool&);

void readMinc(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    readMincHeader(fileName, image, headerOK, imageOK);
}

struct NibabelAffine {
    const char* file;
    Reader reader;
    const char* source; // our orientationSource
    const char* axes;   // where the stored axes run
    std::array<double, 12> affine;
};

// The first three rows of nibabel 5.0.0's affine, printed in the data folder by
//   /usr/bin/python3 -c "import nibabel as nib, sys; from nibabel.parrec import PARRECHeader as P;
//     h = P.from_fileobj(open(sys.argv[1])); print(h.get_affine()[:3].ravel().tolist())" F.PAR
// (the header alone: nibabel's folder holds no REC files), and for MINC and AFNI by
//   /usr/bin/python3 -c "import nibabel as nib, sys; print(nib.load(sys.argv[1]).affine[:3]
//     .ravel().tolist())" F
// MINC's affine indexes the image's dimensions slowest first, ours fastest first: its columns
// are given here reversed.
const NibabelAffine nibabelAffines[] = {
    {"Phantom_EPI_3mm_sag_SENSE_7_1.PAR",
     readParHeader,
     "par",
     "PIR",
     {0, 0, 3.3, -64.35, -3, 0, 0, 118.5, 0, -3, 0, 118.5}},
    {"Phantom_EPI_3mm_cor_20APtrans_15RLrot_SENSE_15_1.PAR",
     readParHeader,
     "par",
     "LIP",
     {-3, 0, 0, 118.5, 0, -0.776457135, -3.18755523, 72.8273838, 0, -2.89777748, 0.854102849,
      97.8072049}},
    {"Phantom_EPI_3mm_tra_-30AP_10RL_20FH_SENSE_14_1.PAR",
     readParHeader,
     "par",
     "PIR",
     {0, 0, 3.3, -74.35, -3, 0, 0, 148.5, 0, -3, 0, 138.5}},
    {"Phantom_EPI_3mm_tra_SENSE_6_1.PAR",
     readParHeader,
     "par",
     "LPS",
     {-3, 0, 0, 118.5, 0, -3, 0, 118.5, 0, 0, 3.3, -64.35}},
    {"Phantom_EPI_3mm_sag_15RL_SENSE_11_1.PAR",
     readParHeader,
     "par",
     "PIR",
     {0, 0, 3.3, -64.35, -2.89777748, -0.776457135, 0, 145.132267, 0.776457135, -2.89777748, 0,
      83.7921536}},
    {"Phantom_EPI_3mm_sag_15FH_SENSE_12_1.PAR",
     readParHeader,
     "par",
     "PIR",
     {0.776457135, 0, 3.18755523, -92.8273838, -2.89777748, 0, 0.854102849, 97.8072049, 0, -3, 0,
      118.5}},
    {"Phantom_EPI_3mm_sag_15AP_SENSE_13_1.PAR",
     readParHeader,
     "par",
     "PIR",
     {0, 0.776457135, 3.18755523, -92.8273838, -3, 0, 0, 118.5, 0, -2.89777748, 0.854102849,
      97.8072049}},
    {"T1_dual_echo.PAR",
     readParHeader,
     "par",
     "PIR",
     {0, 0, 1, -87.095, -1, 0, 0, 132.555, 0, -1, 0, 140.14}},
    {"DTI.PAR",
     readParHeader,
     "par",
     "LPS",
     {-1.91077283, 0.0182092565, 0.425794337, 90.8171865, -0.0181982283, -1.91191329, 0.00408634401,
      95.0260164, 0.0660305159, 4.81529066e-06, 12.3226451, -35.9032986}},
    {"phantom_EPI_asc_CLEAR_2_1.PAR",
     readParHeader,
     "par",
     "LPS",
     {-3.64994708, 0, 1.83564171, 123.662766, 0, -3.75, 0, 115.617, 0.860457049, 0, 7.78655376,
      -27.9116121}},
    {"minc1_1_scale.mnc", readMinc, "minc", "RAS", {2, 0, 0, -20, 0, 2, 0, -20, 0, 0, 2, -10}},
    {"minc1_4d.mnc", readMinc, "minc", "RAS", {2, 0, 0, -20, 0, 2, 0, -20, 0, 0, 2, -10}},
    {"tiny.mnc", readMinc, "minc", "RAS", {2, 0, 0, -20, 0, 2, 0, -20, 0, 0, 2, -10}},
    {"example4d+orig.HEAD",
     readAfniHeader,
     "afni",
     "LPS",
     {-3, 0, 0, 49.5, 0, -3, 0, 82.312, 0, 0, 3, -52.3511}},
    {"scaled+tlrc.HEAD", readAfniHeader, "afni", "RAS", {3, 0, 0, -66, 0, 3, 0, -87, 0, 0, 3, -54}},
};

// A marker phantom and what nibabel reads from it: orientation/expectations.txt, made with the
// phantoms by make_markers.py there.
struct MarkerPhantom {
    std::string name;
    std::array<std::int64_t, 3> dims{};
    std::int32_t volumes = 0;
    std::array<double, 12> affine{};
    std::vector<double> values; // stored order: columns fastest, then rows, slices, volumes
};

std::vector<MarkerPhantom> markerPhantoms() {
    std::ifstream in(researchFixtures("orientation") / "expectations.txt");
    std::vector<MarkerPhantom> phantoms;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        MarkerPhantom p;
        fields >> p.name >> p.dims[0] >> p.dims[1] >> p.dims[2] >> p.volumes;
        for (double& value : p.affine) fields >> value;
        for (double value; fields >> value;) p.values.push_back(value);
        phantoms.push_back(std::move(p));
    }
    return phantoms;
}

// The stored index of a display voxel.
std::int64_t storedIndex(const Reorientation& plan, const std::array<std::int64_t, 3>& display) {
    std::array<std::int64_t, 3> stored{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const auto from = static_cast<std::size_t>(plan.storedAxis[axis]);
        stored[from] =
            plan.reversed[axis] ? plan.storedDims[from] - 1 - display[axis] : display[axis];
    }
    return stored[0] + plan.storedDims[0] * (stored[1] + plan.storedDims[1] * stored[2]);
}

} // namespace

// Each phantom stores sagittal or coronal slices with one bright voxel at the patient's
// right-anterior-superior corner. Opened as the viewer opens it, it is placed as nibabel places
// it, shown in axial slices with the right on the left and anterior at the top (the marker in
// the first column and row of the top slice), and every voxel of every volume, read by the
// loader, holds nibabel's value of the stored voxel the transform puts there: the PAR/REC's
// images taken from the REC out of order, MINC's slices each through its own rescale.
TEST(ResearchOrientation, MarkerPhantomsAreShownAsNibabelPlacesThem) {
    const std::vector<MarkerPhantom> phantoms = markerPhantoms();
    ASSERT_EQ(phantoms.size(), 3u);
    for (const MarkerPhantom& phantom : phantoms) {
        SCOPED_TRACE(phantom.name);
        const auto opened =
            openAsViewer(researchFixtures("orientation") / phantom.name, OpenAs::anyFormat);
        ASSERT_TRUE(opened->backed);
        EXPECT_TRUE(opened->messages.empty()) << opened->messages.front();
        const DICOMdata& d = opened->state.DICOMdata;
        ASSERT_TRUE(d.voxelToRas.has_value());
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_NEAR((*d.voxelToRas)[i], phantom.affine[i], 1e-4) << "element " << i;
        const Reorientation plan =
            planReorientation(*nearestAxes(*d.voxelToRas), phantom.dims, {d.xMM, d.yMM, d.zMM});
        ASSERT_EQ((std::array<std::int64_t, 3>{d.xDim, d.yDim, d.zDim}), plan.dims);
        ASSERT_EQ(opened->volumes(), phantom.volumes);
        ASSERT_TRUE(d.imageOrientationPatient.has_value());
        EXPECT_EQ(edgeLetters(*d.imageOrientationPatient), (EdgeLetters{"R", "L", "A", "P"}));
        const double largest = *std::max_element(phantom.values.begin(), phantom.values.end());
        const std::int64_t volumeSize = phantom.dims[0] * phantom.dims[1] * phantom.dims[2];
        for (std::int32_t volume = 0; volume < phantom.volumes; ++volume)
            for (std::int64_t k = 0; k < plan.dims[2]; ++k) {
                const std::vector<double> slice =
                    opened->slice(static_cast<std::int32_t>(volume * plan.dims[2] + k + 1));
                ASSERT_EQ(static_cast<std::int64_t>(slice.size()), plan.dims[0] * plan.dims[1]);
                for (std::int64_t r = 0; r < plan.dims[1]; ++r)
                    for (std::int64_t c = 0; c < plan.dims[0]; ++c) {
                        const double expected = phantom.values[static_cast<std::size_t>(
                            volume * volumeSize + storedIndex(plan, {c, r, k}))];
                        const double shown = slice[static_cast<std::size_t>(r * plan.dims[0] + c)];
                        ASSERT_NEAR(shown, expected, 1e-4 * largest)
                            << "volume " << volume << " column " << c << " row " << r << " slice "
                            << k;
                    }
            }
        const double marker =
            *std::max_element(phantom.values.begin(), phantom.values.begin() + volumeSize);
        EXPECT_NEAR(opened->slice(static_cast<std::int32_t>(plan.dims[2])).front(), marker,
                    1e-4 * largest)
            << "the marker: first column and row of the top slice";
    }
}

TEST(ResearchOrientation, TransformsAreNibabels) {
    if (!std::filesystem::is_directory(nibabelData))
        GTEST_SKIP() << "nibabel's test files not found (Debian package python3-nibabel)";
    for (const NibabelAffine& expected : nibabelAffines) {
        SCOPED_TRACE(expected.file);
        const HeaderRead read = readHeader(expected.reader, (nibabelData / expected.file).string());
        ASSERT_TRUE(read.headerOK);
        ASSERT_TRUE(read.image.voxelToRas.has_value());
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_NEAR((*read.image.voxelToRas)[i], expected.affine[i], 1e-4) << "element " << i;
        EXPECT_EQ(read.image.orientationSource, expected.source);
        EXPECT_EQ(axisCodes(*nearestAxes(*read.image.voxelToRas)), expected.axes);
    }
}

// What nibabel cannot place is not placed: images of several slice orientations in one PAR
// file, and a version 3 PAR file, which gives no slice orientation.
TEST(ResearchOrientation, UnplacedFilesKeepTheirStoredLayout) {
    if (!std::filesystem::is_directory(nibabelData))
        GTEST_SKIP() << "nibabel's test files not found (Debian package python3-nibabel)";
    for (const auto& path : {nibabelData / "NA.PAR", researchFixtures("parrec") / "version3.PAR"}) {
        SCOPED_TRACE(path.filename().string());
        const HeaderRead read = readHeader(readParHeader, path.string());
        EXPECT_TRUE(read.headerOK);
        EXPECT_FALSE(read.image.voxelToRas.has_value());
        EXPECT_EQ(read.image.orientationSource, "none");
        EXPECT_FALSE(read.image.imageOrientationPatient.has_value());
    }
}
