// Window/level: stored and calibrated units, the 16-bit level mapping, the 8-bit and colour
// windows, colour schemes and the contrast control.
#include "WindowLevel.h"
#include "RecordingScreen.h"
#include "Renderer.h"

#include <gtest/gtest.h>

namespace {

// Builds a one-row image of the given 16-bit samples with that rescale and with colour tables
// built, ready for windowGrey16.
ViewerState greyState(std::vector<std::int16_t> samples, float slope = 1, float intercept = 0) {
    ViewerState state;
    state.DICOMdata.slope = slope;
    state.DICOMdata.intercept = intercept;
    state.displayWidth = static_cast<std::int32_t>(samples.size());
    state.displayHeight = 1;
    state.pixels16 = std::move(samples);
    buildColourTables(state);
    return state;
}

// The grey level each sample was mapped to (the grey table shows level i as (i, i, i)).
std::vector<int> levelsShown(const RecordingScreen& screen) {
    std::vector<int> levels;
    for (const std::uint32_t pixel : screen.picture.pixels) levels.push_back(pixel & 0xFF);
    return levels;
}

} // namespace

// Each case fixes the window's edges in stored units: the calibrated centre ± width / 2, taken
// back through the rescale. In the plain case, 128 ± 128 gives 0 and 256, and the levels follow s
// × 255 / 256 truncated, so 128 → 127 and 255 → 254. With slope 2 and intercept −1024, 0 ± 50
// gives (−50 + 1024) / 2 = 487 and (50 + 1024) / 2 = 537. A width of 1 around 10 leaves both edges
// at 10, and slope 0.01 puts the edges at ±250000, beyond any 16-bit sample.
TEST(WindowLevel, SixteenBitWindowsMapStoredSamplesToLevels) {
    struct Case {
        const char* name;
        float slope, intercept;
        double centre, width;
        std::vector<std::int16_t> samples;
        std::vector<int> levels;
        std::int32_t windowLow, windowHigh;
    };
    const std::vector<Case> cases = {
        {"plain", 1, 0, 128, 256, {-5, 0, 128, 255, 256, 300}, {0, 0, 127, 254, 255, 255}, 0, 256},
        {"stored-unit centre",
         2,
         -1024,
         0,
         100,
         {486, 487, 512, 537, 538},
         {0, 0, 127, 254, 255},
         487,
         537},
        {"span 0", 1, 0, 10, 1, {9, 10, 11}, {0, 255, 255}, 10, 10},
        {"huge span", 0.01f, 0, 0, 5000, {-32768, 0, 32767}, {128, 128, 128}, -250000, 250000},
    };
    for (const Case& c : cases) {
        ViewerState state = greyState(c.samples, c.slope, c.intercept);
        RecordingScreen screen;
        windowGrey16(state, screen, c.centre, c.width);
        EXPECT_EQ(levelsShown(screen), c.levels) << c.name;
        EXPECT_EQ(state.windowLow, c.windowLow) << c.name;
        EXPECT_EQ(state.windowHigh, c.windowHigh) << c.name;
        // The centre is kept in calibrated units, as given.
        EXPECT_EQ(state.DCMwinCenter, c.centre);
        // The control is fitted to the picture, one sample to a pixel.
        EXPECT_EQ(screen.controlSize.width, std::int32_t(c.samples.size())) << "fitted";
    }
}

// With float scaling, 600 × 2 − 1024 = 176, and back again, (0 + 1024) / 2 = 512. With intScaling,
// the integer pair is used instead: 10 × 3 + 1 = 31, and 30000 × 1000000 = 3 × 10¹⁰ clamps to
// INT32_MAX.
TEST(WindowLevel, CalibrationUsesIntegersWhenTheScalingIsWhole) {
    ViewerState state;
    state.DICOMdata.slope = 2;
    state.DICOMdata.intercept = -1024;
    EXPECT_EQ(toCalibrated(state, 600), 176);
    EXPECT_EQ(toStored(state, 0.0f), 512);
    state.intScaling = true;
    state.intSlope = 3;
    state.intIntercept = 1;
    EXPECT_EQ(toCalibrated(state, 10), 31);
    state.intSlope = 1'000'000;
    EXPECT_EQ(toCalibrated(state, 30000), INT32_MAX) << "no overflow";
    state.intScaling = false;
    state.DICOMdata.slope = 0.5f;
    state.DICOMdata.intercept = 0;
    EXPECT_EQ(toCalibrated(state, 5), 2) << "2.5 rounds to even";
}

// Window 128/64 spans levels 96 to 160 and spreads them over 256 entries, four to a level: 100 →
// (100 − 96) × 4 = 16, 159 → 252, and 160 and above clamp to 255. A width of 0, or a false last
// argument, leaves each level its own entry.
TEST(WindowLevel, EightBitWindowPicksTableEntries) {
    ViewerState state;
    buildColourTables(state);
    state.DCMwinCenter = 128;
    state.DCMwinWidth = 64;
    const auto colours = greyLevelColours(state, true);
    const auto entry = [&](int level) { return int(colours[level] & 0xFF); };
    EXPECT_EQ(entry(0), 0);
    EXPECT_EQ(entry(96), 0);
    EXPECT_EQ(entry(100), 16);
    EXPECT_EQ(entry(159), 252);
    EXPECT_EQ(entry(160), 255);
    EXPECT_EQ(entry(255), 255);

    state.DCMwinWidth = 0;
    const auto plain = greyLevelColours(state, true);
    for (int level : {0, 77, 255}) EXPECT_EQ(int(plain[level] & 0xFF), level);
    state.DCMwinWidth = 64;
    EXPECT_EQ(int(greyLevelColours(state, false)[100] & 0xFF), 100) << "window not applied";
}

// Every level above a window far below them shows white, however far: the level table's
// arithmetic must not overflow on the way.
TEST(WindowLevel, EightBitWindowFarBelowTheLevelsShowsWhite) {
    ViewerState state;
    buildColourTables(state);
    // In the last two windows, the distance of a level from the lower edge, scaled by 256 / width,
    // lies far past 2³¹: (128 + 2 × 10⁹) × 256 is about 5 × 10¹¹.
    for (const auto& [centre, width] :
         {std::pair{-100.0, 10.0}, std::pair{-2000000000.0, 1.0}, std::pair{-10000000.0, 0.001}}) {
        state.DCMwinCenter = centre;
        state.DCMwinWidth = width;
        const auto colours = greyLevelColours(state, true);
        for (int level : {1, 128, 254, 255})
            EXPECT_EQ(int(colours[level] & 0xFF), 255) << centre << " " << width << " " << level;
    }
}

// At 127/255 the window formula shows level i as entry i + 1: grey keeps it, a palette image
// shows every index its own entry; other windows still apply to palettes.
TEST(WindowLevel, PalettesAtTheColourStartWindowShowTheirOwnEntries) {
    // Once colourTableLast is 255, each index keeps its own entry at 127/255. A width of 64 still
    // applies, though: 127 ± 32 spans 95 to 159, so 127 → (127 − 95) × 4 = 128 and 95 → 0.
    ViewerState state;
    buildColourTables(state);
    state.DCMwinCenter = 127;
    state.DCMwinWidth = 255;
    const auto entry = [&](int level) { return int(greyLevelColours(state, true)[level] & 0xFF); };
    EXPECT_EQ(entry(100), 101) << "grey";
    state.colourTableLast = 255;
    for (int level : {0, 100, 200, 255}) EXPECT_EQ(entry(level), level) << "palette";
    state.DCMwinWidth = 64;
    EXPECT_EQ(entry(127), 128);
    EXPECT_EQ(entry(95), 0);
}

// A table comes back only for three-sample images with a window other than 127/255 and a width
// other than 0. Width 128 spans 63 to 191, two entries to a level: 127 → 128, 191 clamps to 255,
// and 63 → 0. Width 1 checks that the two ends stay exact.
TEST(WindowLevel, ColourWindowTable) {
    ViewerState state;
    state.DICOMdata.samplesPerPixel = 3;
    state.DCMwinCenter = 127;
    state.DCMwinWidth = 255;
    EXPECT_FALSE(colourLevelTable(state)) << "127/255 shows the bytes as they are";
    state.DCMwinWidth = 0;
    EXPECT_FALSE(colourLevelTable(state));
    state.DCMwinWidth = 128; // k = 131072
    const auto table = colourLevelTable(state);
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)[127], 128);
    EXPECT_EQ((*table)[191], 255);
    EXPECT_EQ((*table)[63], 0);
    state.DCMwinWidth = 1; // far levels leave 32 bits in the plain formula; exact here
    EXPECT_EQ((*colourLevelTable(state))[0], 0);
    EXPECT_EQ((*colourLevelTable(state))[255], 255);
    state.DICOMdata.samplesPerPixel = 1;
    EXPECT_FALSE(colourLevelTable(state)) << "grey images have no colour table";
}

// Schemes 1 and 7 show level i as grey i, and their negatives invert it (30 → 225). Scheme −2 at
// level 0 takes the colour that scheme 2 has at 255.
TEST(WindowLevel, ColourSchemes) {
    struct Case {
        std::int32_t scheme;
        int level;
        ColourEntry colour;
    };
    for (const Case& c :
         {Case{1, 0, {0, 0, 0}}, Case{1, 200, {200, 200, 200}}, Case{-1, 0, {255, 255, 255}},
          Case{-1, 255, {0, 0, 0}}, Case{7, 30, {30, 30, 30}}, Case{-7, 30, {225, 225, 225}},
          Case{2, 0, {0, 0, 0}}, Case{2, 55, {220, 0, 9}}, Case{2, 125, {10, 34, 219}},
          Case{2, 255, {200, 255, 255}}, Case{-2, 0, {200, 255, 255}}}) {
        ViewerState state;
        state.DCMcolorScheme = c.scheme;
        buildColourTables(state);
        const ColourTable& t = state.colourTable;
        EXPECT_EQ(t.red[c.level], c.colour.red) << c.scheme << ' ' << c.level;
        EXPECT_EQ(t.green[c.level], c.colour.green) << c.scheme << ' ' << c.level;
        EXPECT_EQ(t.blue[c.level], c.colour.blue) << c.scheme << ' ' << c.level;
    }
}

// At angle 128 and brightness 128, the 8-bit control gives 128/256. Angle 0 has tangent 0, and the
// width is expected to be INT32_MAX rather than unbounded.
TEST(WindowLevel, ContrastDefaultsGiveCentre128Width256) {
    ViewerState state;
    state.DICOMdata.allocBits = 8;
    state.contrastAngle = 128;
    state.brightnessCenter = 128;
    RecordingScreen screen;
    applyContrast8(state, screen, false);
    EXPECT_EQ(state.DCMwinCenter, 128);
    EXPECT_EQ(state.DCMwinWidth, 256);
    EXPECT_EQ(screen.picturesShown, 0) << "no buffer, nothing drawn";

    state.contrastAngle = 0; // tangent 0: no bounds
    applyContrast8(state, screen, false);
    EXPECT_EQ(state.DCMwinWidth, 2147483647.0);
}
