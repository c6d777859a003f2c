// Crafted files of a few kilobytes that claim far more than they hold: each is refused with one
// message before anything large is allocated, and leaves nothing on screen.
#include "AnalyzeHeader.h"
#include "Corpus.h"
#include "DicomBuilder.h"
#include "Messages.h"
#include "RecordingWindow.h"
#include "RleFragment.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string tooLittleData = "This file does not have enough data for the image size:";

DicomBuilder& imageHeader(DicomBuilder& builder, std::uint16_t rows, std::uint16_t columns,
                          std::uint16_t bits) {
    builder.uint16(0x0028, 0x0010, rows).uint16(0x0028, 0x0011, columns);
    return builder.uint16(0x0028, 0x0100, bits).uint16(0x0028, 0x0101, bits);
}

// One RLE frame of 1.4 KB, whatever size the header gives.
Bytes rleClaiming(std::uint16_t rows, std::uint16_t columns) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.5");
    imageHeader(builder, rows, columns, 8);
    Bytes segment;
    for (int run = 0; run < 670; ++run) segment.insert(segment.end(), {0x81, 0x7F});
    builder.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0, 0).item(rleFragment({segment}));
    return builder.sequenceEnd().bytes();
}

// Native pixels of 16 bytes under a 4000 × 4000 header, behind a sequence item of 1100 bytes
// (an item that large counts as a compressed fragment to the header reader).
Bytes nativeBehindALargeItem() {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.header(0x0008, 0x1140, "SQ", 0xFFFFFFFF).item(1100, 0).sequenceEnd();
    imageHeader(builder, 4000, 4000, 16);
    return builder.header(0x7FE0, 0x0010, "OW", 16).fill(16, 7).bytes();
}

// A segmented palette over native 16-bit indices: the index frame fits the frame limit, the
// colour frame it makes (three bytes a pixel) does not fit the memory budget.
Bytes segmentedPaletteBeyondTheBudget() {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.uint16(0x0028, 0x0002, 1).text(0x0028, 0x0004, "CS", "PALETTE COLOR");
    imageHeader(builder, 30000, 30000, 16);
    for (const std::uint16_t element : {0x1221, 0x1222, 0x1223})
        builder.uint16s(0x0028, element, "OW", {0, 2, 0x1000, 0x2000});
    return builder.header(0x7FE0, 0x0010, "OW", 64).fill(64, 0).bytes();
}

// A real JPEG 2000 file whose header says 63 rows where its code stream has 64.
Bytes jpeg2000DisagreeingWithItsHeader() {
    Bytes file = readWholeFile(std::string(DIB_TEST_DATA) + "/compressed/j2k_lossy8.dcm");
    const Bytes rows = {0x28, 0x00, 0x10, 0x00, 'U', 'S', 0x02, 0x00, 64, 0x00};
    const auto at = std::search(file.begin(), file.end(), rows.begin(), rows.end());
    if (at != file.end()) at[8] = 63;
    return file;
}

struct HostileFile {
    const char* name;
    std::function<Bytes()> bytes;
    std::string message; // the one message, or its start
};

} // namespace

TEST(HostileFiles, AreRefusedWithOneMessageBeforeAnythingLargeIsAllocated) {
    const HostileFile files[] = {
        {"rle46000.dcm", [] { return rleClaiming(46000, 46000); },
         "This image is too large to display: 46000 x 46000 pixels of 8 bits."},
        {"rle4000.dcm", [] { return rleClaiming(4000, 4000); }, "Error reading image."},
        {"item.dcm", nativeBehindALargeItem, tooLittleData},
        {"palette.dcm", segmentedPaletteBeyondTheBudget,
         "This image is too large to display: 30000 x 30000 pixels of 16 bits."},
        {"j2k.dcm", jpeg2000DisagreeingWithItsHeader, "Error reading image."},
    };
    TemporaryFolder folder;
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    for (const HostileFile& file : files) {
        ScopedMessageRecorder messages;
        viewer.openImage(folder.write(file.name, file.bytes()));
        ASSERT_EQ(messages.messages().size(), 1u) << file.name;
        EXPECT_TRUE(messages.messages()[0].starts_with(file.message))
            << file.name << ": " << messages.messages()[0];
        EXPECT_FALSE(viewer.state().imageOK) << file.name;
        EXPECT_TRUE(window.picture.pixels.empty()) << file.name;
        EXPECT_LE(viewer.state().pixels16.size() + viewer.state().pixelsRGB.size(), 64u);
    }
}

TEST(HostileFiles, AnAnalyzeHeaderWithANegativeDataOffsetReadsNothing) {
    Bytes header = analyzeHeader(4, 4, 1, 8);
    const float offset = -4096.0f;
    std::memcpy(&header[108], &offset, 4);
    TemporaryFolder folder;
    folder.write("brain.hdr", header);
    const std::string data = folder.write("brain.img", Bytes(16, 9));
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    ScopedMessageRecorder messages;
    viewer.openImage(data);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_TRUE(messages.messages()[0].starts_with(tooLittleData));
    EXPECT_FALSE(viewer.state().imageOK);
}

// A slice count that the data cannot back: the file opens onto the slices it holds, and says
// so, rather than being refused whole or opened onto billions of empty slices.
TEST(HostileFiles, ASliceCountTheDataCannotBackOpensOntoTheSlicesHeld) {
    TemporaryFolder folder;
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.header(0x0009, 0x1001, "OB", 300).fill(300, 0);
    builder.text(0x0028, 0x0008, "IS", "3");
    imageHeader(builder, 2, 2, 16).header(0x7FE0, 0x0010, "OW", 16).fill(16, 1);
    const std::string regressions = DIB_FUZZ_REGRESSIONS;
    const struct {
        std::string path;
        std::int32_t held;
        std::string claimed;
    } files[] = {
        {regressions + "/open_path/frames_claimed_2147483647.dcm", 2, "2147483647"},
        {regressions + "/minc/zspace_2147483647.mnc", 10, "2147483647"},
        {folder.write("two_of_three.dcm", builder.bytes()), 2, "3"},
    };
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    for (const auto& file : files) {
        ScopedMessageRecorder messages;
        viewer.openAndLabel(file.path);
        EXPECT_EQ(messages.messages(),
                  std::vector<std::string>{"This file holds only " + std::to_string(file.held) +
                                           " of the " + file.claimed +
                                           " slices its header describes."})
            << file.path;
        EXPECT_TRUE(viewer.state().imageOK) << file.path;
        EXPECT_EQ(viewer.state().DICOMdata.zDim, file.held) << file.path;
        EXPECT_EQ(window.frameCount, file.held) << file.path;
        EXPECT_FALSE(window.picture.pixels.empty()) << file.path;
    }
}
