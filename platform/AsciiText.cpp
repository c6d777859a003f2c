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
