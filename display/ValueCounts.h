#pragma once
// How often each calibrated value occurs in some slices: the histogram the window panel draws
// and the robust start window of images that store no window of their own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

class ValueCounts {
  public:
    // Stored 16-bit samples, counted by their calibrated values (stored × slope + intercept).
    void addStored16(std::span<const std::int16_t> samples, double slope, double intercept);
    // 8-bit grey samples, whose window is in their own units.
    void addBytes(std::span<const std::uint8_t> samples);

    bool empty() const { return counts_.empty(); }
    std::int64_t total() const { return total_; }
    double lowest() const { return counts_.front().first; }
    double highest() const { return counts_.back().first; }
    // The value at a fraction (0..1) of the count, by nearest rank.
    double percentile(double fraction) const;
    // The counts in count equal bins from low to high (high itself in the last); values outside
    // are left out.
    std::vector<std::int64_t> bins(double low, double high, std::size_t count) const;

  private:
    void merge(std::vector<std::pair<double, std::int64_t>> more);

    std::vector<std::pair<double, std::int64_t>> counts_; // value order, each value once
    std::int64_t total_ = 0;
};

struct WindowRange {
    double centre = 0.0;
    double width = 1.0;
};

// The 0.5th to 99.5th percentiles, so that a few extreme voxels do not set the contrast; else
// the lowest to highest value; a single value gets a narrow window above it. Never a width of 0.
WindowRange robustWindow(const ValueCounts& values);
