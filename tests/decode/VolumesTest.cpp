// Every volume of a 4D file, opened as the viewer opens it and read slice by slice by the
// loader: Analyze dim[4], AFNI sub-bricks, PAR/REC dynamics in whatever order the REC keeps
// them, and MINC's time. The values are nibabel's (tests/data/research/volumes/).
#include "Corpus.h"
#include "NiftiFile.h"
#include "OpenedFile.h"
#include "ResearchFixtures.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using Opened = OpenedFile;

std::unique_ptr<Opened> openFile(const fs::path& path) {
    return openAsViewer(path, path.extension() == ".hdr" ? OpenAs::analyzePair : OpenAs::anyFormat);
}

double sum(const std::vector<double>& values) {
    double total = 0;
    for (const double value : values) total += value;
    return total;
}

// What nibabel reads from every slice of every volume of a file: expectations.txt.
struct ExpectedSlice {
    std::int32_t volume;
    std::int32_t slice;
    double sum;
    double atRow1Column2;
};

std::vector<ExpectedSlice> expectedSlices(const std::string& file) {
    std::ifstream in(researchFixtures("volumes") / "expectations.txt");
    std::vector<ExpectedSlice> slices;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string name;
        ExpectedSlice e{};
        fields >> name >> e.volume >> e.slice >> e.sum >> e.atRow1Column2;
        if (name == file) slices.push_back(e);
    }
    return slices;
}

void expectAsNibabel(const fs::path& path, std::int32_t volumes) {
    SCOPED_TRACE(path.filename().string());
    const auto opened = openFile(path);
    ASSERT_TRUE(opened->backed);
    EXPECT_TRUE(opened->messages.empty()) << opened->messages.front();
    EXPECT_EQ(opened->volumes(), volumes);
    const DICOMdata& d = opened->state.DICOMdata;
    const std::vector<ExpectedSlice> slices = expectedSlices(path.filename().string());
    ASSERT_EQ(slices.size(), static_cast<std::size_t>(d.zDim) * volumes);
    for (const ExpectedSlice& e : slices) {
        const std::vector<double> values = opened->slice((e.volume - 1) * d.zDim + e.slice);
        const double tolerance = 1e-5 * (std::abs(e.sum) + 1);
        EXPECT_NEAR(sum(values), e.sum, tolerance) << "volume " << e.volume << " slice " << e.slice;
        EXPECT_NEAR(values.at(static_cast<std::size_t>(d.xDim) + 2), e.atRow1Column2,
                    1e-5 * (std::abs(e.atRow1Column2) + 1));
    }
}

// Copies a file and its data file (when it has one) into folder, the data cut to keepBytes.
fs::path copyCut(const TemporaryFolder& folder, const fs::path& header, const fs::path& data,
                 std::size_t keepBytes) {
    const fs::path copy = folder.path() / header.filename();
    if (header != data) fs::copy_file(header, copy);
    std::vector<std::uint8_t> bytes = readWholeFile(data);
    bytes.resize(std::min(bytes.size(), keepBytes));
    folder.write(data.filename().string(), bytes);
    return copy;
}

const fs::path analyzeFixture = researchFixtures("analyze") / "fourd.hdr";
const fs::path mincFixture = fs::path(DIB_TEST_DATA) / "values" / "minc1_4d.mnc";

// A version 3 PAR/REC pair of 2 × 1 images of 8 bits: each image's first byte is 10 × dynamic
// + slice, its second its echo. The image lines come in the order given; each names its place
// in the REC, where the images lie in that order.
struct ParImage {
    int slice;
    int dynamic;
    std::int64_t place;
    int echo = 1;
};

fs::path writeParRec(const TemporaryFolder& folder, int slices, int dynamics,
                     const std::vector<ParImage>& images) {
    std::string par = "# === DATA DESCRIPTION FILE ===\n"
                      ".    Max. number of slices/locations    :   " +
                      std::to_string(slices) +
                      "\n"
                      ".    Max. number of dynamics            :   " +
                      std::to_string(dynamics) +
                      "\n"
                      ".    Image pixel size [8 or 16 bits]    :   8\n"
                      ".    Recon resolution (x, y)            :   2  1\n"
                      "# === IMAGE INFORMATION ===\n";
    std::vector<std::uint8_t> rec(2 * images.size());
    for (const ParImage& image : images) {
        par += std::to_string(image.slice) + " " + std::to_string(image.echo) + " " +
               std::to_string(image.dynamic) + " 1 0 2 " + std::to_string(image.place) +
               " 0 1.0 1 0 0 0 0 0 0 0 0 0 1 0 2 1 1\n";
        const auto at = static_cast<std::size_t>(2 * image.place);
        if (at + 1 < rec.size()) {
            rec[at] = static_cast<std::uint8_t>(10 * image.dynamic + image.slice);
            rec[at + 1] = static_cast<std::uint8_t>(image.echo);
        }
    }
    folder.write("scan.REC", rec);
    return folder.write("scan.PAR", bytesOf(par));
}

// Images placed in the REC in the order the lines list them.
std::vector<ParImage> inLineOrder(std::vector<ParImage> images) {
    for (std::size_t line = 0; line < images.size(); ++line)
        images[line].place = static_cast<std::int64_t>(line);
    return images;
}

std::vector<ParImage> dynamicMajor(int slices, int dynamics) {
    std::vector<ParImage> images;
    for (int dynamic = 1; dynamic <= dynamics; ++dynamic)
        for (int slice = 1; slice <= slices; ++slice) images.push_back({slice, dynamic, 0});
    return inLineOrder(images);
}

std::vector<ParImage> sliceMajor(int slices, int dynamics) {
    std::vector<ParImage> images;
    for (int slice = 1; slice <= slices; ++slice)
        for (int dynamic = 1; dynamic <= dynamics; ++dynamic) images.push_back({slice, dynamic, 0});
    return inLineOrder(images);
}

// Each stored slice (v - 1) × zDim + k shows slice k of dynamic v.
void expectSlicesOfDynamics(Opened& opened, int slices, int volumes) {
    for (int volume = 1; volume <= volumes; ++volume)
        for (int slice = 1; slice <= slices; ++slice)
            EXPECT_EQ(opened.slice((volume - 1) * slices + slice).front(), 10 * volume + slice)
                << "volume " << volume << " slice " << slice;
}

} // namespace

TEST(Volumes, EveryVolumeReadsAsNibabelReadsIt) {
    expectAsNibabel(analyzeFixture, 2);
    expectAsNibabel(mincFixture, 2);
}

TEST(CorpusVolumes, EveryVolumeReadsAsNibabelReadsIt) {
    DIB_REQUIRE_CORPUS();
    expectAsNibabel(*corpusFolder() / "research" / "example4d+orig.HEAD", 3);
    expectAsNibabel(*corpusFolder() / "research" / "phantom_EPI_asc_CLEAR_2_1.PAR", 3);
}

// MINC doubles (time, zspace, yspace, xspace) whose value at data index i is i.
TEST(Volumes, MincTimeIsTheVolumeIndex) {
    const auto opened = openFile(researchFixtures("minc") / "tzyx_double.mnc");
    ASSERT_TRUE(opened->backed);
    EXPECT_EQ(opened->volumes(), 2);
    const DICOMdata& d = opened->state.DICOMdata;
    const std::int32_t pixels = d.xDim * d.yDim;
    // Its steps run towards the right and anterior: shown, its rows and columns are reversed.
    for (std::int32_t stored = 1; stored <= d.zDim * 2; ++stored) {
        const std::vector<double> values = opened->slice(stored);
        for (std::int32_t i = 0; i < pixels; ++i)
            EXPECT_NEAR(values[static_cast<std::size_t>(pixels - 1 - i)],
                        (stored - 1) * pixels + i, 1e-3)
                << stored;
    }
}

TEST(Volumes, ParRecImagesAreFoundInWhicheverOrderTheRecKeepsThem) {
    std::vector<ParImage> placedSliceMajor = dynamicMajor(3, 2);
    for (ParImage& image : placedSliceMajor)
        image.place = (image.slice - 1) * 2 + image.dynamic - 1;
    std::vector<ParImage> shuffled = sliceMajor(3, 2);
    std::swap(shuffled[0], shuffled[5]);
    std::swap(shuffled[1], shuffled[3]);
    shuffled = inLineOrder(shuffled);
    struct Case {
        const char* what;
        std::vector<ParImage> images;
        bool table;
    };
    for (const Case& c : {Case{"dynamic by dynamic", dynamicMajor(3, 2), false},
                          Case{"slice by slice", sliceMajor(3, 2), true},
                          Case{"lines by dynamic, REC by slice", placedSliceMajor, true},
                          Case{"lines shuffled", shuffled, true}}) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const auto opened = openFile(writeParRec(folder, 3, 2, c.images));
        ASSERT_TRUE(opened->backed);
        EXPECT_TRUE(opened->messages.empty()) << opened->messages.front();
        EXPECT_EQ(opened->volumes(), 2);
        EXPECT_EQ(opened->state.sliceTableCount(), c.table ? 6 : 0);
        expectSlicesOfDynamics(*opened, 3, 2);
    }
}

// Lines that make no grid of slices and volumes keep the REC read in order as one volume.
TEST(Volumes, ParRecLinesWithoutAGridAreReadInOrder) {
    std::vector<ParImage> missing = sliceMajor(3, 2);
    missing.pop_back();
    std::vector<ParImage> repeated = sliceMajor(3, 2);
    repeated[1].dynamic = 1; // two images of slice 1, dynamic 1, as with diffusion directions
    struct Case {
        const char* what;
        std::vector<ParImage> images;
        int slices; // as the general lines give them
    };
    for (const auto& [what, images, slices] :
         {Case{"an image missing", missing, 3}, Case{"an image repeated", repeated, 3},
          Case{"more slices than the general lines say", sliceMajor(3, 2), 2}}) {
        SCOPED_TRACE(what);
        TemporaryFolder folder;
        const auto opened = openFile(writeParRec(folder, slices, 2, images));
        ASSERT_TRUE(opened->backed);
        EXPECT_EQ(opened->volumes(), 1);
        EXPECT_EQ(opened->state.sliceTableCount(), 0);
        EXPECT_EQ(opened->slice(2).front(), 10 * images[1].dynamic + images[1].slice);
    }
    // Echoes are volumes of their own, after the dynamics of the first.
    std::vector<ParImage> echoes = dynamicMajor(2, 2);
    for (ParImage image : dynamicMajor(2, 2)) {
        image.echo = 2;
        echoes.push_back(image);
    }
    TemporaryFolder folder;
    const auto opened = openFile(writeParRec(folder, 2, 2, inLineOrder(echoes)));
    EXPECT_EQ(opened->volumes(), 4);
    EXPECT_EQ(opened->slice(6).front(), 12);
    EXPECT_EQ(opened->state.pixels8.back(), 2) << "the second echo";
}

// The viewer takes a table of at most 5120 slices: past that, only the first volume of a REC
// that is not held volume by volume is put in order.
TEST(Volumes, ParRecTablesBeyondTheViewersLimitKeepTheFirstVolume) {
    TemporaryFolder folder;
    const auto opened = openFile(writeParRec(folder, 2, 2561, sliceMajor(2, 2561)));
    ASSERT_TRUE(opened->backed);
    EXPECT_EQ(opened->volumes(), 1);
    EXPECT_EQ(opened->state.sliceTableCount(), 2);
    EXPECT_EQ(opened->slice(2).front(), 12);

    TemporaryFolder inOrder;
    const auto volumeByVolume = openFile(writeParRec(inOrder, 2, 2561, dynamicMajor(2, 2561)));
    EXPECT_EQ(volumeByVolume->volumes(), 2561) << "no table needed";
}

// A data file cut inside its second volume shows the first and says what is missing; one cut
// inside its first volume is refused as before.
TEST(Volumes, FilesCutShortKeepTheVolumesTheyHoldWhole) {
    TemporaryFolder parFolder;
    const fs::path par = writeParRec(parFolder, 3, 2, dynamicMajor(3, 2));
    struct Case {
        fs::path header;
        fs::path data;
        std::int64_t volumeBytes;
        bool keepsRealValues; // MINC's image-min and image-max follow the image: cut away too
    };
    const fs::path analyzeData = researchFixtures("analyze") / "fourd.img";
    for (const Case& c : {Case{analyzeFixture, analyzeData, 5 * 4 * 3 * 2, true},
                          Case{mincFixture, mincFixture, 10 * 20 * 20, false},
                          Case{par, parFolder.path() / "scan.REC", 3 * 2, true}}) {
        SCOPED_TRACE(c.header.filename().string());
        const auto whole = openFile(c.header);
        const std::int64_t start = whole->state.DICOMdata.imageStart;
        TemporaryFolder folder;
        const auto cut = openFile(copyCut(folder, c.header, c.data,
                                          static_cast<std::size_t>(start + c.volumeBytes * 3 / 2)));
        ASSERT_TRUE(cut->backed);
        EXPECT_EQ(cut->volumes(), 1);
        EXPECT_EQ(cut->messages, std::vector<std::string>{"This file holds only 1 of the 2 volumes "
                                                          "its header describes."});
        const std::int32_t slices = cut->state.DICOMdata.zDim;
        const std::vector<double> lastKept = cut->slice(slices);
        EXPECT_EQ(lastKept.size(), whole->slice(slices).size());
        if (c.keepsRealValues) {
            EXPECT_EQ(lastKept, whole->slice(slices));
        }

        TemporaryFolder shorter;
        const auto refused = openFile(copyCut(shorter, c.header, c.data,
                                              static_cast<std::size_t>(start + c.volumeBytes / 2)));
        EXPECT_FALSE(refused->backed);
        ASSERT_EQ(refused->messages.size(), 1u);
        EXPECT_TRUE(refused->messages[0].starts_with("This file does not have enough data"));
    }
}

// A volume cut short shows the slices it holds, and says so: the first stored ones, whichever
// way up they are shown, each in its place in the patient. One that does not hold its first
// stored slice is refused.
TEST(Volumes, AVolumeCutShortShowsTheSlicesItHolds) {
    NiftiFile nifti;
    nifti.dims = {2, 2, 10};
    nifti.qformCode = 1;
    for (std::int16_t k = 0; k < 10; ++k)
        for (int voxel = 0; voxel < 4; ++voxel)
            nifti.voxels.insert(nifti.voxels.end(), {std::uint8_t(k), 0});
    const std::size_t header = nifti.bytes().size() - nifti.voxels.size();
    struct Case {
        const char* what;
        double qfac; // -1: the slices run downwards, and are shown last-stored-first
        std::size_t slicesKept;
        std::vector<double> shownValues; // of slice 1 and the last shown
        double firstSliceZ;
    };
    for (const Case& c : {Case{"upwards", 1, 4, {0, 3}, 0}, Case{"downwards", -1, 4, {3, 0}, -3},
                          Case{"upwards, one slice", 1, 1, {0, 0}, 0}}) {
        SCOPED_TRACE(c.what);
        nifti.qfac = c.qfac;
        std::vector<std::uint8_t> bytes = nifti.bytes();
        bytes.resize(header + c.slicesKept * 8 + 3); // and part of the next slice
        TemporaryFolder folder;
        const auto opened = openFile(folder.write("cut.nii", bytes));
        ASSERT_TRUE(opened->backed);
        EXPECT_EQ(opened->messages,
                  std::vector<std::string>{"This file holds only " + std::to_string(c.slicesKept) +
                                           " of the 10 slices its header describes."});
        const DICOMdata& d = opened->state.DICOMdata;
        ASSERT_EQ(d.zDim, static_cast<std::int32_t>(c.slicesKept));
        EXPECT_EQ(opened->slice(1), std::vector<double>(4, c.shownValues[0]));
        EXPECT_EQ(opened->slice(d.zDim), std::vector<double>(4, c.shownValues[1]));
        ASSERT_TRUE(d.imagePositionPatient.has_value());
        EXPECT_NEAR((*d.imagePositionPatient)[2], c.firstSliceZ, 1e-9);
    }
    nifti.qfac = -1;
    std::vector<std::uint8_t> bytes = nifti.bytes();
    bytes.resize(header + 5);
    TemporaryFolder folder;
    const auto refused = openFile(folder.write("cut.nii", bytes));
    EXPECT_FALSE(refused->backed);
    ASSERT_EQ(refused->messages.size(), 1u);
    EXPECT_TRUE(refused->messages[0].starts_with("This file does not have enough data"));
}

TEST(CorpusVolumes, AnAfniBrikCutShortKeepsItsWholeSubBricks) {
    DIB_REQUIRE_CORPUS();
    const fs::path head = *corpusFolder() / "research" / "example4d+orig.HEAD";
    const std::int64_t subBrick = 33 * 41 * 25 * 2;
    TemporaryFolder folder;
    const auto cut =
        openFile(copyCut(folder, head, *corpusFolder() / "research/example4d+orig.BRIK",
                         static_cast<std::size_t>(subBrick * 5 / 2)));
    ASSERT_TRUE(cut->backed);
    EXPECT_EQ(cut->volumes(), 2);
    EXPECT_EQ(cut->messages,
              std::vector<std::string>{"This file holds only 2 of the 3 volumes its header "
                                       "describes."});
}
