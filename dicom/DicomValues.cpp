#include "DicomValues.h"

#include "Messages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

namespace {

bool isTextCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == ' ' || c == '+' || c == '-' || c == '/' ||
           c == '\\';
}

bool isNumberCharacter(char c) {
    return isAsciiDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// from_chars takes no leading '+'; a text such as "+5" is still a number here.
std::string_view withoutPlus(const std::string& text) {
    std::string_view view = text;
    if (view.size() > 1 && view[0] == '+' && view[1] != '-' && view[1] != '+')
        view.remove_prefix(1);
    return view;
}

// Collects number characters from position on, skipping spaces until a digit has been seen;
// the first space after a digit ends the number. Reports whether it ended at such a space.
struct ScannedNumber {
    std::string text;
    bool endedAtSpace = false;
};
ScannedNumber scanNumber(const std::string& filtered, std::size_t& position) {
    ScannedNumber number;
    bool digitSeen = false;
    for (; position < filtered.size(); ++position) {
        const char c = filtered[position];
        if (c == ' ') {
            if (digitSeen) {
                number.endedAtSpace = true;
                break;
            }
            continue;
        }
        number.text.push_back(c);
        digitSeen = digitSeen || isAsciiDigit(c);
    }
    return number;
}

} // namespace

std::string filterText(Bytes value) {
    std::string text;
    text.reserve(value.size());
    for (const std::uint8_t byte : value) {
        const char c = static_cast<char>(byte);
        text.push_back(isTextCharacter(c) ? c : ' ');
    }
    return text;
}

std::string filterTimeText(Bytes value, bool lastByteOfValue) {
    std::string text;
    text.reserve(value.size());
    for (const std::uint8_t byte : value) {
        const char c = static_cast<char>(byte);
        text.push_back(isTextCharacter(c) ? c : ':');
    }
    if (lastByteOfValue && !value.empty() && !isTextCharacter(static_cast<char>(value.back())))
        text.back() = ' ';
    return text;
}

std::optional<std::int32_t> parseInteger(const std::string& text) {
    const std::string_view view = withoutPlus(text);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size()) return std::nullopt;
    return value;
}

std::optional<double> parseReal(const std::string& text) {
    const std::string_view view = withoutPlus(text);
    double value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

DecimalPair parseDecimalPair(Bytes value) {
    std::string filtered;
    filtered.reserve(value.size());
    for (const std::uint8_t byte : value) {
        const char c = static_cast<char>(byte);
        filtered.push_back(!isNumberCharacter(c) ? ' ' : c == 'E' ? 'e' : c);
    }
    DecimalPair pair;
    std::size_t position = 0;
    const ScannedNumber first = scanNumber(filtered, position);
    pair.first = parseReal(first.text).value_or(1.0);
    if (!first.endedAtSpace) return pair;
    const ScannedNumber second = scanNumber(filtered, position);
    if (std::none_of(second.text.begin(), second.text.end(), isAsciiDigit)) return pair;
    if (const auto number = parseReal(second.text))
        pair.second = *number;
    else
        showMessage("Unable to convert the string " + second.text + " to a real number");
    return pair;
}

std::int32_t roundToInt32(double value) {
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::nearbyint(value), lowest, highest));
}

float toSingle(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -largest, largest));
}
