#pragma once
// The values of a volume as a few of its slices tell them: evenly spaced slices read as the
// viewer reads them, counted by their calibrated values. The start window of images that store
// none comes from them, and the window panel draws them.
#include "ValueCounts.h"
#include "VolumeReading.h"

#include <cstdint>
#include <span>

// A grey slice's samples with the rescale that calibrates them (8-bit samples count as they are).
struct SliceValues {
    std::int32_t slice = 0; // the source's slice number; 0 for none
    std::span<const std::int16_t> stored16;
    std::span<const std::uint8_t> bytes;
    double slope = 1.0;
    double intercept = 0.0;
};

// Enough slices for the percentiles of a volume to settle, few enough to read at once.
constexpr std::int32_t mostSampledSlices = 16;

// The volume's values from at most mostSampledSlices slices spread over it; the slice shown,
// when it is one of them, is counted from its samples rather than read again. Slices that do
// not read (or are colour) are left out.
ValueCounts sampleVolumeValues(const VolumeRequest& request, const SliceValues& shown);
