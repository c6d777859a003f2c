// The shared scanning of key-and-value text headers: lines, keys, numbers.
#include "HeaderText.h"
#include "Messages.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> allLines(const std::string& text) {
    // The text is read from position 0; allLines collects lines until moreLines reports none left.
    HeaderText header{text, 0, nullptr};
    std::vector<std::string> lines;
    while (header.moreLines()) lines.push_back(nextHeaderLine(header));
    return lines;
}

} // namespace

TEST(HeaderText, CrLfGivesAnEmptyLineAndTheLastCharacterBelongsToNoLine) {
    using Lines = std::vector<std::string>;
    // A CR ends a line and the LF after it then ends an empty one, so CR LF counts as two line
    // ends, as does CR CR.
    EXPECT_EQ(allLines("ab\r\ncd\n"), (Lines{"ab", "", "cd"}));
    EXPECT_EQ(allLines("ab\ncd"), (Lines{"ab", "c"})) << "no line end: the last character is lost";
    EXPECT_EQ(allLines("ab\r\rcd\n"), (Lines{"ab", "", "cd"}));
    // A single character with no line end gives no line at all.
    EXPECT_EQ(allLines("x"), Lines{});
    EXPECT_EQ(allLines(""), Lines{});

    HeaderText header{"name\r\ncount\r\nvalue\n", 0, nullptr};
    EXPECT_EQ(nextHeaderLine(header), "name");
    skipHeaderLine(header); // only the LF of the CR LF pair
    EXPECT_EQ(nextHeaderLine(header), "count");
    // The first skip takes the LF after count, the second the line value, which ends the text.
    skipHeaderLine(header);
    skipHeaderLine(header);
    EXPECT_FALSE(header.moreLines());
    skipHeaderLine(header); // past the end: no read, still no more lines
    EXPECT_FALSE(header.moreLines());
    // Past the end nextHeaderLine gives an empty string.
    EXPECT_EQ(nextHeaderLine(header), "");
}

TEST(HeaderText, KeysKeepTheirAlphabetUpToADelimiterOrTheEndWord) {
    struct Case {
        std::string line;
        KeyRule rule;
        std::string key;
        std::string value; // the line from the value start on
    };
    // The first field holds the delimiters ; and =, the middle one extra characters kept in a key,
    // and the last the end word: a key that reaches INTERFILE stops there, so the third case's
    // value starts right after it with " :=".
    const KeyRule interfile{";=", "", "INTERFILE"};
    for (const Case& c : {
             // Keys are upper-cased, with spaces, ! and other punctuation dropped while brackets
             // and parentheses stay; the value starts just after the first delimiter, or at the
             // line's end when there is none, and a leading ; gives an empty key.
             Case{"!matrix size [1] := 128", interfile, "MATRIXSIZE[1]", " 128"},
             Case{"scaling factor (mm/pixel) [2] := 2.5", interfile, "SCALINGFACTOR(MM/PIXEL)[2]",
                  " 2.5"},
             Case{"!INTERFILE :=", interfile, "INTERFILE", " :="},
             Case{"!END OF INTERFILE :=", interfile, "ENDOFINTERFILE", ""},
             Case{"; a comment := 5", interfile, "", " a comment := 5"},
             Case{"no delimiter at all", interfile, "NODELIMITERATALL", ""},
             Case{"ncaa", KeyRule{";=", "", "NCAA"}, "NCAA", ""},
             Case{"name = DATASET_DIMENSIONS", KeyRule{"", "=_", ""}, "NAME=DATASET_DIMENSIONS",
                  ""},
             Case{"VoxSizes(XYZ):\t3 3 3", KeyRule{":", "", ""}, "VOXSIZES(XYZ)", "\t3 3 3"},
             Case{"a:b=c", KeyRule{":", "", ""}, "A", "b=c"},
             Case{"caf\xE9 \x01key{}<>", interfile, "CAFKEY", ""},
         }) {
        // In the last case only CAFKEY remains: the byte 0xE9, the space, the control byte and
        // {}<> are all dropped.
        const HeaderKey key = headerKey(c.line, c.rule);
        EXPECT_EQ(key.key, c.key) << c.line;
        // The assertion keeps substr from throwing if valueStart ran past the line.
        ASSERT_LE(key.valueStart, c.line.size()) << c.line;
        EXPECT_EQ(c.line.substr(key.valueStart), c.value) << c.line;
    }
}

TEST(HeaderText, NumbersConvertWithoutTheLocaleOrGiveOneWithAMessage) {
    // Only characters that can belong to a number are kept: the leading space, mm, ; and x go.
    EXPECT_EQ(keepNumberCharacters(" +1.5e+02 mm;x"), "+1.5e+02");
    // Collects the messages raised while it lives, for the check at the end.
    ScopedMessageRecorder messages;
    EXPECT_EQ(toNumber("+1.5e+02"), 150.0);
    EXPECT_EQ(toNumber("-.25"), -0.25);
    // Each text that does not convert completely gives 1.0 and one message; 1e999 overflows a
    // double and is treated the same. A second argument replaces " to a number" in the message.
    EXPECT_EQ(toNumber("1.2.3"), 1.0);
    EXPECT_EQ(toNumber(""), 1.0);
    EXPECT_EQ(toNumber("1e999"), 1.0);
    EXPECT_EQ(toNumber("ABC", " to a real number"), 1.0);
    EXPECT_EQ(messages.messages(),
              (std::vector<std::string>{"Unable to convert the string 1.2.3 to a number",
                                        "Unable to convert the string  to a number",
                                        "Unable to convert the string 1e999 to a number",
                                        "Unable to convert the string ABC to a real number"}));
}

TEST(HeaderText, LoadsTheWholeFileOrItsFirstBytes) {
    TemporaryFolder folder;
    // The NUL is appended as a char because a string literal would end at it.
    const std::string text = std::string("ncaa\n") + '\0' + "rest";
    const std::string name = folder.write(
        "volume.vff", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    EXPECT_EQ(loadHeaderText(name).text, text) << "a NUL byte does not end the text";
    // With a limit only the first 4 bytes are loaded, and reading starts at position 0.
    EXPECT_EQ(loadHeaderText(name, 4).text, "ncaa");
    EXPECT_EQ(loadHeaderText(name, 4).position, 0u);
    // An empty file gives an empty text.
    EXPECT_EQ(loadHeaderText(folder.write("empty", {})).text, "");
}
