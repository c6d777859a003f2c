// Frames decoded ahead on worker threads: a new image, or the end of the prefetcher, never waits
// for a decode of the image before, and what such a decode makes is never handed out.
#include "FramePrefetch.h"
#include "DicomBuilder.h"
#include "Messages.h"
#include "RecordingWindow.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Decodes that hold their worker until released, as a large JPEG 2000 frame does for a second or
// two. Each prepared slice holds the name of the image it was decoded for.
class HeldDecodes {
  public:
    static FramePrefetch::Prepare prepare(const std::shared_ptr<HeldDecodes>& held) {
        return [held](ViewerState& scratch, std::span<const std::uint8_t>, std::int32_t slice) {
            std::unique_lock lock(held->mutex_);
            ++held->started_;
            held->changed_.notify_all();
            held->changed_.wait(lock, [&] { return held->released_; });
            PreparedSlice prepared;
            prepared.slice = slice;
            prepared.pixels8.assign(scratch.fileName.begin(), scratch.fileName.end());
            return std::optional<PreparedSlice>(std::move(prepared));
        };
    }

    void waitUntilStarted(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    int started() {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool released() {
        const std::lock_guard lock(mutex_);
        return released_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool released_ = false;
};

// Releases the decodes after a few seconds unless it ends first, so that a prefetcher that waits
// for them fails its test rather than hanging it.
class Watchdog {
  public:
    explicit Watchdog(HeldDecodes& held)
        : thread_([this, &held] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::seconds(5), [&] { return end_; }))
                  held.release();
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            end_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool end_ = false;
    std::thread thread_;
};

// A four-frame RLE image, worth decoding ahead; its bytes are held in memory.
ViewerState fourFrames(const std::string& name) {
    ViewerState state;
    state.fileName = name;
    state.DICOMdata.xDim = state.DICOMdata.yDim = 2;
    state.DICOMdata.zDim = 4;
    state.DICOMdata.allocBits = 8;
    state.DICOMdata.rleCompressed = true;
    state.DICOMdata.inflatedFile = std::make_shared<const std::vector<std::uint8_t>>(64);
    state.sliceOffsets = {0, 16, 32, 48};
    state.sliceSizes = {16, 16, 16, 16};
    return state;
}

std::string preparedFor(const std::optional<PreparedSlice>& prepared) {
    return prepared ? std::string(prepared->pixels8.begin(), prepared->pixels8.end()) : "nothing";
}

// Every worker has ended once nothing but the test holds the decodes (bounded: a worker that
// never ends fails the test rather than hanging it).
void waitForWorkersToEnd(const std::shared_ptr<HeldDecodes>& held) {
    for (int tries = 0; held.use_count() > 1 && tries < 2000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(held.use_count(), 1) << "a worker is still running";
}

} // namespace

TEST(FramePrefetch, ANewImageNeitherWaitsForNorReceivesTheDecodesOfTheLast) {
    const auto held = std::make_shared<HeldDecodes>();
    {
        const Watchdog watchdog(*held);
        FramePrefetch prefetch(1, HeldDecodes::prepare(held));
        const ViewerState before = fourFrames("before.dcm");
        prefetch.shown(before, 1, 1);
        held->waitUntilStarted(1); // slice 2 of the image before is being decoded

        prefetch.reset(); // returns while that decode is held
        const ViewerState after = fourFrames("after.dcm");
        prefetch.shown(after, 1, 1);
        // The one worker is still held, so a fresh one decodes for the new image.
        held->waitUntilStarted(2);
        EXPECT_FALSE(held->released()) << "the new image waited for the last one's decode";
        EXPECT_EQ(prefetch.threadsAlive(), 2u);

        held->release();
        EXPECT_EQ(preparedFor(prefetch.take(after, 2)), "after.dcm");
        for (int tries = 0; prefetch.threadsAlive() > 1 && tries < 2000; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(prefetch.threadsAlive(), 1u) << "the abandoned worker ends when its decode does";
    }
    waitForWorkersToEnd(held);
}

// Files opened in quick succession while decodes are held: one set of fresh workers stands in
// for the abandoned ones, not one set per file.
TEST(FramePrefetch, AtMostTwiceTheWorkersRunWhileDecodesAreAbandoned) {
    const auto held = std::make_shared<HeldDecodes>();
    {
        const Watchdog watchdog(*held);
        FramePrefetch prefetch(1, HeldDecodes::prepare(held));
        const ViewerState images[] = {fourFrames("a.dcm"), fourFrames("b.dcm"), fourFrames("c.dcm"),
                                      fourFrames("d.dcm")};
        for (int opened = 0; opened < 4; ++opened) {
            prefetch.reset();
            prefetch.shown(images[opened], 1, 1);
            if (opened < 2) held->waitUntilStarted(opened + 1); // a and b are held
        }
        EXPECT_EQ(prefetch.threadsAlive(), 2u);
        EXPECT_FALSE(held->released());
        held->release();
        const std::string taken = preparedFor(prefetch.take(images[3], 2));
        EXPECT_TRUE(taken == "d.dcm" || taken == "nothing") << taken;
    }
    waitForWorkersToEnd(held);
}

TEST(FramePrefetch, EndsWithoutWaitingForADecodeUnderWay) {
    const auto held = std::make_shared<HeldDecodes>();
    {
        const Watchdog watchdog(*held);
        {
            FramePrefetch prefetch(2, HeldDecodes::prepare(held));
            prefetch.shown(fourFrames("shown.dcm"), 1, -1);
            held->waitUntilStarted(2);
        }
        EXPECT_FALSE(held->released()) << "the end waited for the decodes under way";
        EXPECT_EQ(held->started(), 2);
    }
    held->release();
    waitForWorkersToEnd(held);
}

TEST(FramePrefetch, TakingASliceUnderWayWaitsForItsDecode) {
    const auto held = std::make_shared<HeldDecodes>();
    {
        FramePrefetch prefetch(1, HeldDecodes::prepare(held));
        const ViewerState image = fourFrames("image.dcm");
        prefetch.shown(image, 4, 1); // ahead of slice 4 come 1, 2 and 3
        held->waitUntilStarted(1);
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            held->release();
        });
        EXPECT_EQ(preparedFor(prefetch.take(image, 1)), "image.dcm");
        releaser.join();
        EXPECT_EQ(preparedFor(prefetch.take(image, 4)), "nothing");
    }
    waitForWorkersToEnd(held);
}

namespace {

// A 64 × 64 16-bit RLE series whose frame k holds first + k in every sample; with z, a slice of
// a series of files at that position.
std::vector<std::uint8_t> constantRleSeries(std::int32_t frames, std::uint16_t first,
                                            std::optional<double> z = std::nullopt) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.5");
    if (z) {
        builder.text(0x0020, 0x000E, "UI", "1.2.840.99.5")
            .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        builder.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(*z));
    }
    builder.text(0x0028, 0x0008, "IS", std::to_string(frames));
    builder.uint16(0x0028, 0x0010, 64).uint16(0x0028, 0x0011, 64).uint16(0x0028, 0x0100, 16);
    builder.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).itemHeader(0);
    for (std::int32_t k = 0; k < frames; ++k) {
        const auto value = static_cast<std::uint16_t>(first + k);
        std::vector<std::uint8_t> fragment(64, 0);
        fragment[0] = 2;   // two segments: high bytes, then low bytes
        fragment[4] = 64;  // at 64
        fragment[8] = 128; // and at 128
        for (const std::uint8_t byte : {value >> 8, value & 0xFF})
            for (int run = 0; run < 32; ++run) { // 32 runs of 128 bytes make the 4096 of a plane
                fragment.push_back(0x81);
                fragment.push_back(byte);
            }
        builder.item(fragment);
    }
    return builder.sequenceEnd().bytes();
}

} // namespace

// Frames decoded ahead on worker threads are shown during cine, and never a frame of the file
// that was open before, whatever the window does meanwhile.
TEST(FramePrefetchInTheViewer, CineAcrossFileChangesShowsOnlyTheOpenFilesFrames) {
    TemporaryFolder folder;
    RecordingWindow screen;
    const ScopedMessageRecorder messages;
    Viewer viewer(screen, [](const std::string&) { return std::optional<Picture>(); });
    const std::string files[] = {folder.write("a.dcm", constantRleSeries(12, 1000)),
                                 folder.write("b.dcm", constantRleSeries(12, 2000))};
    std::int64_t prepared = 0;
    for (int round = 0; round < 24; ++round) {
        viewer.openImage(files[round % 2]);
        ASSERT_TRUE(viewer.state().imageOK);
        const std::int16_t first = round % 2 == 0 ? 1000 : 2000;
        for (int step = 0; step < 10 + round % 7; ++step) {
            viewer.cineStep();
            if (step == 4) viewer.setDCMwinCenter(first + 3.0);
            const std::vector<std::int16_t>& samples = viewer.state().pixels16;
            const auto expected = static_cast<std::int16_t>(first + viewer.DCMslice() - 1);
            ASSERT_EQ(samples.size(), 64u * 64u);
            ASSERT_EQ(std::count(samples.begin(), samples.end(), expected), 64 * 64)
                << "round " << round << " slice " << viewer.DCMslice();
        }
        prepared += viewer.state().preparedSlicesShown;
    }
    EXPECT_GT(prepared, 0) << "frames were decoded ahead";
}

// A series of compressed files is decoded ahead too, slice by slice from each file, and cine
// shows every slice's own pixels in order along the normal.
TEST(FramePrefetchInTheViewer, CineThroughASeriesOfCompressedFilesShowsEachSlicesPixels) {
    TemporaryFolder folder;
    RecordingWindow screen;
    const ScopedMessageRecorder messages;
    Viewer viewer(screen, [](const std::string&) { return std::optional<Picture>(); });
    viewer.state().seriesLoading = true;
    std::string opened;
    for (int k = 0; k < 12; ++k) { // names against the order of the positions
        const std::string name = "s" + std::to_string((k * 5) % 12) + ".dcm";
        const std::string path =
            folder.write(name, constantRleSeries(1, static_cast<std::uint16_t>(1000 + k), 3.0 * k));
        if (k == 4) opened = path;
    }
    viewer.openImage(opened);
    ASSERT_TRUE(viewer.state().imageOK);
    ASSERT_EQ(viewer.DCMimageSlices(), 12);
    ASSERT_EQ(viewer.DCMslice(), 5);
    for (int step = 0; step < 40; ++step) {
        if (step == 30)
            viewer.previousFrame(); // and back a step
        else
            viewer.cineStep();
        const std::vector<std::int16_t>& samples = viewer.state().pixels16;
        const auto expected = static_cast<std::int16_t>(1000 + viewer.DCMslice() - 1);
        ASSERT_EQ(samples.size(), 64u * 64u);
        ASSERT_EQ(std::count(samples.begin(), samples.end(), expected), 64 * 64)
            << "step " << step << " slice " << viewer.DCMslice();
    }
    EXPECT_GT(viewer.state().preparedSlicesShown, 0) << "slices were decoded ahead";
    EXPECT_TRUE(messages.messages().empty());
}
