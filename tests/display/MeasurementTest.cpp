// Distances, angles and region statistics, against numpy on a real CT slice and over the
// slices of a volume; the table of results as copied and exported.
#include "Measurement.h"
#include "Corpus.h"
#include "MeasurementTable.h"
#include "RecordingWindow.h"
#include "RegionOverSlices.h"
#include "Viewer.h"
#include "WindowPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// Builds a side × side slice calibrated as 2s - 10 (slope 2, intercept -10); the expected figures
// below all go through that rescale unless a test overrides it.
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
    // With 0.5 mm across and 2 mm down, the step of 6 across and 4 down becomes 3 mm and 8 mm; the
    // default spacing counts one unit per pixel, giving hypot(6, 4).
    EXPECT_DOUBLE_EQ(distance({1, 1}, {7, 5}, spacing), std::hypot(3.0, 8.0));
    EXPECT_DOUBLE_EQ(distance({1, 1}, {7, 5}, PixelSpacing()), std::hypot(6.0, 4.0));
    EXPECT_STREQ(PixelSpacing().unit(), "px");
    // Two pixels across at 0.5 mm and one down at 1 mm: 45 degrees on the patient, not on screen.
    EXPECT_NEAR(angleDegrees({0, 0}, {2, 0}, {0, 1}, {0.5, 1.0, true}), 90.0, 1e-12);
    EXPECT_NEAR(angleDegrees({0, 0}, {2, 0}, {2, 1}, {0.5, 1.0, true}), 45.0, 1e-12);
    // Arms pointing in opposite directions give the straight angle.
    EXPECT_NEAR(angleDegrees({0, 0}, {1, 0}, {-1, 0}, spacing), 180.0, 1e-12);
    // A zero-length arm yields 0 rather than a NaN from the division.
    EXPECT_EQ(angleDegrees({0, 0}, {0, 0}, {1, 0}, spacing), 0.0);

    DICOMdata data;
    data.xMM = 0.7;
    data.yMM = 0.8;
    // The spacing comes from xMM and yMM; once pixelSpacingMissing is set it is reported unknown
    // and x falls back to 1.0.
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

    // Pixel centres lie at 1.5 and 2.5 inside (1, 1)-(3, 3). The raw values 5, 6, 9, 10 have mean
    // 7.5 and deviations ±2.5, ±1.5, so a population variance of 17/4 = 4.25; the slope of 2
    // scales the SD. Area is 4 pixels × 0.5 × 0.25 mm.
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

    // These cases are no statistics at all: a box between the centres 1.5 and 2.5, an ellipse of
    // zero width, a box wholly off the slice, and a NaN corner.
    for (const Region empty : {Region{RegionShape::rectangle, {1.6, 1.6}, {2.4, 2.4}},
                               Region{RegionShape::ellipse, {1, 1}, {1, 3}},
                               Region{RegionShape::rectangle, {5, 5}, {9, 9}},
                               Region{RegionShape::rectangle, {0, 0}, {NAN, 2}}})
        EXPECT_FALSE(regionStatistics(slice, empty, spacing));
    // A slice with no samples gives nothing, whatever the region.
    EXPECT_FALSE(regionStatistics(SliceSamples(), {RegionShape::rectangle, {0, 0}, {2, 2}}, {}));
}

TEST(Measurement, ScaleBarsAreOneTwoOrFiveTimesAPowerOfTen) {
    // Each bar is the largest 1, 2 or 5 × 10ⁿ not above the longest length. For example, 99 gives
    // 50 and 0.3 gives 0.2.
    const std::vector<std::pair<double, double>> cases = {
        {100, 100}, {99, 50}, {49.9, 20}, {19, 10}, {7, 5}, {0.3, 0.2}, {1, 1}};
    for (const auto& [longest, bar] : cases)
        EXPECT_DOUBLE_EQ(scaleBarLength(longest), bar) << longest;
    // Zero and negative lengths give no bar.
    EXPECT_EQ(scaleBarLength(0), 0);
    EXPECT_EQ(scaleBarLength(-3), 0);
}

TEST(WindowPresets, FileWindowsUserPresetsAndTheCtSet) {
    DICOMdata data;
    // The third window has width 0 and is dropped. The second has no explanation, so it is named
    // by its position counted from 1. Presets are written as name, width, centre.
    data.windowCenters = {40, -600, 10};
    data.windowWidths = {400, 1500, 0};
    data.windowExplanations = {"SOFT TISSUE"};
    EXPECT_EQ(fileWindowPresets(data),
              (std::vector<WindowPreset>{{"SOFT TISSUE", 400, 40}, {"File window 2", 1500, -600}}));

    // The text is width / centre, with spaces allowed around the numbers.
    EXPECT_EQ(parseWindowPreset("Temporal bone", " 4000 / 700"),
              (WindowPreset{"Temporal bone", 4000, 700}));
    // These are rejected: one number, a width of zero or below, non-numbers, an overflowing width
    // and a missing centre.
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
    // Runs only where the test corpus is available, and skips if this file is absent from it.
    DIB_REQUIRE_CORPUS();
    const auto path = *corpusFolder() / "dicom" / "CT_small.dcm";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "CT_small.dcm is not in the corpus";
    RecordingWindow screen;
    // The viewer's second argument always answers with an empty optional.
    Viewer viewer{screen, [](const std::string&) { return std::optional<Picture>(); }};
    viewer.openImage(path.string());
    ASSERT_TRUE(viewer.state().imageOK);
    const SliceSamples slice = sliceSamples(viewer.state());
    const PixelSpacing spacing = pixelSpacing(viewer.state().DICOMdata);
    EXPECT_EQ(slice.unit, "HU");
    ASSERT_TRUE(spacing.known);

    EXPECT_NEAR(distance({3, 7}, {50, 60}, spacing), 46.85696632935632, 1e-9);
    // Corners are (x, y), so the box spans columns 40-69 and rows 50-69, 30 × 20 = 600 pixels, as
    // numpy's a[50:70, 40:70]. The area is 600 × 0.661468².
    const auto box = regionStatistics(slice, {RegionShape::rectangle, {40, 50}, {70, 70}}, spacing);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->pixels, 600);
    EXPECT_NEAR(box->mean, 354.84833333333336, 1e-9);
    EXPECT_NEAR(box->standardDeviation, 310.43418303598946, 1e-9);
    EXPECT_EQ(box->minimum, -97.0);
    EXPECT_EQ(box->maximum, 1167.0);
    EXPECT_NEAR(box->area, 262.52394901439993, 1e-9);
    // The inscribed ellipse has centre (55, 60) and semi-axes 15 and 10, as in the numpy mask
    // above.
    const auto ellipse =
        regionStatistics(slice, {RegionShape::ellipse, {40, 50}, {70, 70}}, spacing);
    ASSERT_TRUE(ellipse);
    EXPECT_EQ(ellipse->pixels, 476);
    EXPECT_NEAR(ellipse->mean, 378.2142857142857, 1e-9);
    EXPECT_NEAR(ellipse->standardDeviation, 325.62741036981765, 1e-9);
    EXPECT_EQ(ellipse->minimum, -67.0);
    EXPECT_EQ(ellipse->maximum, 1167.0);

    // The full-range preset spans the slice's least to greatest value: width 1167 + 896 = 2063,
    // centre 135.5.
    const auto full = fullRangePreset(viewer.state());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 1167.0 - -896.0);
    EXPECT_EQ(full->centre, (1167.0 + -896.0) / 2);
}

TEST(Measurement, ARegionOverSlicesTakesEachSliceThroughItsOwnRescale) {
    std::vector<std::int16_t> first(16, 5);
    std::vector<std::int16_t> second(16, 5);
    // Index 5 is the first pixel inside the box below, so slice a holds one 7 among the 5s.
    first[5] = 7;
    SliceSamples a = squareSlice(first, 4);  // 2s - 10: 0, one 4
    SliceSamples b = squareSlice(second, 4); // 3s + 1: 16
    b.slope = 3.0;
    b.intercept = 1.0;
    const Region box{RegionShape::rectangle, {1, 1}, {3, 3}};
    // Each add rescales the covered pixels with that slice's own slope and intercept before
    // pooling them. The figures are (0 × 3 + 4 + 16 × 4) / 8 = 8.5 for the mean, 0 for the least
    // and 16 for the greatest.
    RegionAccumulator voxels;
    // An accumulator that has been given nothing has no statistics.
    EXPECT_FALSE(voxels.statistics({}));
    ASSERT_TRUE(voxels.add(a, box));
    ASSERT_TRUE(voxels.add(b, box));
    // A rejected slice adds no pixels; the count stays 8 from the two slices.
    EXPECT_FALSE(voxels.add(SliceSamples(), box)) << "a slice without grey values";
    const auto statistics = voxels.statistics({0.5, 0.25, true});
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->pixels, 8);
    EXPECT_DOUBLE_EQ(statistics->mean, (4.0 + 4 * 16.0) / 8);
    EXPECT_EQ(statistics->minimum, 0.0);
    EXPECT_EQ(statistics->maximum, 16.0);
    // The area is summed per voxel, 8 × 0.5 × 0.25 mm.
    EXPECT_DOUBLE_EQ(statistics->area, 8 * 0.125);

    // Voxels × pixel area × spacing between slices, in ml; none where a spacing is unknown.
    EXPECT_DOUBLE_EQ(*volumeMillilitres(8000, {0.5, 0.25, true}, 2.0), 2.0);
    // An unknown pixel spacing, or a slice spacing of zero or NaN, gives no volume.
    EXPECT_FALSE(volumeMillilitres(8000, {}, 2.0));
    EXPECT_FALSE(volumeMillilitres(8000, {0.5, 0.25, true}, 0.0));
    EXPECT_FALSE(volumeMillilitres(8000, {0.5, 0.25, true}, NAN));
}

TEST(MeasurementTable, CopiedAsTabsAndExportedAsCsvWithTheFiguresShown) {
    MeasurementRow line;
    line.kind = "Distance";
    line.slice = "3";
    line.length = 46.856966;
    line.unit = "mm";
    MeasurementRow region;
    region.kind = "Rectangle";
    region.slice = "10-14";
    region.mean = 7294.038333;
    region.sd = 2660.46194;
    region.minimum = -136;
    region.maximum = 12303;
    region.count = 600;
    region.volumeMl = 4.8;
    region.unit = "ml";
    region.valueUnit = "HU";
    MeasurementRow awkward;
    awkward.kind = "Angle";
    // The slice text holds a comma, quotes and a tab to exercise quoting in both formats.
    awkward.slice = "Axial, \"top\"\t2";
    awkward.angle = 90;

    std::ostringstream tabbed;
    writeMeasurementsTabbed(tabbed, {line, region, awkward});
    // Rows are numbered from 1, and unset figures stay empty. Lengths take two decimals, the angle
    // and the grey figures one, and volumes three. The tab inside a field becomes a space so the
    // columns stay aligned.
    EXPECT_EQ(tabbed.str(),
              "Number\tKind\tSlice\tLength\tAngle (°)\tArea\tMean\tSD\tMin\tMax\tCount\t"
              "Volume (ml)\tUnit\tValue unit\n"
              "1\tDistance\t3\t46.86\t\t\t\t\t\t\t\t\tmm\t\n"
              "2\tRectangle\t10-14\t\t\t\t7294.0\t2660.5\t-136.0\t12303.0\t600\t4.800\tml\tHU\n"
              "3\tAngle\tAxial, \"top\" 2\t\t90.0\t\t\t\t\t\t\t\t\t\n");
    std::ostringstream csv;
    writeMeasurementsCsv(csv, {awkward});
    // The CSV form quotes a field holding a comma or quote, doubles the quotes and keeps the tab,
    // and ends each line with CR LF.
    EXPECT_EQ(csv.str(), "Number,Kind,Slice,Length,Angle (°),Area,Mean,SD,Min,Max,Count,"
                         "Volume (ml),Unit,Value unit\r\n"
                         "1,Angle,\"Axial, \"\"top\"\"\t2\",,90.0,,,,,,,,,\r\n");
}

// The reference is numpy's, on the slices as shown (nibabel's reorientation to the display's
// axes: the patient's right on the left, anterior at the top), 2 mm voxels:
//   shown = apply_orientation(img.dataobj, ornt_transform(io_orientation(img.affine),
//                                                         axcodes2ornt(("L", "P", "S"))))
//   v = shown[5:15, 6:18, 9:14]          # the rectangle (5, 6)-(15, 18) over slices 10-14
//   v.size, v.mean(), v.std(), v.min(), v.max(), v.size * 8 / 1000
// and for the ellipse inscribed in it the pixels whose centres (x + 0.5, y + 0.5) satisfy
// ((x + 0.5 - 10) / 5)² + ((y + 0.5 - 12) / 6)² <= 1.
TEST(RegionOverSlices, ARegionOverSlicesOfAVolumeMatchesNumpy) {
    RecordingWindow screen;
    Viewer viewer{screen, [](const std::string&) { return std::optional<Picture>(); }};
    viewer.openImage(DIB_TEST_DATA "/nifti/anatomical.nii");
    ASSERT_TRUE(viewer.state().imageOK);
    const auto volume = viewer.shownVolume();
    ASSERT_TRUE(volume);
    const PixelSpacing spacing = pixelSpacing(viewer.state().DICOMdata);
    // Each case holds numpy's expected figures for one region shape over the same slices.
    const struct {
        RegionShape shape;
        std::int64_t voxels;
        double mean, sd, minimum, maximum, millilitres;
    } cases[] = {
        {RegionShape::rectangle, 600, 7294.038333333333, 2660.4619386234203, -136, 12303, 4.8},
        {RegionShape::ellipse, 480, 7293.477083333333, 2498.7518191372055, -136, 12303, 3.84},
    };
    for (const auto& expected : cases) {
        // The box covers 10 columns × 12 rows × slices 10-14, so 600 voxels; at 2 mm voxels that
        // is 600 × 8 / 1000 = 4.8 ml. Slice 10 is numpy's index 9, so slices count from 1.
        const RegionVolume got =
            regionOverSlices(*volume, {expected.shape, {5, 6}, {15, 18}}, 10, 14, spacing);
        ASSERT_TRUE(got.statistics) << got.failure;
        EXPECT_EQ(got.statistics->pixels, expected.voxels);
        EXPECT_NEAR(got.statistics->mean, expected.mean, 1e-9);
        EXPECT_NEAR(got.statistics->standardDeviation, expected.sd, 1e-9);
        EXPECT_EQ(got.statistics->minimum, expected.minimum);
        EXPECT_EQ(got.statistics->maximum, expected.maximum);
        EXPECT_NEAR(*got.volumeMl, expected.millilitres, 1e-12);
    }

    const Region anywhere{RegionShape::rectangle, {0, 0}, {2, 2}};
    // 26 lies beyond the 25 slices.
    EXPECT_EQ(regionOverSlices(*volume, anywhere, 20, 26, spacing).failure,
              "Slices 20-26 are not within the image's 25.");
    // Slice 0 is rejected because slices are numbered from 1.
    EXPECT_EQ(regionOverSlices(*volume, anywhere, 0, 2, spacing).failure,
              "Slices 0-2 are not within the image's 25.");
    // A zero-width ellipse is reported as a failure, unlike the plain absence of statistics when
    // the slice is left in one piece.
    EXPECT_EQ(
        regionOverSlices(*volume, {RegionShape::ellipse, {1, 1}, {1, 5}}, 1, 2, spacing).failure,
        "The region has no extent.");
    // A region lying wholly off the image is not a failure: it leaves the failure text empty and
    // simply has no statistics.
    const RegionVolume outside =
        regionOverSlices(*volume, {RegionShape::rectangle, {40, 50}, {45, 55}}, 1, 2, spacing);
    EXPECT_TRUE(outside.failure.empty());
    EXPECT_FALSE(outside.statistics);
}
