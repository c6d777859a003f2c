#include "DeflatedDataSet.h"

#include "Inflate.h"

#include <algorithm>

std::optional<std::vector<std::uint8_t>>
inflateDataSet(std::span<const std::uint8_t> file, std::int64_t dataSetStart, std::int64_t limit) {
    const auto start = static_cast<std::size_t>(
        std::clamp<std::int64_t>(dataSetStart, 0, static_cast<std::int64_t>(file.size())));
    if (limit < static_cast<std::int64_t>(start)) return std::nullopt;
    InflatedBytes inflated =
        inflateBounded(file.subspan(start), static_cast<std::size_t>(limit), file.first(start));
    if (!inflated.whole) return std::nullopt;
    return std::move(inflated.bytes);
}
