/*
 * Holds a header as a text view over its mapped file, cuts it into lines at CR or LF, and reduces
 * each line to an upper-cased key and a value start under a KeyRule; number helpers then filter
 * and convert the value.
 */
#include "HeaderText.h"

#include "AsciiText.h"
#include "MappedFile.h"
#include "Messages.h"
#include "Numbers.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {
bool isLineEnd(char character) {
    return character == '\r' || character == '\n';
}
bool isDigit(char character) {
    return character >= '0' && character <= '9';
}
bool isLetter(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}
} // namespace

HeaderText loadHeaderText(const std::string& fileName, std::size_t limit) {
    auto file = std::make_shared<const MappedFile>(fileName);
    // std::min keeps the view inside the file when limit exceeds its size.
    const auto bytes = file->bytes().first(std::min(limit, file->bytes().size()));
    // The shared pointer moves into the HeaderText, keeping the mapping alive for as long as text
    // views it.
    return {{reinterpret_cast<const char*>(bytes.data()), bytes.size()}, 0, std::move(file)};
}

std::string nextHeaderLine(HeaderText& header) {
    const std::string_view text = header.text;
    const std::size_t start = header.position;
    std::size_t end = start;
    while (end + 1 < text.size() && !isLineEnd(text[end])) ++end;
    header.position = end + 1;
    // An empty line, or a position sitting on a terminator, gives an empty string.
    return start < end ? std::string(text.substr(start, end - start)) : std::string();
}

void skipHeaderLine(HeaderText& header) {
    const std::string_view text = header.text;
    while (header.position < text.size() && !isLineEnd(text[header.position])) ++header.position;
    // Steps past the terminator even at the end, so position can end one beyond the text's size.
    ++header.position;
}

HeaderKey headerKey(const std::string& line, const KeyRule& rule) {
    // Without a delimiter or end word, the value starts at the line's length.
    HeaderKey result{{}, line.size()};
    for (std::size_t index = 0; index < line.size(); ++index) {
        const char character = line[index];
        // Delimiters are checked before the key alphabet, so a delimiter always ends the key.
        if (rule.delimiters.find(character) != std::string::npos) {
            result.valueStart = index + 1;
            break;
        }
        // Spaces and other characters are dropped, so "!MATRIX SIZE [1] :=" gives MATRIXSIZE[1].
        if (!isKeyCharacter(character) &&
            rule.extraKeyCharacters.find(character) == std::string::npos)
            continue;
        result.key += upperCaseLetter(character);
        // The check runs after each added character: "!INTERFILE :=" ends at INTERFILE, while
        // "!END OF INTERFILE" never equals it.
        if (!rule.endWord.empty() && result.key == rule.endWord) {
            result.valueStart = index + 1;
            break;
        }
    }
    return result;
}

bool isKeyCharacter(char character) {
    return isDigit(character) || isLetter(character) ||
           std::string_view("()+-/[]").find(character) != std::string_view::npos;
}

bool isNumberCharacter(char character) {
    return isDigit(character) ||
           std::string_view("+-.Ee").find(character) != std::string_view::npos;
}

std::string keepNumberCharacters(const std::string& text) {
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), isNumberCharacter);
    return kept;
}

double toNumber(const std::string& text, const std::string& ending) {
    if (const auto value = parseReal(text)) return *value;
    showMessage("Unable to convert the string " + text + ending);
    return 1.0;
}
