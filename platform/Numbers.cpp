/*
 * Turns whole texts into 32-bit integers or finite doubles with std::from_chars, which ignores the
 * locale, and narrows doubles and 64-bit integers to int32 or float by saturating at the target's
 * ends. Rounding follows nearbyint under the current rounding mode; NaN becomes 0.
 */
#include "Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

constexpr double lowestInt32 = std::numeric_limits<std::int32_t>::min();
constexpr double highestInt32 = std::numeric_limits<std::int32_t>::max();

// from_chars takes no leading '+'; a text such as "+5" is still a number here.
std::string_view withoutPlus(const std::string& text) {
    std::string_view view = text;
    // A '+' before another sign is kept, so "+-5" and "++5" fail, and a lone "+" fails too.
    if (view.size() > 1 && view[0] == '+' && view[1] != '-' && view[1] != '+')
        view.remove_prefix(1);
    return view;
}

template <class Number> std::optional<Number> parseWhole(const std::string& text) {
    const std::string_view view = withoutPlus(text);
    Number value{};
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    // Trailing characters ("12abc") and out-of-range values both give nothing.
    if (error != std::errc() || end != view.data() + view.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int32_t> parseInteger(const std::string& text) {
    return parseWhole<std::int32_t>(text);
}

std::optional<double> parseReal(const std::string& text) {
    const auto value = parseWhole<double>(text);
    // from_chars also reads "inf" and "nan"; both are refused here.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::int32_t roundToInt32(double value) {
    if (std::isnan(value)) return 0;
    // Clamping before the cast keeps it defined: 3e9 gives 2147483647, and 2.5 gives 2 in the
    // default mode.
    return static_cast<std::int32_t>(std::clamp(std::nearbyint(value), lowestInt32, highestInt32));
}

std::int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), lowestInt32, highestInt32));
}

std::int32_t clampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool fitsSingle(double value) {
    // NaN and infinities give false.
    return std::abs(value) <= std::numeric_limits<float>::max();
}

float toSingle(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -largest, largest));
}
