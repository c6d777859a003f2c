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

// A Modality LUT Sequence gives the values pydicom's apply_modality_lut gives, in place of the
// rescale (ct_modality_lut.dcm keeps CT_small's intercept of -1024, which pydicom ignores too);
// the statistics and the first window are in the table's units. The fixtures and the values
// come from tests/data/values/make_lut_rgb_fixtures.py.
TEST_F(CalibratedValuesTest, ModalityLutGivesPydicomsValues) {
    struct Case {
        const char* file;
        std::vector<std::pair<std::size_t, double>> values; // sample index, pydicom's value
        std::int32_t lowest, highest;
    };
    const auto inOrder = [](std::vector<double> all) {
        std::vector<std::pair<std::size_t, double>> values;
        for (std::size_t i = 0; i < all.size(); ++i) values.emplace_back(i, all[i]);
        return values;
    };
    const std::vector<Case> cases = {
        // Stored 175, 185 lie below the first value mapped (200); 1928 and 909 within.
        {"ct_modality_lut.dcm",
         {{0, 0.0}, {10 * 128 + 20, 0.0}, {64 * 128 + 64, 46656.0}, {127 * 128 + 127, 7854.0}},
         0,
         61938},
        // 8-bit stored values below 10 and beyond the 200th entry; implicit VR, undefined lengths.
        {"mono8_modality_lut.dcm",
         inOrder({3000, 3000, 3000, 3007, 3630, 4393, 4393, 4393, 3280, 3350, 3420, 3490, 3560,
                  3980, 4330, 3000}),
         3000, 4393},
        // Signed stored values around a first value of -50; explicit VR big endian.
        {"signed16_be_modality_lut.dcm",
         inOrder({40000, 40000, 40000, 39700, 25000, 10300, 10300, 10300}), 10300, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        viewer.openImage((values / c.file).string());
        ASSERT_TRUE(viewer.state().imageOK);
        EXPECT_TRUE(messages.messages().empty());
        const ViewerState& state = viewer.state();
        EXPECT_TRUE(state.pixels8.empty()) << "bytes through a table are windowed in its values";
        for (const auto& [index, value] : c.values) {
            ASSERT_LT(index, state.pixels16.size());
            EXPECT_EQ(state.pixels16[index] * viewer.DCMslope() + viewer.DCMintercept(), value)
                << index;
        }
        EXPECT_EQ(viewer.DCMslope(), 1.0);
        EXPECT_EQ(viewer.DCMsliceMinBright(), c.lowest);
        EXPECT_EQ(viewer.DCMsliceMaxBright(), c.highest);
        EXPECT_EQ(viewer.DCMwinWidth(), c.highest - c.lowest);
    }
}

// RGB of 32-bit samples is shown as bytes, one mapping for the three colours; the mapping is the
// rescale, so byte × slope + intercept is pydicom's sample within half a mapping step. A range
// that fits in the bytes keeps its exact values.
TEST_F(CalibratedValuesTest, DeepColourKeepsItsValuesInItsRescale) {
    struct Case {
        const char* file;
        std::vector<double> samples; // pydicom's, red, green and blue of each pixel in turn
        double step;
    };
    const std::vector<double> spread = {
        7,          333333338,  666666669,  1000000000, 1333333331, 1666666662,
        1999999993, 2333333324, 2666666655, 2999999986, 3333333317, 3666666648,
        3999999979, 333333309,  666666640,  999999971,  1333333302, 1666666633,
        1999999964, 2333333295, 2666666626, 2999999957, 3333333288, 3666666619,
        3999999950, 333333280,  666666611,  999999942,  1333333273, 1666666604,
        1999999935, 2333333266, 2666666597, 2999999928, 3333333259, 4000000000};
    const double spreadStep = (4000000000.0 - 7) / 255;
    const std::vector<Case> cases = {
        {"rgb32.dcm", spread, spreadStep},
        // Twelve RLE segments, by DCMTK's encoder.
        {"rgb32_rle.dcm", spread, spreadStep},
        // One plane a colour.
        {"rgb32_planar.dcm",
         {1000, 1066, 1132, 1011, 1077, 1143, 1022, 1088, 1154, 1033, 1099, 1165, 1044, 1110, 1176,
          1055, 1121, 1187},
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        viewer.openImage((values / c.file).string());
        ASSERT_TRUE(viewer.state().imageOK);
        const std::vector<std::uint8_t>& bytes = viewer.state().pixelsRGB;
        ASSERT_EQ(bytes.size(), c.samples.size());
        EXPECT_TRUE(viewer.state().frameCodec.ends_with("+int32-mapped-to-8-bit"))
            << viewer.state().frameCodec;
        // The slope is single precision, as the description keeps it.
        EXPECT_NEAR(viewer.DCMslope(), c.step, c.step * 1e-7);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            EXPECT_NEAR(bytes[i] * viewer.DCMslope() + viewer.DCMintercept(), c.samples[i],
                        c.step / 2 + c.samples[i] * 1e-7)
                << i;
        EXPECT_EQ(*std::min_element(bytes.begin(), bytes.end()), 0);
        EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), c.step == 1.0 ? 187 : 255);
    }
}
