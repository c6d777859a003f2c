#pragma once
// Numbers from and to text without the locale, and the project's rounding: "rounded" is to the
// nearest integer with ties to even; values beyond a target's range stay at its ends.
#include <cstdint>
#include <optional>
#include <string>

// A whole text as a number ("+12", "-3.5e2"), or nothing.
std::optional<std::int32_t> parseInteger(const std::string& text);
std::optional<double> parseReal(const std::string& text);

std::int32_t roundToInt32(double value);
// Toward zero.
std::int32_t truncateToInt32(double value);
std::int32_t clampToInt32(std::int64_t value);
float toSingle(double value);
// Whether a double holds a value that a float holds too (to its precision).
bool fitsSingle(double value);
