// The values of a volume as counted for the start window and the window panel's histogram.
#include "ValueCounts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::int16_t> ramp(std::int16_t from, std::int16_t count) {
    std::vector<std::int16_t> samples;
    for (std::int16_t i = 0; i < count; ++i) samples.push_back(static_cast<std::int16_t>(from + i));
    return samples;
}

} // namespace

// One hot voxel among a thousand ordinary ones does not set the range; the counts of several
// slices, calibrated by each one's rescale, merge in value order.
TEST(ValueCounts, PercentilesLeaveOutliersOut) {
    ValueCounts values;
    std::vector<std::int16_t> slice = ramp(0, 1000); // 0..999
    slice.push_back(30000);
    values.addStored16(slice, 1.0, -1024.0);
    EXPECT_EQ(values.total(), 1001);
    EXPECT_EQ(values.lowest(), -1024.0);
    EXPECT_EQ(values.highest(), 30000.0 - 1024.0);
    EXPECT_EQ(values.percentile(0.5), 500.0 - 1024.0);
    const WindowRange window = robustWindow(values);
    EXPECT_EQ(window.centre - window.width / 2, 5.0 - 1024.0); // the 6th of 1001 values
    EXPECT_EQ(window.centre + window.width / 2, 995.0 - 1024.0);

    // A second slice with a negative slope: its values arrive in falling order.
    values.addStored16(ramp(0, 3), -2.0, 0.0); // 0, -2, -4
    EXPECT_EQ(values.total(), 1004);
    EXPECT_EQ(values.lowest(), -1024.0);
    EXPECT_EQ(values.percentile(0.0), -1024.0);
    const std::vector<std::int64_t> bins = values.bins(-1024.0, 0.0, 4);
    EXPECT_EQ(bins, (std::vector<std::int64_t>{256, 256, 256, 235}))
        << "0 in the last bin, the bright voxel in none";
}

// A range the percentiles cannot open (most voxels one value) falls back to the extremes; a
// single value throughout gets a narrow window above it, never a width of 0.
TEST(ValueCounts, NeverAWidthOfZero) {
    ValueCounts mostlyAir;
    std::vector<std::uint8_t> bytes(10000, 0);
    bytes[17] = 200;
    mostlyAir.addBytes(bytes);
    const WindowRange extremes = robustWindow(mostlyAir);
    EXPECT_EQ(extremes.centre, 100.0);
    EXPECT_EQ(extremes.width, 200.0);

    ValueCounts blank;
    blank.addStored16(std::vector<std::int16_t>(64, 0), 1.0, 0.0);
    const WindowRange flat = robustWindow(blank);
    EXPECT_EQ(flat.centre - flat.width / 2, 0.0) << "the value stands at the lower edge: black";
    EXPECT_GT(flat.width, 0.0);

    EXPECT_GT(robustWindow(ValueCounts{}).width, 0.0);
}
