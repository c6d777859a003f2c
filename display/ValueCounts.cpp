#include "ValueCounts.h"

#include <algorithm>
#include <array>
#include <cmath>

void ValueCounts::addStored16(std::span<const std::int16_t> samples, double slope,
                              double intercept) {
    std::vector<std::int64_t> perStored(65536, 0);
    for (const std::int16_t sample : samples) ++perStored[static_cast<std::uint16_t>(sample)];
    std::vector<std::pair<double, std::int64_t>> more;
    for (std::int32_t stored = -32768; stored <= 32767; ++stored)
        if (const std::int64_t count = perStored[static_cast<std::uint16_t>(stored)]; count > 0)
            more.emplace_back(stored * slope + intercept, count);
    merge(std::move(more));
}

void ValueCounts::addBytes(std::span<const std::uint8_t> samples) {
    std::array<std::int64_t, 256> perByte{};
    for (const std::uint8_t sample : samples) ++perByte[sample];
    std::vector<std::pair<double, std::int64_t>> more;
    for (std::size_t byte = 0; byte < perByte.size(); ++byte)
        if (perByte[byte] > 0) more.emplace_back(static_cast<double>(byte), perByte[byte]);
    merge(std::move(more));
}

// A negative slope gives the values in falling order: sorted before they join the others.
void ValueCounts::merge(std::vector<std::pair<double, std::int64_t>> more) {
    std::sort(more.begin(), more.end());
    const auto middle = static_cast<std::ptrdiff_t>(counts_.size());
    counts_.insert(counts_.end(), more.begin(), more.end());
    std::inplace_merge(counts_.begin(), counts_.begin() + middle, counts_.end());
    std::vector<std::pair<double, std::int64_t>> combined;
    combined.reserve(counts_.size());
    for (const auto& [value, count] : counts_) {
        if (!combined.empty() && combined.back().first == value)
            combined.back().second += count;
        else
            combined.emplace_back(value, count);
    }
    for (const auto& entry : more) total_ += entry.second;
    counts_ = std::move(combined);
}

// Nearest rank: the smallest value with at least that fraction of the count at or below it, so
// that a small image keeps its extremes. The margin keeps 0.995 × 1000 from rounding up a rank.
double ValueCounts::percentile(double fraction) const {
    const double wanted = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(total_);
    const auto rank =
        std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(wanted - 1e-9)) - 1, 0);
    std::int64_t seen = 0;
    for (const auto& [value, count] : counts_) {
        seen += count;
        if (seen > rank) return value;
    }
    return highest();
}

std::vector<std::int64_t> ValueCounts::bins(double low, double high, std::size_t count) const {
    std::vector<std::int64_t> binned(count, 0);
    if (count == 0) return binned;
    const double span = high > low ? high - low : 1.0;
    const auto last = static_cast<double>(count - 1);
    for (const auto& [value, n] : counts_) {
        if (value < low || value > high) continue;
        const double at =
            std::min(std::floor((value - low) / span * static_cast<double>(count)), last);
        binned[static_cast<std::size_t>(at)] += n;
    }
    return binned;
}

WindowRange robustWindow(const ValueCounts& values) {
    if (values.empty()) return {};
    double low = values.percentile(0.005);
    double high = values.percentile(0.995);
    if (!(high > low)) {
        low = values.lowest();
        high = values.highest();
    }
    // One value throughout (a blank image): it stands at the window's lower edge, so it shows
    // black, as such an image is.
    if (!(high > low)) return {low + 1.0, 2.0};
    return {low + (high - low) / 2, high - low};
}
