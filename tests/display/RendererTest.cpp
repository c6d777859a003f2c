// Rendering: zoom with bilinear smoothing, stretching without it, best fit, palettes.
#include "Renderer.h"
#include "RecordingScreen.h"
#include "WindowLevel.h"

#include <gtest/gtest.h>

namespace {

// Builds a frame in which each pixel's level is its column (wrapping past 255 through the byte
// cast), with colour tables built so that redraw has a grey table to look up.
ViewerState levelState(std::int32_t width, std::int32_t height) {
    ViewerState state;
    state.displayWidth = width;
    state.displayHeight = height;
    state.pixels8.resize(static_cast<std::size_t>(width) * height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            state.pixels8[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(x);
    buildColourTables(state);
    return state;
}

// Returns the low byte of a packed pixel. The grey table shows level i as (i, i, i), so this byte
// is the level.
int grey(std::uint32_t pixel) {
    return pixel & 0xFF;
}

} // namespace

TEST(Renderer, Zoom200WithSmoothingInterpolatesIn15BitFixedPoint) {
    ViewerState state = levelState(256, 256);
    state.DCMzoomPct = 200;
    state.DCMlineMM = 3.5;
    RecordingScreen screen;
    redraw(state, screen);
    ASSERT_EQ(screen.picture.width, 512);
    ASSERT_EQ(screen.picture.height, 512);
    EXPECT_EQ(screen.controlSize.width, 512);
    // redraw is expected to reset the line measurement to 0.
    EXPECT_EQ(state.DCMlineMM, 0.0);
    // This is the source step for each output pixel in 15-bit fixed point: 255 × 32768 / 511 =
    // 16352. Output column 300 lands at 300 × 16352 >> 15 = 149, and because levels equal columns,
    // that is the grey expected.
    const std::int64_t stepX = 255 * 32768 / 511;
    EXPECT_EQ(grey(screen.pixel(0, 0)), 0);
    EXPECT_EQ(grey(screen.pixel(300, 7)), int((300 * stepX) >> 15));
    // The expected value is 254, not 255: column 511 lands at 511 × 16352 = 255 × 32768 + 32, so a
    // small weight goes to a level-0 neighbour past the last pixel, and truncation drops the
    // result below 255.
    EXPECT_EQ(grey(screen.pixel(511, 511)), 254);

    // 2 × 2 at 150 %: weights of a half; the last column's right neighbour is the next row's
    // first pixel, and where that lies past the buffer the pixel is level 0.
    ViewerState small;
    small.displayWidth = 2;
    small.displayHeight = 2;
    small.pixels8 = {10, 20, 30, 40};
    small.DCMzoomPct = 150;
    buildColourTables(small);
    redraw(small, screen);
    ASSERT_EQ(screen.picture.width, 3);
    // Halfway across the row gives (10 + 20) / 2 = 15, and the centre pixel averages all four: (10
    // + 20 + 30 + 40) / 4 = 25.
    EXPECT_EQ(grey(screen.pixel(1, 0)), 15);
    EXPECT_EQ(grey(screen.pixel(1, 1)), 25);
    EXPECT_EQ(grey(screen.pixel(0, 2)), 30);
    EXPECT_EQ(grey(screen.pixel(2, 0)), 0);
}

// Without smoothing, the picture stays 100 × 40 and only the control grows to 150 %, which is 150
// × 60.
TEST(Renderer, WithoutSmoothingTheControlStretchesTheUnzoomedPicture) {
    ViewerState state = levelState(100, 40);
    state.DCMzoomPct = 150;
    state.DCMsmoothOn = false;
    RecordingScreen screen;
    redraw(state, screen);
    EXPECT_EQ(screen.picture.width, 100);
    EXPECT_EQ(screen.picture.height, 40);
    EXPECT_EQ(screen.controlSize.width, 150);
    EXPECT_EQ(screen.controlSize.height, 60);
    EXPECT_EQ(grey(screen.pixel(37, 5)), 37);
}

TEST(Renderer, BestFitZoomFitsThePictureArea) {
    struct Case {
        std::int32_t width, height;
        AreaSize area;
        std::int32_t zoom;
    };
    // For 512 × 256 in 700 × 500, the width allows 700 / 512 ≈ 1.37 and the height 1.95, so the
    // smaller value, truncated, gives 136. For 4096 in 300, about 7 % would fit but 10 is
    // expected, and for 10 in 700 × 500, 5000 % would fit but 500 is expected.
    for (const Case& c : {Case{512, 256, {700, 500}, 136}, Case{4096, 4096, {300, 300}, 10},
                          Case{10, 10, {700, 500}, 500}}) {
        ViewerState state;
        state.displayWidth = c.width;
        state.displayHeight = c.height;
        RecordingScreen screen;
        screen.area = c.area;
        bestFitZoom(state, screen);
        EXPECT_EQ(state.DCMzoomPct, c.zoom) << c.width;
    }
}

// Entry 0 is red 200 and entry 1 is blue 100. One third of the way between them gives red 200 ×
// 2/3 → 133 and blue 100/3 → 33, so smoothing blends the two colours rather than the indices.
TEST(Renderer, APaletteFrameZoomedWithSmoothingBecomesColour) {
    ViewerState state;
    state.displayWidth = 2;
    state.displayHeight = 2;
    state.pixels8 = {0, 1, 0, 1};
    state.colourTable.red[0] = 200;
    state.colourTable.blue[1] = 100;
    state.colourTableLast = 1;
    state.DCMzoomPct = 200;
    RecordingScreen screen;
    redraw(state, screen);
    ASSERT_EQ(screen.picture.width, 4);
    EXPECT_EQ(screen.pixel(0, 0), packColour(200, 0, 0));
    const std::uint32_t middle = screen.pixel(1, 0); // a third of the way: interpolated colour
    EXPECT_EQ((middle >> 16) & 0xFF, 133u);
    EXPECT_EQ(middle & 0xFF, 33u);
}

// Window 127/128 spans 63 to 191, so (10, 127, 191) shows as (0, 128, 255), while the stored bytes
// stay as they were.
TEST(Renderer, ColourFramesAreNeverChangedInPlace) {
    ViewerState state;
    state.DICOMdata.samplesPerPixel = 3;
    state.displayWidth = 2;
    state.displayHeight = 1;
    state.pixelsRGB = {10, 127, 191, 63, 0, 255};
    state.DCMwinCenter = 127;
    state.DCMwinWidth = 128;
    RecordingScreen screen;
    redraw(state, screen);
    EXPECT_EQ(screen.pixel(0, 0), packColour(0, 128, 255));
    EXPECT_EQ(state.pixelsRGB, (std::vector<std::uint8_t>{10, 127, 191, 63, 0, 255}));
}

// With no frame buffer, a 64 × 32 picture already on screen is only resized to 50 %.
TEST(Renderer, APlainPictureOnlyResizesTheControl) {
    ViewerState state;
    state.DCMzoomPct = 50;
    RecordingScreen screen;
    screen.picture = {64, 32, std::vector<std::uint32_t>(64 * 32)};
    redraw(state, screen);
    EXPECT_EQ(screen.controlSize.width, 32);
    EXPECT_EQ(screen.controlSize.height, 16);
    EXPECT_EQ(screen.picturesShown, 0);
}

// 3300 × 5 = 16500, and 16500² ≈ 2.72 × 10⁸ passes 2²⁸ ≈ 2.68 × 10⁸, so the picture keeps its
// stored size and the control stretches it.
TEST(Renderer, AZoomTooLargeToResampleIsStretchedByTheControl) {
    ViewerState state = levelState(3300, 3300); // at 500 %: above 2^28 output pixels
    state.DCMzoomPct = 500;
    RecordingScreen screen;
    redraw(state, screen);
    EXPECT_EQ(screen.picture.width, 3300);
    EXPECT_EQ(screen.controlSize.width, 16500);
    EXPECT_EQ(screen.controlSize.height, 16500);
}
