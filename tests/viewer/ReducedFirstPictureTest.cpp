// A large JPEG 2000 frame shown at a small zoom is decoded first at the resolution the zoom shows,
// then whole on a worker thread; the image keeps the file's size throughout.
#include "CodecDecode.h"
#include "Jpeg2000Encoder.h"
#include "PixelLoader.h"
#include "RecordingWindow.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace {

// 1024 × 1024 is exactly the `million` pixels of the reduction table below, so this frame sits on
// the threshold where a 29 % zoom drops one resolution level.
constexpr std::uint16_t side = 1024;

// A radiograph's look: smooth shading over the field, with noise.
std::vector<std::uint16_t> radiograph() {
    std::vector<std::uint16_t> samples(std::size_t{side} * side);
    // A fixed seed gives every run the same samples, so every test decodes the same code stream.
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> grain(0, 63);
    // Samples run from 20000 − 15000 to 20000 + 15000 + 63, which fits in 16 bits without
    // clamping.
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x)
            samples[y * side + x] = static_cast<std::uint16_t>(
                20000 + 15000 * std::sin(x / 150.0) * std::cos(y / 210.0) + grain(noise));
    return samples;
}

// The code stream is encoded once per suite and shared; each test gets its own folder holding a
// file made from it, and `whole_`, a viewer opened without reduction, as the reference.
class ReducedFirstPicture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        codeStream_ = new std::vector<std::uint8_t>(encodeJpeg2000(radiograph(), side, side));
    }
    static void TearDownTestSuite() {
        delete codeStream_;
        codeStream_ = nullptr;
    }

    // Valid only between SetUpTestSuite and TearDownTestSuite, which own the pointer.
    const std::vector<std::uint8_t>& codeStream() const { return *codeStream_; }

    // A viewer showing the file at best fit in a 300 × 300 area: a zoom of 29 %.
    void open(Viewer& viewer, RecordingWindow& window, bool reduced) {
        // The area and both flags are set before openImage so they hold for this opening; best fit
        // gives 300 / 1024 ≈ 29.3, shown as 29 %.
        window.area = {300, 300};
        viewer.state().DCMbestFitZoom = true;
        viewer.state().reducedFirstPicture = reduced;
        viewer.openImage(path_);
        ASSERT_TRUE(viewer.state().imageOK);
    }

    // Polls as di_view does until the whole slice is shown.
    static bool collectWithin(Viewer& viewer, std::chrono::seconds limit) {
        // Polls every 10 ms and gives up at the limit, so a worker that never finishes fails the
        // test instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (viewer.collectFullResolution()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::vector<std::uint8_t>* codeStream_;
    TemporaryFolder folder_;
    // Member order matters: `folder_` must exist before this write, and `codeStream_` is already
    // set by SetUpTestSuite.
    std::string path_ = folder_.write("radiograph.dcm", jpeg2000Dicom(*codeStream_, side, side));
    RecordingWindow wholeWindow_;
    Viewer whole_{wholeWindow_, [](const std::string&) { return std::optional<Picture>(); }};
};

std::vector<std::uint8_t>* ReducedFirstPicture::codeStream_ = nullptr;

// A level halves each side. At 4096² a 50 % zoom is covered by 2048 pixels (one level) but 51 % is
// not, 25 % allows two, zoom 0 gives none, and one pixel under a million is never reduced.
TEST(ReductionForZoom, KeepsTheDecodedPictureAtLeastTheSizeShown) {
    struct Case {
        std::int64_t pixels;
        std::int32_t zoom;
        std::int32_t levels;
    };
    const std::int64_t large = 4096 * 4096, million = 1024 * 1024;
    for (const Case& c :
         {Case{large, 100, 0}, Case{large, 51, 0}, Case{large, 50, 1}, Case{large, 26, 1},
          Case{large, 25, 2}, Case{large, 18, 2}, Case{large, 12, 3}, Case{large, 1, 5},
          Case{large, 0, 0}, Case{million, 29, 1}, Case{million - 1, 10, 0}})
        EXPECT_EQ(reductionForZoom(c.pixels, c.zoom), c.levels) << c.pixels << " at " << c.zoom;
}

TEST_F(ReducedFirstPicture, TheCodecSpreadsTheReducedPictureOverTheFrame) {
    // Two bytes per sample, little-endian, as `sample` reads them back.
    std::vector<std::uint8_t> whole(2 * std::size_t{side} * side);
    std::vector<std::uint8_t> reduced(whole.size());
    CodecImage image;
    ASSERT_TRUE(decodeWithCodec(codeStream(), whole, whole.size(), image, 0, side * side));
    EXPECT_EQ(image.reduction, 0);
    // Two levels halve each side twice: 1024 / 4 = 256 pixels, spread over the full-size buffer.
    ASSERT_TRUE(decodeWithCodec(codeStream(), reduced, reduced.size(), image, 0, side * side, 2));
    EXPECT_EQ(image.reduction, 2);
    EXPECT_EQ(image.width, side / 4);
    EXPECT_EQ(image.height, side / 4);
    // Each decoded pixel fills its 4 × 4 block, and stands near the block's values.
    const auto sample = [&](const std::vector<std::uint8_t>& bytes, std::size_t x, std::size_t y) {
        const std::size_t at = 2 * (y * side + x);
        return bytes[at] | bytes[at + 1] << 8;
    };
    for (const auto& [x, y] :
         {std::pair<std::size_t, std::size_t>{0, 0}, {513, 222}, {1023, 1023}}) {
        // Rounds down to the block's corner, e.g. (513, 222) goes to (512, 220).
        const std::size_t left = x / 4 * 4, top = y / 4 * 4;
        EXPECT_EQ(sample(reduced, x, y), sample(reduced, left, top));
        EXPECT_NEAR(sample(reduced, x, y), sample(whole, left, top), 400) << x << ", " << y;
    }
    // More levels than the stream has: as many as it has (six resolutions).
    ASSERT_TRUE(decodeWithCodec(codeStream(), reduced, reduced.size(), image, 0, side * side, 9));
    EXPECT_EQ(image.reduction, 5);
}

TEST_F(ReducedFirstPicture, TheFirstPictureIsReducedAndTheWholeSliceTakesItsPlace) {
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    // The reference viewer is opened first so both viewers decode the same file.
    open(whole_, wholeWindow_, false);
    open(viewer, window, true);
    const ViewerState& state = viewer.state();
    EXPECT_EQ(whole_.state().loadedReduction, 0) << "off unless the host asks";
    EXPECT_EQ(state.DCMzoomPct, 29);
    // One level yields 512 × 512, which still covers a 29 % view.
    EXPECT_EQ(state.loadedReduction, 1);
    // The codec name carries the reduction while the reduced picture is shown, and loses it after
    // collection.
    EXPECT_EQ(state.frameCodec, "JPEG-2000/OpenJPEG+reduced-1");
    // The image keeps the file's size in every property and buffer.
    EXPECT_EQ(viewer.DCMimageWid(), side);
    EXPECT_EQ(viewer.DCMimageHt(), side);
    EXPECT_EQ(state.pixels16.size(), std::size_t{side} * side);
    EXPECT_EQ(window.picture.width, wholeWindow_.picture.width);
    EXPECT_EQ(window.picture.height, wholeWindow_.picture.height);

    // Sixty seconds bounds the worker's whole-resolution decode.
    ASSERT_TRUE(collectWithin(viewer, std::chrono::seconds(60)));
    EXPECT_EQ(state.loadedReduction, 0);
    EXPECT_EQ(state.frameCodec, "JPEG-2000/OpenJPEG");
    EXPECT_EQ(state.pixels16, whole_.state().pixels16);
    EXPECT_EQ(state.DICOMdata.slope, whole_.state().DICOMdata.slope);
    EXPECT_EQ(state.DICOMdata.intercept, whole_.state().DICOMdata.intercept);
    // After collection the window is the one derived from the whole slice, not from the reduced
    // one.
    EXPECT_EQ(viewer.DCMwinCenter(), whole_.DCMwinCenter()) << "the window of the whole slice";
    EXPECT_EQ(viewer.DCMwinWidth(), whole_.DCMwinWidth());
    EXPECT_EQ(window.picture.pixels, wholeWindow_.picture.pixels);
    // A second collect finds nothing left, so it returns false.
    EXPECT_FALSE(viewer.collectFullResolution()) << "nothing more to take";
}

TEST_F(ReducedFirstPicture, AWindowSetMeanwhileIsKept) {
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    open(viewer, window, true);
    ASSERT_EQ(viewer.state().loadedReduction, 1);
    // A window set by the user before collection must survive the whole slice replacing the
    // reduced one.
    viewer.setDCMwinCenter(21000);
    viewer.setDCMwinWidth(3000);
    ASSERT_TRUE(collectWithin(viewer, std::chrono::seconds(60)));
    EXPECT_EQ(viewer.DCMwinCenter(), 21000);
    EXPECT_EQ(viewer.DCMwinWidth(), 3000);
}

TEST_F(ReducedFirstPicture, ZoomingInShowsTheWholeSliceAtOnce) {
    open(whole_, wholeWindow_, false);
    for (const bool bestFitOff : {false, true}) {
        RecordingWindow window;
        Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
        open(viewer, window, true);
        ASSERT_EQ(viewer.state().loadedReduction, 1);
        // 512 pixels still cover 45 %, so no new decode is needed.
        viewer.setDCMzoomPct(45);
        EXPECT_EQ(viewer.state().loadedReduction, 1) << "45 % still needs only half";
        if (bestFitOff) {
            // At 100 % the whole slice is needed, and the loaded reduction drops to 0 without
            // waiting for collectFullResolution.
            viewer.setDCMbestFitZoom(false);
            viewer.setDCMzoomPct(100);
        } else {
            // 900 / 1024 ≈ 87.9, shown as 87 %, which needs the whole slice.
            window.area = {900, 900}; // best fit follows a larger picture area: 87 %
            viewer.setDCMbestFitZoom(true);
        }
        EXPECT_EQ(viewer.state().loadedReduction, 0);
        EXPECT_EQ(viewer.state().pixels16, whole_.state().pixels16);
        EXPECT_EQ(viewer.DCMwinCenter(), whole_.DCMwinCenter());
        EXPECT_EQ(viewer.DCMimageWid(), side);
    }
}

} // namespace
