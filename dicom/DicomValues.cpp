/*
 * Converts raw DICOM value bytes to text and numbers by replacing unwanted characters rather than
 * rejecting whole values. The text filters swap each byte outside a fixed ASCII set for a
 * replacement, so the output is always as long as the input. parseDecimalPair first blanks every
 * byte that is not a number character, then scans up to two numbers with scanNumber, falling back
 * to DecimalPair's defaults. Every character test compares ASCII ranges directly.
 */
#include "DicomValues.h"

#include "Messages.h"

#include <algorithm>

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

namespace {

// The backslash stays so that multi-valued texts keep their value separator after filtering.
bool isTextCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == ' ' || c == '+' || c == '-' || c == '/' ||
           c == '\\';
}

bool isNumberCharacter(char c) {
    return isAsciiDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// Collects number characters from position on, skipping spaces until a digit has been seen;
// the first space after a digit ends the number. Reports whether it ended at such a space.
struct ScannedNumber {
    std::string text;
    bool endedAtSpace = false;
};
// position is shared with the caller, so a second call resumes at the space that ended the first
// number: for "0.66 0.66" the first call returns "0.66" and leaves position at 4, where the next
// call skips the space.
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

namespace {

template <class Keep> std::string replaceOthers(Bytes value, Keep keep, char replacement) {
    std::string text;
    text.reserve(value.size());
    for (const std::uint8_t byte : value) {
        const char c = static_cast<char>(byte);
        text.push_back(keep(c) ? c : replacement);
    }
    return text;
}

} // namespace

std::string filterText(Bytes value) {
    return replaceOthers(value, isTextCharacter, ' ');
}

std::string filterDecimalText(Bytes value) {
    return replaceOthers(
        value, [](char c) { return isTextCharacter(c) || c == '.'; }, ' ');
}

// With lastByteOfValue, a trailing pad byte becomes a space rather than ':'; for example, the
// bytes "12" followed by a NUL give "12 ".
std::string filterTimeText(Bytes value, bool lastByteOfValue) {
    std::string text = replaceOthers(value, isTextCharacter, ':');
    if (lastByteOfValue && !value.empty() && !isTextCharacter(static_cast<char>(value.back())))
        text.back() = ' ';
    return text;
}

DecimalPair parseDecimalPair(Bytes value) {
    std::string filtered;
    filtered.reserve(value.size());
    for (const std::uint8_t byte : value) {
        const char c = static_cast<char>(byte);
        // 'E' is folded to 'e', and separators such as '\' become spaces, so "0.66\0.66" is
        // scanned as two numbers.
        filtered.push_back(!isNumberCharacter(c) ? ' ' : c == 'E' ? 'e' : c);
    }
    DecimalPair pair;
    std::size_t position = 0;
    const ScannedNumber first = scanNumber(filtered, position);
    pair.first = parseReal(first.text).value_or(1.0);
    // A number that ran to the end of the value leaves the second number at its default of 2.0.
    if (!first.endedAtSpace) return pair;
    const ScannedNumber second = scanNumber(filtered, position);
    // A second run with no digit, such as "-" or nothing at all, silently keeps the default; only
    // a text that has a digit but fails to convert is reported.
    if (std::none_of(second.text.begin(), second.text.end(), isAsciiDigit)) return pair;
    if (const auto number = parseReal(second.text))
        pair.second = *number;
    else
        showMessage("Unable to convert the string " + second.text + " to a real number");
    return pair;
}

// The values of a multi-valued text, split at backslashes, spaces and NUL padding trimmed.
std::vector<std::string> splitValues(Bytes value) {
    // Starts with one empty value, so an empty input yields one empty string, and "a\b\" yields
    // three values, the last of them empty.
    std::vector<std::string> values(1);
    for (const std::uint8_t byte : value) {
        if (byte == '\\')
            values.emplace_back();
        else if (byte != ' ' && byte != 0)
            values.back().push_back(static_cast<char>(byte));
    }
    return values;
}
