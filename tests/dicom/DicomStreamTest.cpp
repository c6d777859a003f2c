// How a stream is accepted and walked: preamble, byte order, value representations,
// sequences, fragments, and where the parse ends.
#include "ParseResult.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Transfer syntax UIDs from the DICOM standard, passed to imageStart() or written as the meta
// header's transfer syntax; each name gives the encoding the UID selects.
const std::string explicitLittle = "1.2.840.10008.1.2.1";
const std::string explicitBig = "1.2.840.10008.1.2.2";
const std::string implicitLittle = "1.2.840.10008.1.2";
const std::string jpegLossless = "1.2.840.10008.1.2.4.70";

// Builds a stream that starts straight at group 8, with no preamble, magic or meta header, in
// implicit VR and the given byte order, so the parser has only its first element to go by.
DicomBuilder bodyWithoutPreamble(ByteOrder order) {
    DicomBuilder builder;
    builder.encoding(false, order)
        .text(0x0008, 0x0060, "CS", "MR")
        .uint16(0x0028, 0x0010, 3)
        .uint16(0x0028, 0x0011, 5);
    return builder;
}

} // namespace

// Every stream below ends with the pixel data element, and an accepted stream must put imageStart
// where that element's value begins.
TEST(DicomStream, AcceptsThePreambleTheBareMagicAndALowFirstGroup) {
    DicomBuilder withPreamble = imageStart();
    DicomBuilder magicAtZero;
    magicAtZero.raw(std::vector<std::uint8_t>{'D', 'I', 'C', 'M'})
        .encoding(false, ByteOrder::little);
    // Here the four magic bytes open the stream at offset 0 rather than after a 128-byte preamble,
    // and implicit little-endian elements follow at once.
    magicAtZero.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2);
    DicomBuilder little = bodyWithoutPreamble(ByteOrder::little);
    DicomBuilder big = bodyWithoutPreamble(ByteOrder::big);
    // A first element in group 0x0028 rather than 8, with no preamble or magic, is the one case
    // the parser refuses.
    DicomBuilder highGroup;
    highGroup.encoding(false, ByteOrder::little).uint16(0x0028, 0x0010, 2);

    struct Case {
        const char* name;
        DicomBuilder* builder;
        bool accepted;
        std::int64_t imageStart;
    };
    for (Case c :
         {Case{"preamble", &withPreamble, true, 0}, Case{"magic at 0", &magicAtZero, true, 0},
          Case{"group 8 little", &little, true, 0}, Case{"group 8 big", &big, true, 0},
          Case{"group 0x28 first", &highGroup, false, 0}}) {
        DicomBuilder& builder = *c.builder;
        // Taken before the pixel element is added: the header nativePixels() writes takes 12 bytes
        // and the implicit OW header written here 8, so pixelStart is the first byte of the value.
        const std::size_t pixelStart = builder.size() + (c.builder == &withPreamble ? 12 : 8);
        if (c.builder == &withPreamble)
            nativePixels(builder);
        else
            builder.header(0x7FE0, 0x0010, "OW", 8).fill(8, 0);
        const ParseResult result = parseBytes(builder.bytes());
        EXPECT_EQ(result.headerOK, c.accepted) << c.name;
        // imageStart is compared only where the header is accepted; a refused stream's value means
        // nothing.
        if (c.accepted) {
            EXPECT_EQ(result.data.imageStart, std::int64_t(pixelStart)) << c.name;
        }
    }
}

// Group 8 is stored big-endian here, so a reader starting little-endian first sees group 0x0800;
// the parser must turn to big-endian, or the 3 rows would read as 768 and the 5 columns as 1280.
TEST(DicomStream, FollowsAGroup8ReadInTheWrongOrderToABigEndianBody) {
    DicomBuilder builder = bodyWithoutPreamble(ByteOrder::big);
    builder.header(0x7FE0, 0x0010, "OW", 8).fill(8, 0);
    const ParseResult result = parseBytes(builder.bytes());
    ASSERT_TRUE(result.headerOK);
    EXPECT_EQ(result.data.littleEndian, 0);
    EXPECT_EQ(result.data.yDim, 3);
    EXPECT_EQ(result.data.xDim, 5);
    EXPECT_EQ(result.data.modality, "MR");
}

// transferSyntax() is written before encoding() turns the body to explicit big-endian, so the
// parser must change byte order after the meta header and keep it to the end; the 8 pixel bytes
// close the stream.
TEST(DicomStream, ExplicitBigEndianFlipsAfterTheMetaHeaderAndFinishesBigEndian) {
    DicomBuilder builder;
    builder.preamble().transferSyntax(explicitBig).encoding(true, ByteOrder::big);
    builder.text(0x0008, 0x0060, "CS", "MR").uint16(0x0028, 0x0011, 2);
    builder.uint16(0x0028, 0x0100, 16);
    nativePixels(builder);
    const ParseResult result = parseBytes(builder.bytes());
    ASSERT_TRUE(result.headerOK);
    EXPECT_EQ(result.data.littleEndian, 0);
    EXPECT_EQ(result.data.xDim, 2);
    EXPECT_EQ(result.data.allocBits, 16);
    EXPECT_EQ(result.data.imageStart, std::int64_t(builder.size() - 8));
}

TEST(DicomStream, ReadsAnImplicitBodyAfterAnExplicitMetaHeader) {
    DicomBuilder builder = imageStart(implicitLittle, false);
    // The caret in Doe^Jane must come back as a space, and the DS pair gives yMM from its first
    // value and xMM from its second.
    builder.text(0x0010, 0x0010, "PN", "Doe^Jane").text(0x0028, 0x0030, "DS", "0.5\\0.25");
    nativePixels(builder);
    const ParseResult result = parseBytes(builder.bytes());
    ASSERT_TRUE(result.headerOK);
    EXPECT_EQ(result.data.littleEndian, 1);
    EXPECT_EQ(result.data.patientName, "Doe Jane");
    EXPECT_EQ(result.data.yMM, 0.5);
    EXPECT_EQ(result.data.xMM, 0.25);
    EXPECT_EQ(result.data.imageStart, std::int64_t(builder.size() - 8));
}

TEST(DicomStream, FirstElementLengthOf0x04000000SwitchesTheByteOrder) {
    // A big-endian implicit file starting with a group length: read little-endian, its length
    // word 00 00 00 04 gives 0x04000000.
    DicomBuilder big;
    big.encoding(false, ByteOrder::big).header(0x0002, 0x0000, "UL", 4).fill(4, 0);
    big.uint16(0x0028, 0x0010, 7).header(0x7FE0, 0x0010, "OW", 2).fill(2, 0);
    const ParseResult toBig = parseBytes(big.bytes());
    ASSERT_TRUE(toBig.headerOK);
    EXPECT_EQ(toBig.data.littleEndian, 0);
    EXPECT_EQ(toBig.data.yDim, 7);
    // Turning to big-endian adds no message; only the opposite switch below does.
    EXPECT_TRUE(toBig.messages.empty());

    // Group 8 stored big-endian flips to big-endian, where a length of 4 then reads 0x04000000.
    DicomBuilder mixed;
    // The group and element bytes are big-endian but the length bytes 04 00 00 00 are
    // little-endian, so the stream is mixed; 'CT  ' is its 4-byte value.
    mixed.raw(std::vector<std::uint8_t>{0x00, 0x08, 0x00, 0x60, 0x04, 0x00, 0x00, 0x00})
        .raw(std::vector<std::uint8_t>{'C', 'T', ' ', ' '});
    // Zero padding after the element; only the messages of this stream are checked, not its
    // header.
    mixed.fill(400, 0);
    const ParseResult toLittle = parseBytes(mixed.bytes());
    EXPECT_EQ(toLittle.messages, std::vector<std::string>{"Switching to little endian"});
}

// The icon's rows, columns, bits and 2-byte pixel value sit in an item of an undefined-length
// sequence; none may replace the main image's values or imageStart after the delimiters.
TEST(DicomStream, KeepsTheMainImageOverAnIconInAnUndefinedLengthSequence) {
    DicomBuilder builder = imageStart();
    builder.header(0x0088, 0x0200, "SQ", 0xFFFFFFFF).itemStart();
    builder.uint16(0x0028, 0x0010, 1).uint16(0x0028, 0x0011, 1).uint16(0x0028, 0x0100, 8);
    builder.header(0x7FE0, 0x0010, "OB", 2).fill(2, 0x55);
    builder.itemEnd().sequenceEnd();
    nativePixels(builder);
    const ParseResult result = parseBytes(builder.bytes());
    ASSERT_TRUE(result.headerOK);
    EXPECT_EQ(result.data.xDim, 2);
    EXPECT_EQ(result.data.yDim, 2);
    EXPECT_EQ(result.data.allocBits, 16);
    // 8 is 2 × 2 samples of 2 bytes; the icon's values would give 1 × 1 × 1.
    EXPECT_EQ(result.data.imageBytes, 8);
    EXPECT_EQ(result.data.imageStart, std::int64_t(builder.size() - 8));
}

namespace {

// Encapsulated pixel data of three frames: the first in two fragments, the second in one, the
// third in three (of 1, 1023 and 7 bytes). Each frame starts with JPEG's start of image.
struct SplitFrames {
    DicomBuilder builder = imageStart(jpegLossless);
    // Offset and size of every fragment's value, frame by frame; each value starts 8 bytes after
    // its item tag.
    std::vector<std::vector<ByteRange>> fragments; // of each frame
    // These are what a Basic Offset Table holds: 0, then 916 (items of 600 and 300 bytes with two
    // 8-byte headers), then 964 (one more 8-byte header and 40 bytes).
    std::vector<std::uint64_t> itemOffsets;        // from the first fragment's item tag
    // Each frame's fragment sizes added up: 900, 40 and 1031.
    std::vector<std::uint64_t> lengths;

    // tables: what comes before the pixel data; basic: the Basic Offset Table's offsets.
    explicit SplitFrames(const std::function<void(DicomBuilder&)>& tables = {},
                         const std::vector<std::uint32_t>& basic = {}) {
        // Three frames are declared, as an IS value, so the parser knows how many to find.
        builder.text(0x0028, 0x0008, "IS", "3");
        // The extended-table streams write their elements here, ahead of the pixel data.
        if (tables) tables(builder);
        // Undefined length: the fragments follow as items, ended by a sequence delimiter.
        builder.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF);
        std::vector<std::uint8_t> table;
        // Basic offsets are packed four bytes each, low byte first; with none given the first item
        // is empty, meaning no table.
        for (const std::uint32_t offset : basic)
            for (int b = 0; b < 4; ++b) table.push_back(static_cast<std::uint8_t>(offset >> 8 * b));
        builder.item(table);
        // itemOffsets count from here, the tag of the first fragment after the table item.
        const std::size_t first = builder.size();
        for (const auto& sizes : {std::vector<std::size_t>{600, 300}, {40}, {1, 1023, 7}}) {
            itemOffsets.push_back(builder.size() - first);
            fragments.emplace_back();
            std::uint64_t length = 0;
            for (const std::size_t size : sizes) {
                std::vector<std::uint8_t> value(size, 0x11);
                // FF D8 opens each frame; in the third frame the 1-byte first fragment holds only
                // the FF, so a frame start can span two fragments.
                if (length == 0) value[0] = 0xFF;
                if (length == 0 && size > 1) value[1] = 0xD8;
                if (length == 1) value[0] = 0xD8; // the marker's second byte after a 1-byte cut
                // The value begins after the item's 4-byte tag and 4-byte length.
                fragments.back().push_back({std::int64_t(builder.size() + 8), std::int64_t(size)});
                builder.item(value);
                length += size;
            }
            lengths.push_back(length);
        }
        builder.sequenceEnd();
    }
};

// Packs values as the 8-byte little-endian entries that the Extended Offset Table elements hold.
std::vector<std::uint8_t> littleEndian64(const std::vector<std::uint64_t>& values) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint64_t value : values)
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<std::uint8_t>(value >> 8 * b));
    return bytes;
}

// Cuts each offset to 32 bits for the Basic Offset Table; the offsets here stay far below 2^32.
std::vector<std::uint32_t> narrow(const std::vector<std::uint64_t>& values) {
    return {values.begin(), values.end()};
}

} // namespace

TEST(DicomStream, GroupsFragmentsIntoFramesByTableOrByWhereEachFrameStarts) {
    const SplitFrames plain;
    // basic lists plain's own item offsets, so its table matches the fragments exactly.
    const SplitFrames basic({}, narrow(plain.itemOffsets));
    // extended gives the same offsets as 64-bit values plus each frame's length, with an empty
    // Basic Offset Table.
    const SplitFrames extended([&](DicomBuilder& b) {
        b.element(0x7FE0, 0x0001, "OV", littleEndian64(plain.itemOffsets));
        b.element(0x7FE0, 0x0002, "OV", littleEndian64(plain.lengths));
    });
    for (const auto& [name, split] :
         {std::pair{"no table", &plain}, {"basic", &basic}, {"extended", &extended}}) {
        const ParseResult result = parseBytes(split->builder.bytes());
        EXPECT_TRUE(result.imageOK) << name;
        EXPECT_TRUE(result.messages.empty()) << name;
        // frameTable is not part of ParseResult: parseBytes clears it and the parse fills it, so
        // it must be read before the next parse.
        ASSERT_EQ(frameTable.frameOffsetCount(), 3u) << name;
        // 1031 is the 1 + 1023 + 7 bytes of the third frame.
        EXPECT_EQ(frameTable.frameSizes, (std::vector<std::int64_t>{900, 40, 1031})) << name;
        ASSERT_EQ(frameTable.frameFragments.size(), 3u) << name;
        for (std::size_t frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(frameTable.frameOffsets[frame], split->fragments[frame][0].offset) << name;
            // The middle frame has a single fragment and gets no fragment list; frames spread over
            // several fragments list every one.
            const auto expected = frame == 1 ? std::vector<ByteRange>{} : split->fragments[frame];
            EXPECT_EQ(frameTable.frameFragments[frame], expected) << name << " frame " << frame;
        }
    }
}

// With one frame the two fragments join into it; with two frames the counts agree and each
// fragment becomes a frame.
TEST(DicomStream, TakesEveryFragmentOfASingleFrameAndOneFragmentAFrameWhenTheCountsAgree) {
    for (const int frames : {1, 2}) {
        DicomBuilder builder = imageStart(jpegLossless);
        builder.text(0x0028, 0x0008, "IS", std::to_string(frames));
        // item(0, 0) is an empty Basic Offset Table, leaving the parser no table to follow.
        builder.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0, 0);
        // The first fragment's value starts past its 8-byte item header.
        const auto first = std::int64_t(builder.size() + 8);
        builder.item(300, 9).item(1, 7).sequenceEnd();
        builder.fill(6, 0); // trailing bytes that are no element
        const ParseResult result = parseBytes(builder.bytes());
        EXPECT_TRUE(result.headerOK) << "the delimiter ends the pixel data";
        EXPECT_TRUE(result.imageOK);
        ASSERT_EQ(frameTable.frameOffsetCount(), std::size_t(frames));
        EXPECT_EQ(frameTable.frameOffsets[0], first);
        if (frames == 1) {
            EXPECT_EQ(frameTable.frameSizes[0], 301);
            // The second value lies past the first 300-byte value and its own 8-byte item header.
            const FrameFragments expected{{{first, 300}, {first + 300 + 8, 1}}};
            EXPECT_EQ(frameTable.frameFragments, expected);
        } else {
            EXPECT_EQ(frameTable.frameSizes, (std::vector<std::int64_t>{300, 1}));
            EXPECT_TRUE(frameTable.frameFragments.empty());
        }
    }
}

// Each stream's table disagrees with the three frames; the image must be refused with one message
// naming the first mismatch, and frameTable left empty.
TEST(DicomStream, RefusesOffsetTablesThatDoNotMatchTheFragments) {
    const SplitFrames plain;
    const auto offsets = narrow(plain.itemOffsets);
    // Returns a callback that writes both Extended Offset Table elements; it captures the lists by
    // value so they outlive this call.
    const auto extended = [](std::vector<std::uint64_t> offsets,
                             std::vector<std::uint64_t> lengths) {
        return [=](DicomBuilder& b) {
            b.element(0x7FE0, 0x0001, "OV", littleEndian64(offsets));
            b.element(0x7FE0, 0x0002, "OV", littleEndian64(lengths));
        };
    };
    const std::string basicTable =
        "The Basic Offset Table of this file's pixel data does not match its fragments: ";
    const std::string extendedTable =
        "The Extended Offset Table of this file's pixel data does not match its fragments: ";
    // offsets[2] + 2 lands two bytes into the third frame's first item, 100000 lies far beyond the
    // 2019 bytes of fragment items, and 41 is one byte more than frame 2's single fragment.
    const std::vector<std::pair<SplitFrames, std::string>> cases = {
        {SplitFrames({}, {0, offsets[1]}), basicTable + "it lists 2 frames where the image has 3."},
        {SplitFrames({}, {0, offsets[1], 100000}),
         basicTable + "frame 3 lies outside the pixel data."},
        {SplitFrames({}, {0, offsets[1], offsets[2] + 2}),
         basicTable + "frame 3 does not start at a fragment."},
        {SplitFrames({}, {0, offsets[2], offsets[1]}),
         basicTable + "frame 3 does not start after frame 2."},
        {SplitFrames({}, {0, 0, offsets[2]}), basicTable + "frame 2 does not start after frame 1."},
        {SplitFrames(extended(plain.itemOffsets, {900, 41, 1031})),
         extendedTable + "frame 2 is longer than its fragments."},
        {SplitFrames(extended(plain.itemOffsets, {900})),
         extendedTable + "its lengths list 1 frames where it places 3."},
    };
    for (const auto& [split, message] : cases) {
        const ParseResult result = parseBytes(split.builder.bytes());
        EXPECT_FALSE(result.imageOK) << message;
        EXPECT_EQ(result.messages, std::vector<std::string>{message});
        EXPECT_EQ(frameTable.frameOffsetCount(), 0u) << message;
    }
}

TEST(DicomStream, FramesAnOffsetTablePlacesPastTheEndOfACutFileAreMissingNotDamage) {
    const SplitFrames plain;
    const SplitFrames basic({}, narrow(plain.itemOffsets));
    // The cut falls 20 bytes into frame 2's only fragment, so frame 3, which the table still
    // places, lies past the end.
    const auto cut = std::size_t(basic.fragments[1][0].offset + 20); // inside frame 2
    const std::vector<std::uint8_t> bytes(basic.builder.bytes().begin(),
                                          basic.builder.bytes().begin() + std::ptrdiff_t(cut));
    const ParseResult result = parseBytes(bytes);
    EXPECT_TRUE(result.headerOK);
    EXPECT_TRUE(result.imageOK);
    EXPECT_TRUE(result.messages.empty());
    // Frame 2 keeps the 20 bytes the file holds, and frame 3 is left out without a message.
    EXPECT_EQ(frameTable.frameSizes, (std::vector<std::int64_t>{900, 20}));
}

TEST(DicomStream, ACutCompressedFileStillGivesItsHeader) {
    DicomBuilder builder = imageStart(jpegLossless);
    builder.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0, 0);
    // The item header claims 5000 bytes but only 1500 follow before the file ends.
    builder.itemHeader(5000).fill(1500, 7);
    const ParseResult result = parseBytes(builder.bytes());
    EXPECT_TRUE(result.headerOK);
    EXPECT_TRUE(result.imageOK);
    // compressedSize keeps the declared 5000, while the frame's size is the 1500 bytes present.
    EXPECT_EQ(result.data.compressedSize, 5000);
    EXPECT_EQ(result.data.compressedOffset, std::int64_t(builder.size() - 1500));
    ASSERT_EQ(frameTable.frameOffsetCount(), 1u) << "the frame as far as the file holds it";
    EXPECT_EQ(frameTable.frameOffsets[0], std::int64_t(builder.size() - 1500));
    EXPECT_EQ(frameTable.frameSizes[0], 1500);
}

TEST(DicomStream, ALengthPastTheEndIsCutToItsLow16Bits) {
    DicomBuilder builder = imageStart(implicitLittle, false);
    builder.header(0x0009, 0x1001, "LO", 0x00010010).fill(16, 'x'); // 65552 cut to 16
    // The rows element right after the 16 'x' bytes is read only if the length was cut to 16.
    builder.uint16(0x0028, 0x0010, 9);
    nativePixels(builder);
    const ParseResult result = parseBytes(builder.bytes());
    ASSERT_TRUE(result.headerOK);
    EXPECT_EQ(result.data.yDim, 9);

    DicomBuilder tooLong = imageStart(implicitLittle, false);
    tooLong.header(0x0009, 0x1001, "LO", 0x00010100).fill(16, 'x'); // 256 bytes: not there
    // Cut to 256, the length still runs past the 16 bytes present, so the header fails.
    EXPECT_FALSE(parseBytes(tooLong.bytes()).headerOK);
}

TEST(DicomStream, TransferSyntaxesSetTheirFlagsOrTheirMessages) {
    // flag names the DICOMdata member a known syntax must set; an unknown syntax has no flag and
    // gives the message it must log.
    struct Case {
        std::string uid;
        bool DICOMdata::*flag;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"1.2.840.10008.1.2.4.50", &DICOMdata::jpegLossy, ""},
        {"1.2.840.10008.1.2.4.51", &DICOMdata::jpegLossy, ""},
        {"1.2.840.10008.1.2.4.57", &DICOMdata::jpegLossless, ""},
        {"1.2.840.10008.1.2.4.70", &DICOMdata::jpegLossless, ""},
        {"1.2.840.10008.1.2.4.90", &DICOMdata::jpeg2000Lossless, ""},
        {"1.2.840.10008.1.2.4.91", &DICOMdata::jpeg2000, ""},
        {"1.2.840.10008.1.2.4.201", &DICOMdata::jpeg2000Lossless, ""}, // HTJ2K
        {"1.2.840.10008.1.2.4.202", &DICOMdata::jpeg2000Lossless, ""},
        {"1.2.840.10008.1.2.4.203", &DICOMdata::jpeg2000, ""},
        {"1.2.840.10008.1.2.5", &DICOMdata::rleCompressed, ""},
        {"1.2.840.10008.1.2.3", nullptr, "Unable to extract unknown data type: 3"},
        {"1.2.840.10008.1.2.4", nullptr, "Unknown Transfer Syntax: JPEG?"},
        {"1.2.840.10008.1.2", nullptr, ""}, // NUL-padded to "1.2.840.10008.1.2."
    };
    for (const Case& c : cases) {
        // Only the 17-character implicit VR UID gets false, as in the implicit-body case above;
        // every other UID gets true.
        DicomBuilder builder = imageStart(c.uid, c.uid.size() > 17);
        const ParseResult result = parseBytes(builder.bytes());
        if (c.flag) {
            EXPECT_TRUE(result.data.*c.flag) << c.uid;
            // jpegLossy must stay false for every syntax but the two lossy JPEG ones.
            EXPECT_EQ(result.data.jpegLossy, c.flag == &DICOMdata::jpegLossy) << c.uid;
        }
        const bool known = c.message.empty();
        // Known syntaxes log nothing; unknown ones log at least one message, the first being
        // c.message.
        EXPECT_EQ(result.messages.empty(), known) << c.uid;
        if (!known) {
            EXPECT_EQ(result.messages.front(), c.message);
            EXPECT_FALSE(result.imageOK);
            EXPECT_EQ(result.data.xDim, 2) << "the rest of the header is still read";
        }
    }
}

TEST(DicomStream, ReadDICOMheaderReportsMissingEmptyAndTooSmallFiles) {
    TemporaryFolder folder;
    DICOMdata data;
    // Both flags start true so a false result can only come from the reader; they are not reset
    // between the calls below.
    bool imageOK = true;
    bool headerOK = true;
    ScopedMessageRecorder recorder;

    std::string missing = (folder.path() / "missing.dcm").string();
    readDICOMheader(missing, imageOK, headerOK, data);
    EXPECT_FALSE(imageOK);
    ASSERT_EQ(recorder.messages().size(), 1u);
    // The message is the word ERROR followed directly by the path, with nothing between.
    EXPECT_EQ(recorder.messages()[0], "ERROR" + missing);

    std::string empty = folder.write("empty.dcm", {});
    readDICOMheader(empty, imageOK, headerOK, data);
    EXPECT_FALSE(imageOK);
    // The empty file is refused without adding a message, so the count stays at one.
    EXPECT_EQ(recorder.messages().size(), 1u);

    DicomBuilder small;
    // 132 bytes of preamble and magic plus 168 zeros make a 300-byte file, which gives no header.
    small.preamble().fill(300 - 132, 0);
    std::string smallFile = folder.write("small.dcm", small.bytes());
    readDICOMheader(smallFile, imageOK, headerOK, data);
    EXPECT_FALSE(headerOK);
    EXPECT_FALSE(imageOK);

    DicomBuilder image = imageStart();
    nativePixels(image).fill(400, 0);
    std::string imageFile = folder.write("image.dcm", image.bytes());
    readDICOMheader(imageFile, imageOK, headerOK, data);
    EXPECT_TRUE(headerOK);
    EXPECT_TRUE(imageOK);
    EXPECT_EQ(data.xDim, 2);
}

TEST(DicomStream, LongTextsAndSixtyFourBitIntegersTakeTheFourByteLength) {
    // A value longer than 65535 bytes shows that the 32-bit length is the one read.
    for (const std::string_view vr : {"UC", "UR", "UT", "SV", "UV"}) {
        DicomBuilder builder = imageStart(explicitLittle);
        // With a 16-bit length the parser would land inside the 70000 'a' bytes, and yDim and
        // imageStart would come out wrong.
        builder.text(0x0018, 0x9999, vr, std::string(70000, 'a'));
        builder.uint16(0x0028, 0x0010, 7);
        nativePixels(builder);
        const ParseResult result = parseBytes(builder.bytes());
        EXPECT_TRUE(result.headerOK && result.imageOK) << vr;
        EXPECT_EQ(result.data.yDim, 7) << vr;
        EXPECT_EQ(result.data.imageStart, std::ssize(builder.bytes()) - 8) << vr;
    }
}

TEST(DicomStream, PixelDataWithoutRowsOrColumnsIsNoImage) {
    for (const bool withRows : {false, true}) {
        DicomBuilder builder;
        // Bits allocated is set but columns never are, so the second stream, with rows, still has
        // no complete matrix.
        builder.preamble().transferSyntax(explicitLittle).uint16(0x0028, 0x0100, 16);
        if (withRows) builder.uint16(0x0028, 0x0010, 1);
        builder.header(0x7FE0, 0x0010, "OW", 2).fill(2, 0);
        const ParseResult result = parseBytes(builder.bytes());
        EXPECT_TRUE(result.headerOK) << withRows;
        EXPECT_FALSE(result.imageOK) << "rows alone are not enough either: " << withRows;
    }
}
