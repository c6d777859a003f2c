// Compressed fixtures made by the peers' encoders (tests/data/make_compressed_fixtures.sh,
// tests/data/htj2k/make_fixtures.py): every frame we decode equals what the peers' decoders give,
// exactly for lossless data and within the stated bound for lossy data.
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

const std::string compressedFixtures = std::string(DIB_TEST_DATA) + "/compressed/";
const std::string htj2kFixtures = std::string(DIB_TEST_DATA) + "/htj2k/";
const std::string fragmentFixtures = std::string(DIB_TEST_DATA) + "/fragments/";

struct Reference {
    std::string name;
    int frame;
    std::string expected; // a hash, or "file" for a lossy frame kept whole
    int tolerance = 0;    // of a lossy frame: the largest difference allowed
};

std::vector<Reference> references(const std::string& fixtures) {
    std::vector<Reference> list;
    const auto text = readWholeFile(fixtures + "references.txt");
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (Reference r; lines >> r.name >> r.frame >> r.expected;) {
        if (r.expected == "file") lines >> r.tolerance;
        list.push_back(r);
    }
    return list;
}

// Of two frames of bytes, or of 16-bit little-endian samples when wide.
int largestDifference(const std::vector<std::uint8_t>& ours,
                      const std::vector<std::uint8_t>& theirs, bool wide) {
    const std::size_t step = wide ? 2 : 1;
    const auto sample = [&](const std::vector<std::uint8_t>& frame, std::size_t i) {
        return wide ? frame[i] + 256 * frame[i + 1] : int{frame[i]};
    };
    int largest = 0;
    for (std::size_t i = 0; i + step <= ours.size(); i += step)
        largest = std::max(largest, std::abs(sample(ours, i) - sample(theirs, i)));
    return largest;
}

// Every frame of a file as the viewer loads it, after the messages its opening showed.
struct OpenedFrames {
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::string> messages;
    std::int32_t firstFrameFragments = 0;
};

OpenedFrames openFrames(const std::string& path, int frames) {
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    ScopedMessageRecorder messages;
    viewer.openImage(path);
    OpenedFrames opened;
    opened.firstFrameFragments = sliceFragmentCount(viewer.state(), 1);
    for (int frame = 1; frame <= frames; ++frame) {
        viewer.setDCMslice(frame);
        opened.frames.push_back(loadedFrameBytes(viewer.state()));
    }
    opened.messages = messages.messages();
    return opened;
}

// Opens each fixture of the folder at the frame its reference names and compares the frame.
void expectPeersPixels(const std::string& fixtures, const std::vector<Reference>& list,
                       const std::string& codec = "") {
    for (const Reference& reference : list) {
        RecordingWindow window;
        Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
        ScopedMessageRecorder messages;
        viewer.openImage(fixtures + reference.name + ".dcm");
        viewer.setDCMslice(reference.frame);
        ASSERT_TRUE(viewer.state().imageOK) << reference.name;
        EXPECT_EQ(viewer.DCMslice(), reference.frame) << reference.name;
        EXPECT_TRUE(messages.messages().empty()) << reference.name;
        if (!codec.empty()) {
            EXPECT_EQ(viewer.state().frameCodec, codec) << reference.name;
        }
        const auto frame = loadedFrameBytes(viewer.state());
        if (reference.expected == "file") {
            const auto theirs = readWholeFile(fixtures + reference.name + "." +
                                              std::to_string(reference.frame) + ".ref");
            ASSERT_EQ(frame.size(), theirs.size()) << reference.name;
            const bool wide = !viewer.state().pixels16.empty();
            EXPECT_LE(largestDifference(frame, theirs, wide), reference.tolerance)
                << reference.name;
        } else {
            std::ostringstream hash;
            hash << std::hex << std::setw(16) << std::setfill('0') << fnv1a64(frame);
            EXPECT_EQ(hash.str(), reference.expected)
                << reference.name << " frame " << reference.frame;
        }
    }
}

} // namespace

TEST(CompressedFixtures, EveryFrameDecodesToThePeersPixels) {
    const auto list = references(compressedFixtures);
    ASSERT_GE(list.size(), 43u);
    expectPeersPixels(compressedFixtures, list);
}

// Signed 16-bit, 12-bit, 8-bit and colour (reversible and irreversible colour transforms),
// lossless and lossy: every sample as ojph_expand gives it, or OpenJPEG for signed data.
TEST(CompressedFixtures, HighThroughputJpeg2000DecodesAsThePeersDo) {
    const auto list = references(htj2kFixtures);
    ASSERT_EQ(list.size(), 6u);
    expectPeersPixels(htj2kFixtures, list, "HTJ2K/OpenJPH");
}

// The same code streams split at awkward places, with and without offset tables: each frame as
// the file of one fragment a frame gives it (which the peers' decode above vouches for).
TEST(CompressedFixtures, FramesSplitIntoFragmentsDecodeAsInOneFragment) {
    const auto text = readWholeFile(fragmentFixtures + "manifest.txt");
    std::istringstream lines(std::string(text.begin(), text.end()));
    int files = 0;
    std::string name, source;
    for (int frames = 0, fragments = 0; lines >> name >> source >> frames >> fragments; ++files) {
        const OpenedFrames whole =
            openFrames(std::string(DIB_TEST_DATA) + "/" + source + ".dcm", frames);
        const OpenedFrames split = openFrames(fragmentFixtures + name + ".dcm", frames);
        EXPECT_TRUE(split.messages.empty()) << name;
        EXPECT_EQ(split.firstFrameFragments, fragments) << name;
        for (int frame = 0; frame < frames; ++frame) {
            ASSERT_FALSE(whole.frames[frame].empty()) << source;
            EXPECT_EQ(split.frames[frame], whole.frames[frame]) << name << " frame " << frame + 1;
        }
    }
    EXPECT_GE(files, 70);
}

// DCMTK's and GDCM's encoders splitting frames into fragments of about a kilobyte, as archives
// and modalities commonly write them.
TEST(CompressedFixtures, FramesThePeersSplitDecodeToThePeersPixels) {
    const auto list = references(fragmentFixtures + "peers/");
    ASSERT_GE(list.size(), 18u);
    expectPeersPixels(fragmentFixtures + "peers/", list);
}
