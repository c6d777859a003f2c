#pragma once
// Key-and-value text headers (Interfile, AFNI, VoxBo, Sun VFF, PAR/REC): the header is held as
// text and walked line by line; each line's key keeps only the characters of a key alphabet,
// upper-cased, up to a delimiter. The formats differ in small ways, set by a KeyRule each.
#include <cstddef>
#include <cstdint>

#include "MappedFile.h"
#include <limits>
#include <memory>
#include <string>
#include <string_view>

// A loaded header is a view of the mapped file: a volume whose voxels follow its header in the
// same file costs no copy.
struct HeaderText {
    std::string_view text;
    std::size_t position = 0;               // from 0
    std::shared_ptr<const MappedFile> file; // keeps a loaded file's bytes alive

    // More lines follow: the last character of the text never belongs to a line.
    bool moreLines() const { return position + 1 < text.size(); }
};

struct KeyRule {
    std::string delimiters;         // end the key; the value starts just after
    std::string extraKeyCharacters; // beyond the key characters
    std::string endWord;            // the key also ends once it equals this word
};

struct HeaderKey {
    std::string key;
    std::size_t valueStart = 0; // index in the line just after the delimiter, or its length
};

// The first limit bytes of the file (all of it by default).
HeaderText loadHeaderText(const std::string& fileName,
                          std::size_t limit = std::numeric_limits<std::size_t>::max());

// The characters from the position up to the next CR or LF, never the text's last character;
// the position moves one past the terminator. CR LF thus gives the line and an empty line.
std::string nextHeaderLine(HeaderText& header);
// Moves the position one past the next CR or LF (or past the end).
void skipHeaderLine(HeaderText& header);

HeaderKey headerKey(const std::string& line, const KeyRule& rule);

// Key characters: ( ) + - / 0-9 A-Z [ ] a-z.
bool isKeyCharacter(char character);
// Number characters: + - . 0-9 E e.
bool isNumberCharacter(char character);
std::string keepNumberCharacters(const std::string& text);

// The text as a decimal number; one that does not convert (an empty one included) shows
// "Unable to convert the string TEXT" + ending and gives 1.
double toNumber(const std::string& text, const std::string& ending = " to a number");
