// Distances, angles and region statistics, against numpy on a real CT slice.
#include "Measurement.h"
#include "Corpus.h"
#include "RecordingWindow.h"
#include "Viewer.h"
#include "WindowPresets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

SliceSamples squareSlice(const std::vector<std::int16_t>& samples, std::int32_t side) {
    SliceSamples slice;
    slice.width = slice.height = side;
    slice.samples16 = samples;
    slice.slope = 2.0;
    slice.intercept = -10.0;
    return slice;
}

} // namespace

TEST(Measurement, DistancesAndAnglesTakeThePixelSpacing) {
    const PixelSpacing spacing{0.5, 2.0, true};
    EXPECT_DOUBLE_EQ(distance({1, 1}, {7, 5}, spacing), std::hypot(3.0, 8.0));
    EXPECT_DOUBLE_EQ(distance({1, 1}, {7, 5}, PixelSpacing()), std::hypot(6.0, 4.0));
    EXPECT_STREQ(PixelSpacing().unit(), "px");
    // Two pixels across at 0.5 mm and one down at 1 mm: 45 degrees on the patient, not on screen.
    EXPECT_NEAR(angleDegrees({0, 0}, {2, 0}, {0, 1}, {0.5, 1.0, true}), 90.0, 1e-12);
    EXPECT_NEAR(angleDegrees({0, 0}, {2, 0}, {2, 1}, {0.5, 1.0, true}), 45.0, 1e-12);
    EXPECT_NEAR(angleDegrees({0, 0}, {1, 0}, {-1, 0}, spacing), 180.0, 1e-12);
    EXPECT_EQ(angleDegrees({0, 0}, {0, 0}, {1, 0}, spacing), 0.0);

    DICOMdata data;
    data.xMM = 0.7;
    data.yMM = 0.8;
    EXPECT_TRUE(pixelSpacing(data).known);
    EXPECT_EQ(pixelSpacing(data).x, 0.7);
    data.pixelSpacingMissing = true;
    EXPECT_FALSE(pixelSpacing(data).known);
    EXPECT_EQ(pixelSpacing(data).x, 1.0);
}

TEST(Measurement, RegionsHoldThePixelsWhoseCentresTheyCover) {
    // Samples 0..15 on a 4 × 4 slice, calibrated as 2s - 10.
    std::vector<std::int16_t> samples(16);
    for (std::int16_t i = 0; i < 16; ++i) samples[i] = i;
    const SliceSamples slice = squareSlice(samples, 4);
    const PixelSpacing spacing{0.5, 0.25, true};

    const auto inner = regionStatistics(slice, {RegionShape::rectangle, {1, 1}, {3, 3}}, spacing);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->pixels, 4); // samples 5, 6, 9, 10
    EXPECT_DOUBLE_EQ(inner->mean, 2 * 7.5 - 10);
    EXPECT_DOUBLE_EQ(inner->standardDeviation, 2 * std::sqrt(4.25));
    EXPECT_EQ(inner->minimum, 0);
    EXPECT_EQ(inner->maximum, 10);
    EXPECT_DOUBLE_EQ(inner->area, 4 * 0.125);
    // Corners in any order, and a rectangle beyond the slice is cut at its edges.
    const auto outer = regionStatistics(slice, {RegionShape::rectangle, {9, 9}, {-5, 2.4}}, {});
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->pixels, 8); // the rows at 2.5 and 3.5
    EXPECT_EQ(outer->area, 8);
    // The ellipse inscribed in the whole slice leaves out the four corner pixels.
    const auto ellipse = regionStatistics(slice, {RegionShape::ellipse, {0, 0}, {4, 4}}, {});
    ASSERT_TRUE(ellipse);
    EXPECT_EQ(ellipse->pixels, 12);
    EXPECT_EQ(ellipse->minimum, 2 * 1 - 10);
    EXPECT_EQ(ellipse->maximum, 2 * 14 - 10);

    for (const Region empty : {Region{RegionShape::rectangle, {1.6, 1.6}, {2.4, 2.4}},
                               Region{RegionShape::ellipse, {1, 1}, {1, 3}},
                               Region{RegionShape::rectangle, {5, 5}, {9, 9}},
                               Region{RegionShape::rectangle, {0, 0}, {NAN, 2}}})
        EXPECT_FALSE(regionStatistics(slice, empty, spacing));
    EXPECT_FALSE(regionStatistics(SliceSamples(), {RegionShape::rectangle, {0, 0}, {2, 2}}, {}));
}

TEST(Measurement, ScaleBarsAreOneTwoOrFiveTimesAPowerOfTen) {
    const std::vector<std::pair<double, double>> cases = {
        {100, 100}, {99, 50}, {49.9, 20}, {19, 10}, {7, 5}, {0.3, 0.2}, {1, 1}};
    for (const auto& [longest, bar] : cases)
        EXPECT_DOUBLE_EQ(scaleBarLength(longest), bar) << longest;
    EXPECT_EQ(scaleBarLength(0), 0);
    EXPECT_EQ(scaleBarLength(-3), 0);
}

TEST(WindowPresets, FileWindowsUserPresetsAndTheCtSet) {
    DICOMdata data;
    data.windowCenters = {40, -600, 10};
    data.windowWidths = {400, 1500, 0};
    data.windowExplanations = {"SOFT TISSUE"};
    EXPECT_EQ(fileWindowPresets(data),
              (std::vector<WindowPreset>{{"SOFT TISSUE", 400, 40}, {"File window 2", 1500, -600}}));

    EXPECT_EQ(parseWindowPreset("Temporal bone", " 4000 / 700"),
              (WindowPreset{"Temporal bone", 4000, 700}));
    for (const char* bad : {"4000", "0/10", "-5/10", "a/b", "1e999/0", "400/"})
        EXPECT_FALSE(parseWindowPreset("x", bad)) << bad;

    ASSERT_EQ(ctWindowPresets().size(), 8u);
    EXPECT_EQ(ctWindowPresets().front(), (WindowPreset{"Brain", 80, 40}));
    EXPECT_EQ(ctWindowPresets()[3], (WindowPreset{"Lung", 1500, -600}));
}

// The figures were computed once with pydicom and numpy (Debian's python3-pydicom):
//   d = pydicom.dcmread("CT_small.dcm"); a = d.pixel_array * 1.0 + (-1024)
//   r = a[50:70, 40:70]; r.mean(), r.std(), r.min(), r.max(), r.size * 0.661468 ** 2
//   yy, xx = np.mgrid[0:128, 0:128]
//   e = a[((xx + .5 - 55) / 15) ** 2 + ((yy + .5 - 60) / 10) ** 2 <= 1]
//   np.hypot((50 - 3) * 0.661468, (60 - 7) * 0.661468)
TEST(CorpusMeasurement, FiguresOnARealCtSliceMatchNumpy) {
    DIB_REQUIRE_CORPUS();
    const auto path = *corpusFolder() / "dicom" / "CT_small.dcm";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "CT_small.dcm is not in the corpus";
    RecordingWindow screen;
    Viewer viewer{screen, [](const std::string&) { return std::optional<Picture>(); }};
    viewer.openImage(path.string());
    ASSERT_TRUE(viewer.state().imageOK);
    const SliceSamples slice = sliceSamples(viewer.state());
    const PixelSpacing spacing = pixelSpacing(viewer.state().DICOMdata);
    EXPECT_EQ(slice.unit, "HU");
    ASSERT_TRUE(spacing.known);

    EXPECT_NEAR(distance({3, 7}, {50, 60}, spacing), 46.85696632935632, 1e-9);
    const auto box = regionStatistics(slice, {RegionShape::rectangle, {40, 50}, {70, 70}}, spacing);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->pixels, 600);
    EXPECT_NEAR(box->mean, 354.84833333333336, 1e-9);
    EXPECT_NEAR(box->standardDeviation, 310.43418303598946, 1e-9);
    EXPECT_EQ(box->minimum, -97.0);
    EXPECT_EQ(box->maximum, 1167.0);
    EXPECT_NEAR(box->area, 262.52394901439993, 1e-9);
    const auto ellipse =
        regionStatistics(slice, {RegionShape::ellipse, {40, 50}, {70, 70}}, spacing);
    ASSERT_TRUE(ellipse);
    EXPECT_EQ(ellipse->pixels, 476);
    EXPECT_NEAR(ellipse->mean, 378.2142857142857, 1e-9);
    EXPECT_NEAR(ellipse->standardDeviation, 325.62741036981765, 1e-9);
    EXPECT_EQ(ellipse->minimum, -67.0);
    EXPECT_EQ(ellipse->maximum, 1167.0);

    const auto full = fullRangePreset(viewer.state());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 1167.0 - -896.0);
    EXPECT_EQ(full->centre, (1167.0 + -896.0) / 2);
}
