// Compressed fixtures made by the peers' encoders (tests/data/make_compressed_fixtures.sh):
// every frame we decode equals what the peers' decoders give, exactly for lossless data and
// within one level for lossy data.
#include "Corpus.h"
#include "DicomBuilder.h"
#include "Fingerprint.h"
#include "Messages.h"
#include "PixelLoader.h"
#include "RecordingWindow.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

const std::string fixtures = std::string(DIB_TEST_DATA) + "/compressed/";

struct Reference {
    std::string name;
    int frame;
    std::string expected; // a hash, or "file" for a lossy frame kept whole
};

std::vector<Reference> references() {
    std::vector<Reference> list;
    const auto text = readWholeFile(fixtures + "references.txt");
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (Reference r; lines >> r.name >> r.frame >> r.expected;) list.push_back(r);
    return list;
}

} // namespace

TEST(CompressedFixtures, EveryFrameDecodesToThePeersPixels) {
    const auto list = references();
    ASSERT_GE(list.size(), 25u);
    for (const Reference& reference : list) {
        if (reference.name == "extended12") continue; // refused below
        RecordingWindow window;
        Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
        ScopedMessageRecorder messages;
        viewer.openImage(fixtures + reference.name + ".dcm");
        viewer.setDCMslice(reference.frame);
        ASSERT_TRUE(viewer.state().imageOK) << reference.name;
        EXPECT_EQ(viewer.DCMslice(), reference.frame) << reference.name;
        EXPECT_TRUE(messages.messages().empty()) << reference.name;
        const auto frame = loadedFrameBytes(viewer.state());
        if (reference.expected == "file") {
            const auto theirs = readWholeFile(fixtures + reference.name + "." +
                                              std::to_string(reference.frame) + ".ref");
            ASSERT_EQ(frame.size(), theirs.size()) << reference.name;
            int largest = 0;
            for (std::size_t i = 0; i < frame.size(); ++i)
                largest = std::max(largest, std::abs(frame[i] - theirs[i]));
            EXPECT_LE(largest, 1) << reference.name;
        } else {
            std::ostringstream hash;
            hash << std::hex << std::setw(16) << std::setfill('0') << fnv1a64(frame);
            EXPECT_EQ(hash.str(), reference.expected)
                << reference.name << " frame " << reference.frame;
        }
    }
}

TEST(CompressedFixtures, TwelveBitLossyJpegIsRefusedWithAMessage) {
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    ScopedMessageRecorder messages;
    viewer.openImage(fixtures + "extended12.dcm");
    EXPECT_EQ(messages.messages(),
              std::vector<std::string>{
                  "Unable to decode lossy JPEG images with more than 8 bits per sample."});
    EXPECT_FALSE(viewer.state().imageOK);
    EXPECT_TRUE(window.picture.pixels.empty());
}

// No peer writes segmented palettes: the file is built here, with an RLE index image.
TEST(CompressedFixtures, ASegmentedPaletteImageShowsItsColours) {
    const auto words = [](std::initializer_list<std::uint16_t> values) {
        std::vector<std::uint16_t> list(values);
        return list;
    };
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.5");
    builder.header(0x0009, 0x1001, "OB", 100).fill(100, 0);
    builder.uint16(0x0028, 0x0002, 1).text(0x0028, 0x0004, "CS", "PALETTE COLOR");
    builder.uint16(0x0028, 0x0010, 1).uint16(0x0028, 0x0011, 2);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    builder.uint16s(0x0028, 0x1221, "OW", words({0, 2, 0x1000, 0x2000}));       // red: 0x10, 0x20
    builder.uint16s(0x0028, 0x1222, "OW", words({0, 2, 0x3000, 0x4000}));       // green
    builder.uint16s(0x0028, 0x1223, "OW", words({0, 1, 0x5000, 1, 1, 0x7000})); // blue: a line
    std::vector<std::uint8_t> fragment(64, 0);
    fragment[0] = 2;
    fragment[4] = 64; // high bytes: a literal run of 0, 0
    fragment[8] = 67; // low bytes: a literal run of 0, 1
    for (const std::uint8_t byte : {0x01, 0x00, 0x00, 0x01, 0x00, 0x01}) fragment.push_back(byte);
    builder.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0, 0).item(fragment).sequenceEnd();

    TemporaryFolder folder;
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    ScopedMessageRecorder messages;
    viewer.openImage(folder.write("segmented.dcm", builder.bytes()));
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(viewer.state().pixelsRGB,
              (std::vector<std::uint8_t>{0x10, 0x30, 0x50, 0x20, 0x40, 0x70}));
    EXPECT_EQ(window.pixel(1, 0), packColour(0x20, 0x40, 0x70));
}
