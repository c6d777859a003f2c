// Interfile headers: the keys, the data file's name, the refusals and warnings, and files
// written by XMedCon.
#include "InterfileReader.h"
#include "HeaderRead.h"
#include "ResearchFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

// The start image has floatData set, so a test that expects it false shows the reader reset the
// image.
HeaderRead readInterfile(std::string fileName) {
    HeaderRead start;
    start.fileName = std::move(fileName);
    start.image.floatData = true; // must not survive the reset
    return readHeader(readInterfileHeader, std::move(start));
}

// Turns each LF into CR LF so the same header can be read with both line ends.
std::string withCrLf(const std::string& text) {
    std::string converted;
    for (const char character : text)
        converted += character == '\n' ? "\r\n" : std::string(1, character);
    return converted;
}

// xDim must come from 128, not from the 999 after END OF INTERFILE; data starting block 2 gives 2
// × 2048 = 4096; the header names Scan.img while the file on disk is scan.img.
const std::string header = "!INTERFILE :=\n"
                           "; a comment line changes nothing := 7\n"
                           "!name of data file := Scan.img\n"
                           "imagedata byte order := LITTLEENDIAN\n"
                           "!data starting block := 2\n"
                           "!matrix size [1] := 128\n"
                           "!matrix size [2] := 64\n"
                           "!number of slices := 20\n"
                           "!number format := signed integer\n"
                           "!number of bytes per pixel := 2\n"
                           "scaling factor (mm/pixel) [1] := 1.5\n"
                           "scaling factor (mm/pixel) [2] := +2.5e+00\n"
                           "slice thickness := 3.25\n"
                           "!END OF INTERFILE :=\n"
                           "!matrix size [1] := 999\n";

} // namespace

TEST(InterfileReader, ReadsTheKeysWithEitherLineEnd) {
    for (const bool crLf : {false, true}) {
        TemporaryFolder folder;
        // The data file must exist for the reader to find its spelling on disk.
        folder.write("scan.img", std::vector<std::uint8_t>(64));
        const HeaderRead r =
            readInterfile(folder.write("scan.hdr", bytesOf(crLf ? withCrLf(header) : header)));
        EXPECT_TRUE(r.headerOK && r.imageOK);
        EXPECT_TRUE(r.messages.empty());
        EXPECT_EQ(r.image.xDim, 128) << "the line after END OF INTERFILE is not read";
        EXPECT_EQ(r.image.yDim, 64);
        EXPECT_EQ(r.image.zDim, 20);
        EXPECT_EQ(r.image.allocBits, 16);
        EXPECT_EQ(r.image.storedBits, 16);
        EXPECT_EQ(r.image.littleEndian, 1);
        EXPECT_EQ(r.image.imageStart, 4096) << "blocks of 2048 bytes";
        EXPECT_EQ(r.image.xMM, 1.5);
        // +2.5e+00 parses with its signs and exponent to 2.5.
        EXPECT_EQ(r.image.yMM, 2.5);
        EXPECT_EQ(r.image.zMM, 3.25);
        EXPECT_FALSE(r.image.floatData);
        EXPECT_EQ(r.fileName, (folder.path() / "scan.img").string())
            << "the upper-cased name SCAN.IMG finds the file as it is named";
    }
}

TEST(InterfileReader, KeysAndValuesAtTheirEdges) {
    struct Case {
        std::string lines; // after the INTERFILE line
        std::function<void(const HeaderRead&)> check;
    };
    // A later byte offset overrides the block (100), and a later block overrides the offset (1 ×
    // 2048); x, y and z indexes set the three sizes, packed as 789; 12.5 rounds to 12; without a
    // line end 128 loses its 8; the text after ; is ignored.
    const std::vector<Case> cases{
        {"!data starting block := 2\ndata offset in bytes := 100\n",
         [](const HeaderRead& r) { EXPECT_EQ(r.image.imageStart, 100) << "the last key wins"; }},
        {"!data offset in bytes := 100\n!data starting block := 1\n",
         [](const HeaderRead& r) { EXPECT_EQ(r.image.imageStart, 2048); }},
        {"matrix size [x] := 7\nmatrix size [y] := 8\nmatrix size [z] := 9\n",
         [](const HeaderRead& r) {
             EXPECT_EQ(r.image.xDim * 100 + r.image.yDim * 10 + r.image.zDim, 789);
         }},
        {"total number of images := 12.5\n",
         [](const HeaderRead& r) { EXPECT_EQ(r.image.zDim, 12) << "halves round to even"; }},
        {"imagedata byte order := BIGENDIAN\n",
         [](const HeaderRead& r) { EXPECT_EQ(r.image.littleEndian, 0); }},
        {"!matrix size [1] := 128",
         [](const HeaderRead& r) { EXPECT_EQ(r.image.xDim, 12) << "no line end: the 8 is lost"; }},
        {"!matrix size [1] := 128 ; a remark 5\n",
         [](const HeaderRead& r) { EXPECT_EQ(r.image.xDim, 128); }},
        {"!matrix size [1] := abc\n!number of bytes per pixel := ?\n!data starting block := one\n",
         [](const HeaderRead& r) {
             // abc and ? keep no number characters, so each converts to the fallback 1: one column
             // and 1 byte, hence allocBits 8.
             EXPECT_EQ(r.image.xDim, 1);
             EXPECT_EQ(r.image.allocBits, 8);
             EXPECT_EQ(r.image.imageStart, 2048) << "of \"one\" only the e is a number character";
             EXPECT_EQ(r.messages,
                       (std::vector<std::string>{"Unable to convert the string  to a number",
                                                 "Unable to convert the string  to a number",
                                                 "Unable to convert the string e to a number"}));
         }},
        {"!data starting block := 99999999999\n",
         [](const HeaderRead& r) {
             // 99999999999 exceeds a 32-bit int, and the offset is held at 2147483647.
             EXPECT_EQ(r.image.imageStart, 2147483647) << "held, not wrapped";
         }},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        SCOPED_TRACE(c.lines);
        // Every case starts with the INTERFILE line the reader requires first.
        const HeaderRead r =
            readInterfile(folder.write("x.hv", bytesOf("!INTERFILE :=\n" + c.lines)));
        // Every case is still accepted as a header, whatever its values.
        EXPECT_TRUE(r.headerOK);
        c.check(r);
    }
}

TEST(InterfileReader, NumberFormatsAndTheirWarnings) {
    const std::string unsignedWarning =
        "Warning: this Interfile image uses UNSIGNED 16-bit data [values 0..65535]. Analyze "
        "specifies SIGNED 16-bit data [-32768..32767]. Some images may not transfer well. "
        "[Future versions of Voxtrel should fix this].";
    struct Case {
        std::string format;
        int bytes;
        bool imageOK;
        bool floatData;
        bool wideWarning;
        bool unsignedWarning;
    };
    for (const Case& c : {
             // The format is matched without regard to spaces or case. Two-byte unsigned and
             // four-byte integers of either sign clear imageOK with one warning each; one-byte
             // unsigned and every float size pass, and floats set floatData.
             Case{"unsignedinteger", 2, false, false, false, true},
             Case{"unsigned integer", 2, false, false, false, true},
             Case{"Unsigned  Integer ", 2, false, false, false, true},
             Case{"UnsignedInteger", 1, true, false, false, false},
             Case{"signed integer", 4, false, false, true, false},
             Case{"unsignedinteger", 4, false, false, true, false},
             Case{"float", 4, true, true, false, false},
             Case{"longfloat", 8, true, true, false, false},
             Case{"long float", 8, true, true, false, false},
             Case{"shortfloat", 4, true, true, false, false},
             Case{"short float", 4, true, true, false, false},
             Case{"SHORT FLOAT", 4, true, true, false, false},
         }) {
        TemporaryFolder folder;
        SCOPED_TRACE(c.format + " " + std::to_string(c.bytes));
        // An empty data file lets the reader find scan.i33 on disk; the wide-integer warning
        // quotes its full path.
        folder.write("scan.i33", {});
        const HeaderRead r = readInterfile(
            folder.write("scan.h33", bytesOf("!INTERFILE :=\n!name of data file := scan.i33\n"
                                             "!number format := " +
                                             c.format + "\n!number of bytes per pixel := " +
                                             std::to_string(c.bytes) + "\n")));
        EXPECT_TRUE(r.headerOK);
        EXPECT_EQ(r.imageOK, c.imageOK);
        EXPECT_EQ(r.image.floatData, c.floatData);
        // allocBits and storedBits are the byte count times 8.
        EXPECT_EQ(r.image.allocBits, c.bytes * 8);
        EXPECT_EQ(r.image.storedBits, c.bytes * 8);
        std::vector<std::string> expected;
        if (c.unsignedWarning) expected.push_back(unsignedWarning);
        if (c.wideWarning)
            expected.push_back("WARNING: The image " + (folder.path() / "scan.i33").string() +
                               " is a 32-bit integer data type. This software may display this "
                               "as SIGNED data. Bits per voxel: 32");
        EXPECT_EQ(r.messages, expected);
    }
}

TEST(InterfileReader, RefusesTextAndBitDataAndFilesThatAreNoInterfile) {
    // ASCII and bit are refused at the number format line; the message writes bit as BIT but keeps
    // ASCII as given.
    for (const std::string format : {"ASCII", "bit"}) {
        TemporaryFolder folder;
        const HeaderRead r = readInterfile(folder.write(
            "x.hv",
            bytesOf("!INTERFILE :=\n!number format := " + format + "\n!matrix size [1] := 64\n")));
        EXPECT_FALSE(r.headerOK);
        EXPECT_TRUE(r.imageOK);
        EXPECT_EQ(r.image.xDim, 1) << "nothing after the refusal is read";
        EXPECT_EQ(r.messages,
                  std::vector<std::string>{"This software can not convert " +
                                           (format == "bit" ? "BIT" : format) + " data type."});
    }
    TemporaryFolder folder;
    // The INTERFILE key is on the second line, after a comment line, so the header is refused
    // without a message and fileName stays the header's own name.
    const HeaderRead r = readInterfile(
        folder.write("x.hv", bytesOf("; INTERFILE\n!INTERFILE :=\n!matrix size [1] := 64\n")));
    EXPECT_FALSE(r.headerOK) << "the first line must carry the key INTERFILE";
    EXPECT_TRUE(r.imageOK);
    EXPECT_EQ(r.image.xDim, 1);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.fileName, (folder.path() / "x.hv").string());
}

TEST(InterfileReader, NamesTheDataFileInTheHeadersFolder) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "F");
    folder.write("F/Mixed.Img", {});
    // The header names mixed.img in lower case; the lookup in the header's folder F finds
    // Mixed.Img.
    const std::string text = "!INTERFILE :=\nname of data file := mixed.img\n";
    EXPECT_EQ(readInterfile(folder.write("F/a.hv", bytesOf(text))).fileName,
              (folder.path() / "F" / "Mixed.Img").string());
    // For a data file that is absent, the expected name is GONE.IMG, upper-cased, in the same
    // folder.
    EXPECT_EQ(readInterfile(
                  folder.write("F/b.hv", bytesOf("!INTERFILE :=\nname of data file := gone.img\n")))
                  .fileName,
              (folder.path() / "F" / "GONE.IMG").string())
        << "no such file: the name stays as the header gives it";
}

// Headers written by XMedCon (tests/data/research/interfile/make_xmedcon_fixtures.sh): CR LF
// line ends, a Ctrl-Z after the last line, lower-case data file names.
TEST(InterfileReader, ReadsHeadersThatXMedConWrote) {
    const std::filesystem::path data = researchFixtures("interfile");

    const HeaderRead stack = readInterfile((data / "stack.h33").string());
    EXPECT_TRUE(stack.headerOK && stack.imageOK);
    EXPECT_TRUE(stack.messages.empty());
    EXPECT_EQ(stack.image.xDim, 5);
    EXPECT_EQ(stack.image.yDim, 4);
    EXPECT_EQ(stack.image.zDim, 2);
    EXPECT_EQ(stack.image.allocBits, 16);
    EXPECT_EQ(stack.image.littleEndian, 0);
    // The data starts at byte 0 of the data file.
    EXPECT_EQ(stack.image.imageStart, 0);
    EXPECT_EQ(stack.image.xMM, 1.0);
    ASSERT_EQ(stack.fileName, (data / "stack.i33").string());
    std::ifstream file(stack.fileName, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    // 5 × 4 voxels × 2 slices × 2 bytes = 80 bytes.
    ASSERT_EQ(bytes.size(), 80u);
    // Slice 2 begins at byte 5 × 4 × 2 = 40, and its first word read high byte first is 74.
    EXPECT_EQ(bytes[40] * 256 + bytes[41], 74)
        << "slice 2 starts with the largest value, big-endian";

    const HeaderRead small = readInterfile((data / "small.h33").string());
    EXPECT_TRUE(small.headerOK && small.imageOK);
    EXPECT_TRUE(small.messages.empty());
    // 54 packs xDim 5 and yDim 4.
    EXPECT_EQ(small.image.xDim * 10 + small.image.yDim, 54);
    EXPECT_EQ(small.image.zDim, 1);
    EXPECT_EQ(small.image.allocBits, 8);
    EXPECT_EQ(small.image.littleEndian, 1);
    // The data file, m000-small.i33, is not the header's name with a new extension, so the name
    // comes from the header's data file key.
    EXPECT_EQ(small.fileName, (data / "m000-small.i33").string());
}
