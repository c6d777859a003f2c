// Calibrated values are the file's real values: stored sample × slope + intercept of the loaded
// slice equals what pydicom and nibabel give. The expected numbers come from
// tests/data/values/make_values_fixtures.py (its output, pasted).
#include "Corpus.h"
#include "Messages.h"
#include "RecordingWindow.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

const std::filesystem::path values = std::filesystem::path(DIB_TEST_DATA) / "values";

// A voxel: column, row, slice (all from 0), and its real value by the peer.
struct Voxel {
    int column, row, slice;
    double value;
};

class CalibratedValuesTest : public ::testing::Test {
  protected:
    // The real value of a stored voxel as the viewer holds it, after showing its slice. Axial
    // slices stored the other way up or round are shown flipped (in their display layout).
    double realValue(const Voxel& voxel) {
        const DICOMdata& d = viewer.state().DICOMdata;
        const bool transposed = d.flips.transposed;
        const int storedColumns = transposed ? d.yDim : d.xDim;
        const int storedRows = transposed ? d.xDim : d.yDim;
        const int column = d.flips.columns ? storedColumns - 1 - voxel.column : voxel.column;
        const int row = d.flips.rows ? storedRows - 1 - voxel.row : voxel.row;
        const int slice = d.flips.slices ? d.zDim - 1 - voxel.slice : voxel.slice;
        viewer.setDCMslice(slice + 1);
        const ViewerState& state = viewer.state();
        EXPECT_EQ(state.loadedSlice, slice + 1);
        const auto index =
            static_cast<std::size_t>(transposed ? column * d.xDim + row : row * d.xDim + column);
        EXPECT_LT(index, state.pixels16.size());
        if (index >= state.pixels16.size()) return NAN;
        return state.pixels16[index] * viewer.DCMslope() + viewer.DCMintercept();
    }

    void expectPeerValues(const std::filesystem::path& path, const std::vector<Voxel>& voxels) {
        SCOPED_TRACE(path.filename().string());
        viewer.openImage(path.string());
        ASSERT_TRUE(viewer.state().imageOK);
        for (const Voxel& voxel : voxels) {
            SCOPED_TRACE(::testing::Message()
                         << voxel.column << ' ' << voxel.row << ' ' << voxel.slice);
            // The rescale is single precision, as the description keeps it.
            EXPECT_NEAR(realValue(voxel), voxel.value, std::abs(voxel.value) * 1e-6 + 1e-9);
        }
    }

    RecordingWindow screen;
    Viewer viewer{screen, [](const std::string&) { return std::optional<Picture>(); }};
    ScopedMessageRecorder messages;
};

} // namespace

TEST_F(CalibratedValuesTest, UnsignedSixteenBitSamplesAboveTheSignedRange) {
    viewer.openImage((values / "unsigned16.dcm").string());
    ASSERT_TRUE(viewer.state().imageOK);
    const ViewerState& state = viewer.state();
    // pydicom's apply_modality_lut, sample after sample.
    const std::vector<double> expected{-100.0,  -50.0,   16283.5, 16284.0,
                                       19900.0, 32667.5, 517.0,   24900.0};
    ASSERT_EQ(state.pixels16.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(state.pixels16[i] * viewer.DCMslope() + viewer.DCMintercept(), expected[i]) << i;
    EXPECT_EQ(viewer.DCMsliceMinBright(), -100);
    EXPECT_EQ(viewer.DCMsliceMaxBright(), 32668) << "32667.5 rounded to even";
    // The first window spans the slice: the lowest sample is black, the highest the brightest.
    EXPECT_EQ(viewer.DCMwinCenter(), -100 + (32668 + 100) / 2);
    const auto& levels = screen.picture.pixels;
    EXPECT_EQ(levels.front() & 0xFF, 0u);
    EXPECT_EQ(levels[5], *std::max_element(levels.begin(), levels.end()));
    EXPECT_GT(levels[5] & 0xFF, 128u);
}

TEST_F(CalibratedValuesTest, CorpusAfniShortsAreSigned) {
    DIB_REQUIRE_CORPUS();
    expectPeerValues(
        *corpusFolder() / "research" / "example4d+orig.HEAD",
        {{0, 0, 0, 1217.0}, {16, 20, 12, 4076.0}, {20, 30, 5, 4949.0}, {32, 40, 24, 11359.0}});
    EXPECT_GE(viewer.DCMsliceMinBright(), 0);
    EXPECT_GT(viewer.DCMwinCenter(), 0.0);
}

TEST_F(CalibratedValuesTest, AfniFactorOfEachSubBrick) {
    expectPeerValues(values / "scaled+tlrc.HEAD", {{0, 0, 0, 1.2698597009999999e-05},
                                                   {23, 27, 21, 0.00037307468340999996},
                                                   {10, 40, 30, 0.00044456739623999995},
                                                   {46, 53, 42, 1.3048099679999998e-05}});
}

TEST_F(CalibratedValuesTest, MincRealValuesOfEachSlice) {
    const std::vector<Voxel> tiny{{0, 0, 0, 0.6742791234140715},
                                  {10, 10, 4, 0.41116493656286046},
                                  {19, 19, 9, 0.6303267973856209},
                                  {17, 3, 5, 0.654486735870819}};
    expectPeerValues(values / "minc1_4d.mnc", tiny);
    expectPeerValues(values / "minc1-no-att.mnc", {{0, 0, 0, 0.6704959509803922},
                                                   {10, 10, 4, 0.41158013529411763},
                                                   {19, 19, 9, 0.6322952568627451},
                                                   {17, 3, 5, 0.655640125490196}});
    if (!corpusFolder()) GTEST_SKIP() << "real-file corpus not found (set DIB_CORPUS)";
    expectPeerValues(*corpusFolder() / "research" / "tiny.mnc", tiny);
    expectPeerValues(*corpusFolder() / "research" / "minc1_1_scale.mnc",
                     {{0, 0, 0, 0.2092751218660851},
                      {10, 10, 4, 0.20871662703575566},
                      {19, 19, 9, 0.20918053806417447},
                      {17, 3, 5, 0.20923008196041337}});
}

// The first window of real values covers the slice's range, as for bytes shown as they are:
// the darkest voxel black, the brightest white.
TEST_F(CalibratedValuesTest, MincStartWindowSpansTheSlice) {
    viewer.openImage((values / "minc1-no-att.mnc").string());
    const ViewerState& state = viewer.state();
    ASSERT_FALSE(state.pixels16.empty());
    EXPECT_NEAR(viewer.DCMwinWidth(), state.sliceHighestValue - state.sliceLowestValue, 1e-9);
    EXPECT_GT(state.sliceLowestValue, 0.2);
    EXPECT_LT(state.sliceHighestValue, 0.8);
    const auto [low, high] = std::minmax_element(state.pixels16.begin(), state.pixels16.end());
    const auto level = [&](auto at) {
        return screen.picture.pixels[static_cast<std::size_t>(at - state.pixels16.begin())] & 0xFF;
    };
    EXPECT_EQ(level(low), 0u);
    // The 16-bit level table's whole-number factor may stop the top of the window a level short.
    EXPECT_GE(level(high), 254u);
}
