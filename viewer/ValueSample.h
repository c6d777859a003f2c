#pragma once
// The values of a volume as a few of its slices tell them: evenly spaced slices read as the
// viewer reads them, counted by their calibrated values. The start window of images that store
// none comes from them, and the window panel draws them.
#include "ValueCounts.h"
#include "VolumeReading.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

// A grey slice's samples with the rescale that calibrates them (8-bit samples count as they are).
struct SliceValues {
    std::int32_t slice = 0; // the source's slice number; 0 for none
    std::span<const std::int16_t> stored16;
    std::span<const std::uint8_t> bytes;
    double slope = 1.0;
    double intercept = 0.0;
};

// Counts a slice's samples into values.
void addSliceValues(ValueCounts& values, const SliceValues& slice);

// Enough slices for the percentiles of a volume to settle, few enough to read at once.
constexpr std::int32_t mostSampledSlices = 16;

// The volume's values from at most mostSampledSlices slices spread over it; the slice shown,
// when it is one of them, is counted from its samples rather than read again. Slices that do
// not read (or are colour) are left out; once cancel is set no further slice is read.
ValueCounts sampleVolumeValues(const VolumeRequest& request, const SliceValues& shown,
                               const std::atomic<bool>& cancel);

// sampleVolumeValues on a thread of its own, so that compressed slices (a JPEG 2000 slice takes
// tens of milliseconds) do not hold back the first picture. Destroying it stops the reading at
// the next slice and waits for it.
class ValueSampling {
  public:
    ValueSampling(VolumeRequest request, const SliceValues& shown);
    ~ValueSampling();
    ValueSampling(const ValueSampling&) = delete;
    ValueSampling& operator=(const ValueSampling&) = delete;

    bool finished() const { return finished_.load(); }
    void wait();
    // Once finished.
    std::shared_ptr<const ValueCounts> values() const { return values_; }

  private:
    // The shown slice's samples, copied: the viewer's buffers change with the next slice.
    std::vector<std::int16_t> stored16_;
    std::vector<std::uint8_t> bytes_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::shared_ptr<const ValueCounts> values_;
    std::thread thread_;
};
