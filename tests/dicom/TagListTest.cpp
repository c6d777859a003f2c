// The tag list: every element of a file as a tree. What it prints must be what DCMTK's dcmdump
// prints (`dcmdump -Un +L`: UIDs as numbers, long values in full) for every corpus file and for
// files of every value representation made here; the tree's nesting, private creators and
// damaged lengths are checked on streams built in the test.
#include "TagList.h"
#include "Corpus.h"
#include "DicomBuilder.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

namespace {

// One top-level line of a dump: tag as '(gggg,eeee)', two-letter VR, and the value text before the
// ' #' comment.
struct DumpedElement {
    std::string tag, vr, value;
};

// The top-level element lines of a dump: "(gggg,eeee) VR value   # length, VM keyword" (no
// keyword holds a "#"; values may).
std::vector<DumpedElement> topLevelElements(const std::string& dump) {
    std::vector<DumpedElement> elements;
    std::istringstream lines(dump);
    for (std::string text; std::getline(lines, text);) {
        // The last ' #' is taken, as values may hold '#' but keywords never do.
        const std::size_t comment = text.rfind(" #");
        // Nested lines start with spaces and are skipped, as are lines too short to hold the
        // 11-character tag, a space and the VR.
        if (!text.starts_with('(') || text.size() < 16 || text[11] != ' ' ||
            comment == std::string::npos || comment < 15)
            continue;
        // The value starts at column 15: 11 tag characters, a space, 2 VR characters and a space;
        // '(0010,0010) PN [After^Sequence]   # 14, 1 PatientName' gives '[After^Sequence]' once
        // trailing spaces go.
        std::string value = text.substr(15, comment - 15);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        elements.push_back({text.substr(0, 11), text.substr(12, 2), value});
    }
    return elements;
}

std::optional<std::string> commandOutput(const std::string& command, int& status) {
    // Runs the command through the shell; nullopt only when the pipe cannot be opened, and then
    // status is left as it was.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    std::array<char, 65536> block{};
    // Reads 64 KiB blocks until fread returns 0 at the end of the output.
    while (const std::size_t count = fread(block.data(), 1, block.size(), pipe))
        output.append(block.data(), count);
    // status is pclose's wait status, 0 when the command exited with 0.
    status = pclose(pipe);
    return output;
}

bool haveDcmtk() {
    // True only when both DCMTK tools are found on the path.
    return std::system(
               "command -v dcmdump >/dev/null 2>&1 && command -v dcmconv >/dev/null 2>&1") == 0;
}

// Printed with printTagList so our dump goes through topLevelElements just as dcmdump's does.
std::string ourDump(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = readWholeFile(path);
    std::ostringstream out;
    printTagList(out, readTagList(bytes));
    return out.str();
}

// Every top-level element with the same tag, VR (private elements aside: dcmdump calls those it
// does not know "??", we "UN") and value. False, with the reason added, when dcmdump cannot
// read the file.
void expectSameAsDcmdump(const std::filesystem::path& path, std::vector<std::string>& unread) {
    int status = 0;
    // -Un prints UIDs as numbers and +L long values in full, so both dumps show whole values;
    // stderr is dropped.
    const auto theirs = commandOutput("dcmdump -Un +L '" + path.string() + "' 2>/dev/null", status);
    // A file dcmdump cannot read is recorded by name and nothing is compared.
    if (!theirs || status != 0) {
        unread.push_back(path.filename().string());
        return;
    }
    const std::vector<DumpedElement> expected = topLevelElements(*theirs);
    const std::vector<DumpedElement> ours = topLevelElements(ourDump(path));
    // Counts must agree before the line checks, and zero lines fail too, since an empty dump would
    // pass them all.
    ASSERT_EQ(ours.size(), expected.size()) << path;
    ASSERT_GT(ours.size(), 0u) << path;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(path.filename().string() + " " + expected[i].tag);
        EXPECT_EQ(ours[i].tag, expected[i].tag);
        // An odd group marks a private element; (0009,1001), with group 9, skips the VR check.
        const bool isPrivate = std::stoi(expected[i].tag.substr(1, 4), nullptr, 16) % 2 == 1;
        if (!isPrivate) {
            EXPECT_EQ(ours[i].vr, expected[i].vr);
        }
        EXPECT_EQ(ours[i].value, expected[i].value);
    }
}

template <class T>
std::vector<std::uint8_t> bytesOfValues(const std::vector<T>& values,
                                        ByteOrder order = ByteOrder::little) {
    // Copies the values' bytes as they lie in memory; for big order each sizeof(T) run is
    // reversed, which gives big-endian bytes on a little-endian host.
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    if (order == ByteOrder::big)
        for (auto value = bytes.begin(); value != bytes.end(); value += sizeof(T))
            std::reverse(value, value + sizeof(T));
    return bytes;
}

// One element of every value representation, in the encoding given, with floating-point values
// chosen where printing them is hard: long expansions, zeros opening a fraction, carries,
// exponents, subnormals.
std::vector<std::uint8_t> everyKindOfValue(bool explicitVR, ByteOrder order) {
    std::vector<float> singles = {
        -77.2040634f, 179.0357971f, 443.0800781f, 9.69999981f,
        0.1f,         1e-5f,        123456789.0f, 1e20f,
        3.0f,         0.3333333f,   1e-40f,       std::numeric_limits<float>::infinity(),
        -0.0f,        2.5e-7f,      99999.999f,   9.9999999f,
        12345.678f,   1.5e10f,      0.00012345f};
    std::vector<double> doubles = {0.1,
                                   1e21,
                                   1e-7,
                                   123.0,
                                   1e300,
                                   5e-324,
                                   1234567.0,
                                   1e17,
                                   1.8999999761581421,
                                   862399761.11107898,
                                   0.99999999999999999,
                                   -2.5,
                                   1000.0001,
                                   578.55999755859375};
    // A fixed seed gives the same 200 extra values on every run, so a failure can be repeated.
    std::mt19937 random(23);
    std::uniform_real_distribution<double> spread(-1000.0, 1000.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 200; ++i) {
        singles.push_back(static_cast<float>(spread(random)));
        // Doubles are spread from 10^-30 to 10^30 by a random power of ten.
        doubles.push_back(spread(random) * std::pow(10.0, exponent(random)));
    }
    DicomBuilder builder;
    // The transfer syntax matches the body's encoding; implicit VR is only used little-endian.
    builder.preamble().transferSyntax(!explicitVR               ? "1.2.840.10008.1.2"
                                      : order == ByteOrder::big ? "1.2.840.10008.1.2.2"
                                                                : "1.2.840.10008.1.2.1");
    builder.encoding(explicitVR, order);
    // In the order of their tags, as dcmdump lists them whatever the file's order.
    builder.text(0x0008, 0x0008, "CS", " A \\ B  ")
        .text(0x0008, 0x0016, "UI", std::string("1.2.3\0", 6));
    builder.text(0x0008, 0x0050, "SH", "    ").text(0x0008, 0x1030, "LO", " lead\\trail  ");
    // 4000000000 is above the largest signed 32-bit value, so it shows whether UL prints unsigned.
    builder.element(0x0008, 0x1161, "UL", bytesOfValues<std::uint32_t>({1, 4000000000u}, order));
    builder.element(0x0008, 0x1163, "FD", bytesOfValues(doubles, order));
    builder.text(0x0008, 0x2111, "ST", " st  text  ");
    builder.element(0x0008, 0x9459, "FL", bytesOfValues(singles, order));
    builder.text(0x0010, 0x4000, "LT", " lt  text\ttab ");
    builder.element(0x0018, 0x6020, "SL", bytesOfValues<std::int32_t>({-1, 70000}, order));
    // 65535 written as SS is the bit pattern of -1.
    builder.uint16s(0x0018, 0x9219, "SS", {65535, 2});
    builder.text(0x0020, 0x0011, "IS", " 12 ").text(0x0020, 0x0032, "DS", " 1.5\\ -2 \\3 ");
    // Four 16-bit numbers make two attribute tags, each a group then an element.
    builder.uint16s(0x0028, 0x0009, "AT", {0x0054, 0x0010, 0x7FE0, 0x0010});
    builder.uint16s(0x0028, 0x0010, "US", {1, 65535});
    builder.uint16s(0x0028, 0x1201, "OW", {0x0102, 0xA0B0});
    builder.text(0x0040, 0xA124, "UI", "");
    // OB and UN bytes are written as they are, whatever the byte order.
    builder.element(0x0042, 0x0011, "OB", bytesOfValues<std::uint8_t>({1, 2, 3, 4}));
    builder.element(0x0072, 0x006D, "UN", bytesOfValues<std::uint8_t>({'a', 'b'}));
    return builder.bytes();
}

// frame 0 lists every item; a positive frame keeps only that item of the per-frame sequence, as
// the per-frame case shows.
TagList listOf(const DicomBuilder& builder, std::int64_t frame = 0) {
    return readTagList(builder.bytes(), frame);
}

std::string printed(const TagList& list) {
    std::ostringstream out;
    printTagList(out, list);
    return out.str();
}

} // namespace

TEST(CorpusTagList, EveryCorpusFilePrintsAsDcmdumpDoes) {
    DIB_REQUIRE_CORPUS();
    if (!haveDcmtk()) GTEST_SKIP() << "dcmdump and dcmconv (Debian package dcmtk) not installed";
    std::vector<std::filesystem::path> files = corpusFiles("dicom");
    ASSERT_FALSE(files.empty());
    // A deflated data set, made from a corpus file by DCMTK.
    const TemporaryFolder folder;
    const std::filesystem::path deflated = folder.path() / "CT_small_deflated.dcm";
    int status = 0;
    commandOutput("dcmconv +td '" + (*corpusFolder() / "dicom/CT_small.dcm").string() + "' '" +
                      deflated.string() + "'",
                  status);
    // A nonzero status means the deflated copy may not exist, so the run stops here.
    ASSERT_EQ(status, 0);
    files.push_back(deflated);
    std::vector<std::string> unread;
    for (const auto& file : files) expectSameAsDcmdump(file, unread);
    // Files dcmdump itself cannot read have nothing to compare with (a cut one, one without its
    // first byte).
    EXPECT_EQ(unread, (std::vector<std::string>{"MR_truncated.dcm", "no_meta.dcm"}));
}

TEST(TagList, EveryKindOfValuePrintsAsDcmdumpDoes) {
    if (!haveDcmtk()) GTEST_SKIP() << "dcmdump (Debian package dcmtk) not installed";
    const TemporaryFolder folder;
    std::vector<std::string> unread;
    for (const auto& [explicitVR, order] :
         {std::pair{true, ByteOrder::little}, std::pair{true, ByteOrder::big},
          std::pair{false, ByteOrder::little}}) {
        // The file name's two digits record explicitVR and big order, so the three files never
        // share a name.
        const std::string path = folder.write("values" + std::to_string(explicitVR) +
                                                  std::to_string(order == ByteOrder::big) + ".dcm",
                                              everyKindOfValue(explicitVR, order));
        expectSameAsDcmdump(path, unread);
    }
    // dcmdump must read every one of these files.
    EXPECT_TRUE(unread.empty());
}

TEST(TagList, SequencesNestWithTheirItemsAndDelimiters) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.text(0x0008, 0x0060, "CS", "MR");
    // A delimited sequence of two delimited items, the second holding a sequence of defined
    // length with one item of defined length.
    DicomBuilder inner;
    inner.text(0x0008, 0x1150, "UI", "1.2");
    builder.header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).itemStart().text(0x0020, 0x000E, "UI", "9.8");
    builder.itemEnd().itemStart();
    // The item's 8-byte header plus inner's 12 bytes (an 8-byte header and '1.2' padded to 4) give
    // 20, the length in the expected dump; the item itself is 12.
    builder.header(0x0008, 0x1199, "SQ", static_cast<std::uint32_t>(8 + inner.size()));
    builder.item(inner.bytes()).itemEnd().sequenceEnd();
    builder.text(0x0010, 0x0010, "PN", "After^Sequence");

    const TagList list = listOf(builder);
    EXPECT_TRUE(list.complete);
    // One meta element, the transfer syntax, comes before the data set's first element.
    ASSERT_EQ(list.dataSetStart, 1u); // the transfer syntax
    // Transfer syntax, modality, the sequence and the patient name; delimiters are not top-level
    // elements.
    ASSERT_EQ(list.elements.size(), 4u);
    const TagElement& sequence = list.elements[2];
    EXPECT_EQ(sequence.keyword, "ReferencedSeriesSequence");
    EXPECT_TRUE(sequence.sequence);
    EXPECT_EQ(sequence.itemCount, 2);
    ASSERT_EQ(sequence.children.size(), 2u);
    EXPECT_EQ(sequence.children[1].itemNumber, 2);
    // The second item's first child is the defined-length sequence, whose first item holds inner's
    // UID element.
    const TagElement& nested = sequence.children[1].children.at(0);
    EXPECT_EQ(nested.children.at(0).children.at(0).keyword, "ReferencedSOPClassUID");
    EXPECT_EQ(list.elements[3].keyword, "PatientName");

    const std::string dump = printed(list);
    // Defined-length items and sequences get delimiter lines marked 'for re-encoding';
    // undefined-length ones show their real delimiters.
    const std::string expected =
        "(0008,1115) SQ (Sequence with undefined length #=2)     # u/l, 1 "
        "ReferencedSeriesSequence\n"
        "  (fffe,e000) na (Item with undefined length #=1)         # u/l, 1 Item\n"
        "    (0020,000e) UI [9.8]                                    #   4, 1 SeriesInstanceUID\n"
        "  (fffe,e00d) na (ItemDelimitationItem)                   #   0, 0 ItemDelimitationItem\n"
        "  (fffe,e000) na (Item with undefined length #=1)         # u/l, 1 Item\n"
        "    (0008,1199) SQ (Sequence with explicit length #=1)      #  20, 1 "
        "ReferencedSOPSequence\n"
        "      (fffe,e000) na (Item with explicit length #=1)          #  12, 1 Item\n"
        "        (0008,1150) UI [1.2]                                    #   4, 1 "
        "ReferencedSOPClassUID\n"
        "      (fffe,e00d) na (ItemDelimitationItem for re-encoding)   #   0, 0 "
        "ItemDelimitationItem\n"
        "    (fffe,e0dd) na (SequenceDelimitationItem for re-encod.) #   0, 0 "
        "SequenceDelimitationItem\n"
        "  (fffe,e00d) na (ItemDelimitationItem)                   #   0, 0 ItemDelimitationItem\n"
        "(fffe,e0dd) na (SequenceDelimitationItem)               #   0, 0 "
        "SequenceDelimitationItem\n"
        "(0010,0010) PN [After^Sequence]                         #  14, 1 PatientName\n";
    // Searched for rather than compared whole, since the dump also holds the meta header and
    // modality lines before this part.
    EXPECT_NE(dump.find(expected), std::string::npos) << dump;
}

TEST(TagList, PrivateElementsNameTheirCreator) {
    for (const bool explicitVR : {true, false}) {
        SCOPED_TRACE(explicitVR);
        DicomBuilder builder;
        builder.preamble().transferSyntax(explicitVR ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2");
        builder.encoding(explicitVR, ByteOrder::little);
        // The creator at (0009,0010) reserves block 0x10, so elements (0009,10xx) are named by it.
        builder.text(0x0009, 0x0010, "LO", "GEMS_IDEN_01");
        builder.text(0x0009, 0x1001, "LO", "GE_GENESIS_FF");
        // The two 16-bit words {5, 0} make the 4 bytes of one SL value, 5, little-endian.
        builder.uint16s(0x0009, 0x1027, "SL", {5, 0});
        builder.text(0x0009, 0x1201, "LO", "no creator"); // block 12 was not reserved
        // A creator's reservation holds in its own data set only.
        builder.header(0x0011, 0x1001, "SQ", 0xFFFFFFFF).itemStart();
        // Inside the item, (0011,0010) reserves block 0x10 for GEMS_PATI_01, naming the
        // (0011,1010) after it.
        builder.text(0x0011, 0x0010, "LO", "GEMS_PATI_01").uint16s(0x0011, 0x1010, "SS", {7});
        builder.itemEnd().sequenceEnd();
        // The same tag after the sequence has no reservation in the top-level data set, so its
        // creator is empty.
        builder.uint16s(0x0011, 0x1010, "SS", {7});
        const TagList list = listOf(builder);
        ASSERT_TRUE(list.complete);
        const auto& e = list.elements;
        // The transfer syntax and the six top-level elements written here; the sequence's contents
        // are children of e[5].
        ASSERT_EQ(e.size(), 7u);
        EXPECT_EQ(e[1].keyword, "PrivateCreator");
        EXPECT_EQ(e[2].creator, "GEMS_IDEN_01");
        EXPECT_EQ(e[2].keyword, "FullFidelity");
        // In implicit VR the private dictionary gives the VR, and so the value's form.
        EXPECT_EQ(e[3].vr, "SL");
        EXPECT_EQ(elementValueText(e[3]), "5");
        EXPECT_EQ(e[4].creator, "");
        EXPECT_EQ(e[4].keyword, "");
        // children.at(1) is the element after the creator in the sequence's only item.
        EXPECT_EQ(e[5].children.at(0).children.at(1).creator, "GEMS_PATI_01");
        EXPECT_EQ(e[5].children.at(0).children.at(1).keyword, "PatientStatus");
        EXPECT_EQ(e[6].creator, "");
    }
}

TEST(TagList, ImplicitVRTakesTheDictionarysVR) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2").encoding(false, ByteOrder::little);
    // A Pixel Representation of 1 makes the US-or-SS element read as SS, so 0xFFFE prints -2.
    builder.uint16(0x0028, 0x0103, 1).uint16s(0x0028, 0x0106, "", {0xFFFE});
    builder.uint16s(0x6002, 0x0010, "", {512}); // a repeating group: overlay 2's rows
    builder.text(0x0010, 0x0010, "", "Implicit^Name");
    const TagList list = listOf(builder);
    // The transfer syntax plus the four elements written.
    ASSERT_EQ(list.elements.size(), 5u);
    EXPECT_EQ(list.elements[2].vr, "SS"); // US or SS: signed, as Pixel Representation says
    EXPECT_EQ(elementValueText(list.elements[2]), "-2");
    EXPECT_EQ(list.elements[3].keyword, "OverlayRows");
    // PN comes from the dictionary, since implicit VR stores no VR.
    EXPECT_EQ(list.elements[4].vr, "PN");
    EXPECT_EQ(elementValueText(list.elements[4]), "[Implicit^Name]");
}

TEST(TagList, OneFrameKeepsItsOwnPerFrameGroupsOnly) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    // The shared group sequence holds one item, kept whole whichever frame is asked for.
    builder.header(0x5200, 0x9229, "SQ", 0xFFFFFFFF).itemStart();
    builder.text(0x0018, 0x0050, "DS", "2").itemEnd().sequenceEnd();
    builder.header(0x5200, 0x9230, "SQ", 0xFFFFFFFF);
    for (const char* position : {"0\\0\\1", "0\\0\\2", "0\\0\\3"}) {
        // The first two items delimited, the third of defined length.
        DicomBuilder item;
        item.text(0x0020, 0x0032, "DS", position);
        // position[4] is the last digit, so only the third item gets a defined length.
        if (position[4] == '3')
            builder.item(item.bytes());
        else
            builder.itemStart().raw(item.bytes()).itemEnd();
    }
    builder.sequenceEnd().text(0x0028, 0x0010, "US", "");
    for (const std::int64_t frame : {1, 2, 3}) {
        // Frame n keeps only item n of the per-frame sequence, numbered from 1, while itemCount
        // still reports all 3.
        const TagList list = listOf(builder, frame);
        ASSERT_TRUE(list.complete) << frame;
        const TagElement& perFrame = list.elements.at(2);
        EXPECT_EQ(perFrame.itemCount, 3);
        ASSERT_EQ(perFrame.children.size(), 1u);
        EXPECT_EQ(perFrame.children[0].itemNumber, frame);
        EXPECT_EQ(elementValueText(perFrame.children[0].children.at(0)),
                  "[0\\0\\" + std::to_string(frame) + "]");
        EXPECT_EQ(list.elements.at(1).children.at(0).children.size(), 1u); // shared: kept
    }
    // Frame 0 keeps all three items.
    EXPECT_EQ(listOf(builder).elements.at(2).children.size(), 3u);
}

TEST(TagList, DamagedLengthsKeepWhatWasRead) {
    const auto start = [] {
        DicomBuilder builder;
        builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
        builder.text(0x0010, 0x0010, "PN", "Before^Damage");
        return builder;
    };
    struct Case {
        const char* what;
        DicomBuilder bytes;
        std::size_t elements; // at the top level, meta header included
    };
    std::vector<Case> cases;
    // The LO claims 1000 bytes but 6 follow.
    cases.push_back({"a value longer than the file",
                     start().header(0x0010, 0x0020, "LO", 1000).fill(6, 'x'), 3});
    // The sequence holds 16 bytes but its item claims 400.
    cases.push_back({"an item longer than its sequence",
                     start().header(0x0008, 0x1115, "SQ", 16).itemHeader(400).fill(8, 0), 3});
    cases.push_back({"a delimited item that never ends",
                     start()
                         .header(0x0008, 0x1115, "SQ", 0xFFFFFFFF)
                         .itemStart()
                         .text(0x0008, 0x0060, "CS", "CT"),
                     3});
    cases.push_back(
        {"an element where an item should be",
         start().header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).text(0x0008, 0x0060, "CS", "CT"), 3});
    // A sequence delimiter with no sequence open ends the list with the two elements before it.
    cases.push_back({"a sequence delimiter in the data set", start().sequenceEnd(), 2});
    // Three bytes cannot hold an 8-byte element header, so no third element is made.
    cases.push_back({"a header cut short", start().fill(3, 0x08), 2});
    cases.push_back(
        {"a fragment longer than the file",
         start().header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0, 0).itemHeader(0x7FFFFFFF), 3});
    DicomBuilder deep = start();
    // Forty nested undefined-length sequences, each opened with an item; the outermost is still
    // the third element, marked cut.
    for (int level = 0; level < 40; ++level)
        deep.header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).itemStart();
    cases.push_back({"nesting deeper than any real file", deep, 3});
    DicomBuilder huge = start();
    // The length 0xFFFFFFF0 is written with no value bytes after it.
    huge.header(0x0010, 0x4000, "UT", 0xFFFFFFF0u);
    cases.push_back({"a length near 2^32", huge, 3});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TagList list = listOf(c.bytes);
        EXPECT_FALSE(list.complete);
        ASSERT_EQ(list.elements.size(), c.elements);
        EXPECT_EQ(elementValueText(list.elements[1]), "[Before^Damage]");
        // Only cases that reach a third element have one to mark cut.
        if (c.elements == 3) {
            EXPECT_TRUE(list.elements[2].cut);
        }
        // Printing a damaged list must still produce output.
        EXPECT_FALSE(printed(list).empty());
    }
    // The cut value holds the bytes there are.
    EXPECT_EQ(elementValueText(listOf(cases[0].bytes).elements[2]), "[xxxxxx]");
}

TEST(TagList, LongValuesAreCutForShowingOnly) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.element(0x7FE0, 0x0010, "OB", std::vector<std::uint8_t>(5000, 0xAB));
    builder.text(0x0010, 0x4000, "LT", std::string(3000, 'y'));
    const TagList list = listOf(builder);
    // Each byte prints as two hex digits with a backslash before every one but the first, 3 × 5000
    // − 1 characters: the list keeps the whole value.
    EXPECT_EQ(elementValueText(list.elements[1]).size(), 5000u * 3 - 1);
    // A limit of 8 keeps 'ab\ab\ab', eight characters, then adds '...'.
    EXPECT_EQ(elementValueText(list.elements[1], 8), "ab\\ab\\ab...");
    // For text the brackets are not counted: 4 characters inside them, then '...'.
    EXPECT_EQ(elementValueText(list.elements[2], 4), "[yyyy...]");
}

// A small file of empty elements (eight bytes each) stops at the most a list keeps, each element
// costing the list a record and no copies of its texts, and says why it stops.
TEST(TagList, AFileOfMillionsOfEmptyElementsIsListedWithinItsCap) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    std::vector<std::uint8_t> bytes = builder.bytes();
    // One element more than mostTagElements, so the cap is reached.
    for (std::size_t i = 0; i <= mostTagElements; ++i) {
        // Every 65536 elements the group rises by 2, staying even and keeping the tags in order;
        // its high byte stays 0.
        const auto group = static_cast<std::uint16_t>(0x0008 + 2 * (i >> 16));
        const auto element = static_cast<std::uint16_t>(i);
        // Explicit VR little-endian: group, element, 'CS' and a 16-bit length of 0, eight bytes
        // with no value.
        const std::uint8_t empty[8] = {static_cast<std::uint8_t>(group),
                                       0,
                                       static_cast<std::uint8_t>(element),
                                       static_cast<std::uint8_t>(element >> 8),
                                       'C',
                                       'S',
                                       0,
                                       0};
        bytes.insert(bytes.end(), std::begin(empty), std::end(empty));
    }
    const TagList list = readTagList(bytes);
    EXPECT_EQ(list.elements.size(), mostTagElements);
    EXPECT_TRUE(list.tooManyElements);
    EXPECT_FALSE(list.complete);
    // Element i has element number i in group 8 while i is below 65536, so index 0x60 is
    // (0008,0060), which the dictionary names Modality.
    EXPECT_EQ(list.elements[list.dataSetStart + 0x60].keyword, "Modality");
    // Keeps each record small, so a list at its cap stays bounded in memory.
    EXPECT_LE(sizeof(TagElement), 128u);
    const std::vector<std::uint8_t> few = everyKindOfValue(true, ByteOrder::little);
    // An ordinary file stays far below the cap.
    EXPECT_FALSE(readTagList(few).tooManyElements);
}
