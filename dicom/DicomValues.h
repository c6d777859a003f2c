#pragma once
// Lenient conversion of DICOM value bytes to text and numbers. Characters outside the
// expected set are replaced or dropped; conversions never depend on the locale.
#include "Numbers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using Bytes = std::span<const std::uint8_t>;

// Text value: letters, digits, space, '+', '-', '/' and '\' stay; every other byte becomes a
// space. A time text replaces with ':' instead, except that a replaced last byte of the value
// (lastByteOfValue) becomes a space.
std::string filterText(Bytes value);
// A decimal text (a weight) keeps its decimal point too.
std::string filterDecimalText(Bytes value);
std::string filterTimeText(Bytes value, bool lastByteOfValue);
// Only the bytes for which keep() holds, in order.
template <class Keep> std::string keepOnly(Bytes value, Keep keep) {
    std::string kept;
    for (const std::uint8_t byte : value)
        if (keep(static_cast<char>(byte))) kept.push_back(static_cast<char>(byte));
    return kept;
}

bool isAsciiDigit(char c);
bool isAsciiLetter(char c);

// Decimal String values such as "0.66\0.66" give a first and a second number; the defaults
// are 1.0 and 2.0. A second number that cannot be converted is reported by message.
struct DecimalPair {
    double first = 1.0;
    double second = 2.0;
};
DecimalPair parseDecimalPair(Bytes value);

// The values of a multi-valued text, split at backslashes, spaces and NUL padding trimmed.
std::vector<std::string> splitValues(Bytes value);

// Exactly count finite decimals, else nothing.
template <std::size_t count> std::optional<std::array<double, count>> parseDecimals(Bytes value) {
    const std::vector<std::string> texts = splitValues(value);
    if (texts.size() != count) return std::nullopt;
    std::array<double, count> values{};
    for (std::size_t i = 0; i < count; ++i) {
        const auto number = parseReal(texts[i]);
        if (!number) return std::nullopt;
        values[i] = *number;
    }
    return values;
}
