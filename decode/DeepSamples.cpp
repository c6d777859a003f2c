#include "DeepSamples.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The highest level of the 16-bit mapping. A window over levels 0..65280 maps them to display
// levels with the whole-number factor 4/1024 (255 × 1024 / 65280), so the full range reaches 255;
// over 0..65535 the truncated factor would stop at 191.
constexpr double highest16BitLevel = 65280.0;

double sampleAt(std::span<const std::uint8_t> frame, std::size_t index,
                const DeepSampleFormat& format) {
    const auto bytes = frame.subspan(index * static_cast<std::size_t>(format.bytes));
    if (format.bytes == 8) {
        const auto eight = bytes.first<8>();
        if (format.floating) return decodeBytes<double>(eight, format.order);
        if (format.isSigned)
            return static_cast<double>(decodeBytes<std::int64_t>(eight, format.order));
        return static_cast<double>(decodeBytes<std::uint64_t>(eight, format.order));
    }
    const auto four = bytes.first<4>();
    if (format.floating) return decodeBytes<float>(four, format.order);
    if (format.isSigned) return decodeBytes<std::int32_t>(four, format.order);
    return decodeBytes<std::uint32_t>(four, format.order);
}

// Each sample becomes the level highestLevel spreads its value to, held as level + offset.
template <class Stored>
LevelMapping mapToLevels(std::span<const std::uint8_t> frame, const DeepSampleFormat& format,
                         double highestLevel, double offset, std::span<Stored> stored) {
    const std::size_t count =
        std::min(stored.size(), frame.size() / static_cast<std::size_t>(format.bytes));
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t i = 0; i < count; ++i) {
        const double value = sampleAt(frame, i, format);
        if (!std::isfinite(value)) continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    if (low > high) low = high = 0.0; // nothing finite
    // Each bound is divided before the difference is taken: the range of two finite doubles
    // may itself be infinite. A step too small for a double stays at 1.
    const bool exact = !format.floating && high - low <= highestLevel;
    const double spread = high / highestLevel - low / highestLevel;
    const LevelMapping mapping{low, exact || !(spread > 0.0) ? 1.0 : spread};
    for (std::size_t i = 0; i < count; ++i) {
        const double value = sampleAt(frame, i, format);
        const double level = std::nearbyint(value / mapping.step - low / mapping.step);
        stored[i] = static_cast<Stored>(
            (std::isfinite(level) ? std::clamp(level, 0.0, highestLevel) : 0.0) + offset);
    }
    std::fill(stored.begin() + static_cast<std::ptrdiff_t>(count), stored.end(),
              static_cast<Stored>(offset));
    return mapping;
}

} // namespace

LevelMapping mapTo16Bit(std::span<const std::uint8_t> frame, const DeepSampleFormat& format,
                        std::span<std::int16_t> stored) {
    return mapToLevels(frame, format, highest16BitLevel, -32768.0, stored);
}

LevelMapping mapTo8Bit(std::span<const std::uint8_t> frame, const DeepSampleFormat& format,
                       std::span<std::uint8_t> levels) {
    return mapToLevels(frame, format, 255.0, 0.0, levels);
}
