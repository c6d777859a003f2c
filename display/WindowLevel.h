#pragma once
// Window/level: stored and calibrated values, the mapping of 12/16-bit samples to display
// levels, the screen colours of the levels, colour schemes and the contrast control of 8-bit
// and colour frames.
#include "ViewerState.h"

#include <array>
#include <cstdint>
#include <optional>

// Whole-number copies of the rescale when slope and intercept are whole numbers (intScaling);
// a slope of 0 becomes 1.
void checkIntScaling(ViewerState& state);

// Calibrated = stored × slope + intercept, rounded (ties to even).
std::int32_t toCalibrated(const ViewerState& state, std::int32_t stored);
std::int32_t toStored(const ViewerState& state, float calibrated);

// Sets the window of 12/16-bit samples (centre and width calibrated, bounds stored) and
// returns the display level of every signed 16-bit stored value under it.
std::array<std::uint8_t, 65536> setGrey16Window(ViewerState& state, double centre, double width);

// The screen colour of each level of an 8-bit frame, through the window when applyWindow; a
// palette image at the colour start window (127, 255) shows every index its own entry.
std::array<std::uint32_t, 256> greyLevelColours(const ViewerState& state, bool applyWindow);
// The window of colour frames as a table applied to each byte; none when the bytes are shown
// as they are.
std::optional<std::array<std::uint8_t, 256>> colourLevelTable(const ViewerState& state);

struct ColourEntry {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
ColourEntry colourScaleEntry(int level);
void buildColourTables(ViewerState& state);

// The contrast control sets the window of 8-bit and colour frames; false for 12/16-bit grey
// images, whose window it leaves alone.
bool setContrastWindow8(ViewerState& state);
