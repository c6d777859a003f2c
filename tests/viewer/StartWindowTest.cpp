// The start window of a grey image that stores none: its volume's robust range, read from a
// sample of its slices at once or on a thread of its own, where the host asks for it; the seed
// window keeps slice 1's own range.
#include "DicomBuilder.h"
#include "RecordingWindow.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr int side = 16, frames = 8;

// Eight 16 × 16 frames: the first blank (air below a phantom), the others 100 + the pixel's
// index + 10 × the frame, one of them holding a single bright voxel.
std::vector<std::uint8_t> blankFirstFrame() {
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1");
    b.text(0x0008, 0x0060, "CS", "MR");
    b.text(0x0028, 0x0008, "IS", std::to_string(frames));
    b.uint16(0x0028, 0x0010, side).uint16(0x0028, 0x0011, side);
    b.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    std::vector<std::uint16_t> samples;
    for (int frame = 0; frame < frames; ++frame)
        for (int i = 0; i < side * side; ++i)
            samples.push_back(frame == 0 ? 0 : static_cast<std::uint16_t>(100 + i + 10 * frame));
    samples[3 * side * side + 5] = 30000;
    return pixels16(b, samples).bytes();
}

// What the sample must give: 7 × 256 voxels from 110 to 425, 256 zeros and 30000 once; the
// 0.5th percentile is the 11th of the 2048 values (a zero), the 99.5th the 2038th.
ValueCounts expectedValues() {
    ValueCounts values;
    std::vector<std::int16_t> all;
    for (int frame = 0; frame < frames; ++frame)
        for (int i = 0; i < side * side; ++i)
            all.push_back(frame == 0 ? 0 : static_cast<std::int16_t>(100 + i + 10 * frame));
    all[3 * side * side + 5] = 30000;
    values.addStored16(all, 1.0, 0.0);
    return values;
}

class StartWindow : public ::testing::Test {
  protected:
    StartWindow() : path(folder.write("blank-first.dcm", blankFirstFrame())) {}
    Viewer& open(bool volumeStartWindow, bool inBackground) {
        viewer.state().volumeStartWindow = volumeStartWindow;
        viewer.state().sampleInBackground = inBackground;
        viewer.openImage(path);
        EXPECT_TRUE(viewer.state().imageOK);
        return viewer;
    }
    // Polls as di_view does until the volume's values are taken.
    bool collectWithin(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (viewer.collectVolumeValues()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::pair<double, double> window() const {
        return {viewer.state().DCMwinCenter, viewer.state().DCMwinWidth};
    }

    TemporaryFolder folder;
    std::string path;
    RecordingWindow screen;
    Viewer viewer{screen, nullptr};
};

} // namespace

TEST_F(StartWindow, TheSeedWindowKeepsSliceOnesRange) {
    open(false, false);
    EXPECT_EQ(window(), std::pair(0.0, 0.0)) << "slice 1 holds one value";
    EXPECT_FALSE(viewer.samplingValues());
}

// The sample covers every frame of so short a volume; the sliders span its values.
TEST_F(StartWindow, AtOnceTheVolumesRobustRange) {
    open(true, false);
    const WindowRange expected = robustWindow(expectedValues());
    EXPECT_EQ(window(), std::pair(expected.centre, expected.width));
    EXPECT_GT(expected.width, 300.0);
    EXPECT_EQ(viewer.sliderSettings().centreMaximum, 30000);
    EXPECT_EQ(viewer.DCMslice(), 1);
}

// In the background the blank slice shows black at first; the volume's window follows once
// read, unless the window was changed meanwhile.
TEST_F(StartWindow, InTheBackgroundTheVolumesWindowFollows) {
    open(true, true);
    EXPECT_EQ(window().first - window().second / 2, 0.0) << "the blank slice's value, black";
    EXPECT_TRUE(viewer.samplingValues());
    ASSERT_TRUE(collectWithin(std::chrono::seconds(5)));
    const WindowRange expected = robustWindow(expectedValues());
    EXPECT_EQ(window(), std::pair(expected.centre, expected.width));
    EXPECT_EQ(viewer.volumeValues()->total(), frames * side * side);

    open(true, true);
    viewer.setDCMwinWidth(40.0);
    ASSERT_TRUE(collectWithin(std::chrono::seconds(5)));
    EXPECT_EQ(viewer.state().DCMwinWidth, 40.0);
    EXPECT_TRUE(viewer.autoWindow());
    EXPECT_EQ(window(), std::pair(expected.centre, expected.width));
}
