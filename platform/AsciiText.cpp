#include "AsciiText.h"

#include <algorithm>

char upperCaseLetter(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

std::string upperCaseText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), upperCaseLetter);
    return text;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return upperCaseText(a) == upperCaseText(b);
}

std::string lowerCaseText(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(),
                      [](char a, char b) { return upperCaseLetter(a) == upperCaseLetter(b); });
}

bool isAsciiAlphanumeric(char character) {
    const char upper = upperCaseLetter(character);
    return (upper >= 'A' && upper <= 'Z') || (character >= '0' && character <= '9');
}

std::string printableText(std::string_view text, std::size_t longest) {
    std::string shown;
    for (const char c : text.substr(0, longest)) shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return text.size() > longest ? shown + "..." : shown;
}
