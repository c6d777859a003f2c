// PAR/REC, MINC 1 and AFNI placed in the patient as nibabel places them: each reader's voxel-to-
// RAS transform beside nibabel's affine of nibabel's own test files (Debian's python3-nibabel),
// and the voxels then shown in the display layout, every value where the transform puts it.
#include "AfniReader.h"
#include "Corpus.h"
#include "HeaderRead.h"
#include "MincReader.h"
#include "Orientation.h"
#include "ParRecReader.h"
#include "ResearchFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace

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
