#pragma once
// Letter case of ASCII alone. Header keys, signatures, extensions and file names are compared
// the same whatever locale the process runs in: under Turkish rules the C library does not
// upper-case 'i' to 'I', and other locales change bytes above 127.
#include <string>
#include <string_view>

char upperCaseLetter(char character);
// The letters a-z upper-cased, every other byte kept.
std::string upperCaseText(std::string text);
bool equalIgnoringCase(const std::string& a, const std::string& b);
// The letters A-Z lower-cased, every other byte kept.
std::string lowerCaseText(std::string_view text);
bool startsWithIgnoringCase(std::string_view text, std::string_view start);
// A-Z, a-z and 0-9 alone.
bool isAsciiAlphanumeric(char character);
// Text from outside (a server's headers, an address given) as a message may show it: every byte
// that is not printable ASCII becomes '?', so that no control character or escape sequence
// reaches a terminal or a label; at most longest bytes, "..." marking a cut.
std::string printableText(std::string_view text, std::size_t longest = 200);
