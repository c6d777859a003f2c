/*
 * Keeps a growing buffer that starts with the file's bytes before the data set and receives the
 * data set's inflated bytes as a parse asks for them. `inflateDataSet` instead inflates the whole
 * data set at once, after the same prefix.
 */
#include "DeflatedDataSet.h"

#include <algorithm>

namespace {

// Clamps the start into the file, so a negative start gives 0 and one past the end gives the
// file's size.
std::size_t dataSetOffset(std::span<const std::uint8_t> file, std::int64_t dataSetStart) {
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(dataSetStart, 0, static_cast<std::int64_t>(file.size())));
}

} // namespace

InflatingDataSet::InflatingDataSet(std::span<const std::uint8_t> file, std::int64_t dataSetStart,
                                   std::int64_t limit)
    : inflater_(file.subspan(dataSetOffset(file, dataSetStart))),
      bytes_(std::make_shared<std::vector<std::uint8_t>>(
          file.begin(),
          file.begin() + static_cast<std::ptrdiff_t>(dataSetOffset(file, dataSetStart)))),
      limit_(limit) {}

bool InflatingDataSet::reach(std::int64_t end) {
    const auto size = static_cast<std::int64_t>(bytes_->size());
    if (end < size) return true;
    if (end > limit_) return false;
    // Growing by half again at least keeps a long header from being copied once an element.
    constexpr std::int64_t leastStep = 1 << 16;
    // Grows to at least end + 1, so one byte beyond end is requested. With size 100000 and end
    // 100000, the target is max(100001, 150000 + 65536) = 215536, capped at the limit.
    const std::int64_t target = std::min(limit_, std::max(end + 1, size + size / 2 + leastStep));
    inflater_.inflateUntil(*bytes_, static_cast<std::size_t>(target));
    return true;
}

std::optional<std::vector<std::uint8_t>>
inflateDataSet(std::span<const std::uint8_t> file, std::int64_t dataSetStart, std::int64_t limit) {
    const std::size_t start = dataSetOffset(file, dataSetStart);
    // A limit smaller than the copied prefix leaves no room for any of the data set.
    if (limit < static_cast<std::int64_t>(start)) return std::nullopt;
    return inflateWhole(file.subspan(start), static_cast<std::size_t>(limit), file.first(start));
}
