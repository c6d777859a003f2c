/*
 * Maps stored and calibrated pixel values to display levels and colours. checkIntScaling decides
 * whether the rescale slope and intercept are whole numbers, so that toCalibrated can stay in
 * integers. setGrey16Window turns a calibrated window into stored bounds and a 65536-entry level
 * table. greyLevelColours and colourLevelTable window 8-bit and colour bytes, reading the palette
 * that buildColourTables fills. setContrastWindow8 turns the contrast and brightness settings into
 * a window.
 */
#include "WindowLevel.h"

#include "Numbers.h"
#include "Screen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void checkIntScaling(ViewerState& state) {
    DICOMdata& d = state.DICOMdata;
    state.intSlope = 1;
    state.intIntercept = 0;
    state.intScaling = true;
    // A slope of 0 is rewritten as 1 in the header itself, so toStored's later divisions by it do
    // not divide by zero.
    if (d.slope == 0.0f) d.slope = 1.0f;
    const double slope = std::nearbyint(double{d.slope});
    const double intercept = std::nearbyint(double{d.intercept});
    // Whole numbers beyond 32 bits are no integer scaling either.
    if (slope != d.slope || intercept != d.intercept || std::abs(slope) > 2147483647.0 ||
        std::abs(intercept) > 2147483647.0) {
        state.intScaling = false;
        return;
    }
    state.intSlope = static_cast<std::int32_t>(slope);
    state.intIntercept = static_cast<std::int32_t>(intercept);
}

std::int32_t toCalibrated(const ViewerState& state, std::int32_t stored) {
    if (state.intScaling)
        return clampToInt32(std::int64_t{stored} * state.intSlope + state.intIntercept);
    return roundToInt32(stored * double{state.DICOMdata.slope} + state.DICOMdata.intercept);
}

std::int32_t toStored(const ViewerState& state, float calibrated) {
    // The inverse of toCalibrated, rounded: with slope 1 and intercept -1024, a calibrated 40 is
    // stored as 1064.
    return roundToInt32((double{calibrated} - state.DICOMdata.intercept) / state.DICOMdata.slope);
}

namespace {

// The display level of every signed 16-bit stored value under the current window: one lookup
// per sample instead of the formula.
std::array<std::uint8_t, 65536> levelTable(const ViewerState& state, std::int32_t storedCentre,
                                           double width) {
    const std::int64_t low = state.windowLow;
    const std::int64_t high = state.windowHigh;
    const std::int64_t span = high - low;
    // Levels are in fixed point with 10 fraction bits, where k is 1024 × 255 / span, truncated.
    // For example, low -1000 and high 1000 give k = 130, and sample 0 gives 1000 × 130 >> 10 =
    // 126. At high the result stays at most 255. A span of 0, or one above 261120 where k
    // truncates to 0, takes the other branches.
    const auto k = span != 0 ? static_cast<std::int64_t>(1024.0L / span * 255) : 0;
    std::array<std::uint8_t, 65536> table{};
    for (std::int32_t sample = -32768; sample <= 32767; ++sample) {
        std::uint8_t level;
        if (k != 0)
            level = sample < low    ? 0
                    : sample > high ? 255
                                    : static_cast<std::uint8_t>(((sample - low) * k) >> 10);
        else if (width > 1024.0) // the window is wider than the levels can resolve
            level = 128;
        else
            level = sample < storedCentre ? 0 : 255;
        // Indexed by the sample's unsigned 16-bit pattern, so -1 lands at 65535; callers index the
        // table the same way.
        table[static_cast<std::uint16_t>(sample)] = level;
    }
    return table;
}

std::uint32_t tableColour(const ColourTable& table, std::size_t entry) {
    return packColour(table.red[entry], table.green[entry], table.blue[entry]);
}

bool colourImage(const ViewerState& state) {
    const DICOMdata& data = state.DICOMdata;
    // Any file palette, more than one sample per pixel, or a colourTableLast above 0 counts as
    // colour.
    return data.redLutSize > 0 || data.samplesPerPixel > 1 || state.colourTableLast > 0;
}

// Colour images start at centre 127, width 255: their bytes, or their palette's entries, are
// shown as they are.
bool colourStartWindow(const ViewerState& state) {
    return roundToInt32(state.DCMwinCenter) == 127 && roundToInt32(state.DCMwinWidth) == 255;
}

} // namespace

std::array<std::uint8_t, 65536> setGrey16Window(ViewerState& state, double centre, double width) {
    state.DCMwinCenter = centre;
    state.DCMwinWidth = width;
    const std::int32_t storedCentre = toStored(state, static_cast<float>(centre));
    // The width is converted to stored units and halved. For example, width 400 at slope 1 gives
    // 200, so a centre stored at 1064 spans 864 to 1264. abs keeps the half positive under a
    // negative slope.
    const std::int64_t halfWidth =
        std::abs(std::int64_t{truncateToInt32(width / state.DICOMdata.slope / 2.0)});
    state.windowLow = clampToInt32(storedCentre - halfWidth);
    state.windowHigh = clampToInt32(storedCentre + halfWidth);
    return levelTable(state, storedCentre, width);
}

std::array<std::uint32_t, 256> greyLevelColours(const ViewerState& state, bool applyWindow) {
    std::array<std::uint32_t, 256> colours{};
    const ColourTable& table = state.colourTable;
    const double centre = state.DCMwinCenter;
    const double width = state.DCMwinWidth;
    // Without windowing, with a width of 0 or less, or for a colour image at its start window,
    // each level shows its table entry unchanged.
    if (!applyWindow || !(width > 0) || (colourImage(state) && colourStartWindow(state))) {
        for (std::size_t level = 0; level < 256; ++level)
            colours[level] = tableColour(table, level);
        return colours;
    }
    std::int32_t low = roundToInt32(centre - width / 2.0);
    std::int32_t high = roundToInt32(low + width); // from low before it is clamped
    // factor spreads the window over the table around entry 128. For example, centre 128 and width
    // 64 give low 96, high 160 and a factor of about 3.98; level 112 gives round(-16 × 3.98) + 128
    // = 64.
    const float factor = static_cast<float>(255.0 / width);
    // A bound outside 0..255 falls back to 0 for low and 255 for high, which keeps the loops below
    // inside the array.
    if (low < 0 || low > 255) low = 0;
    if (high < 0 || high > 255) high = 255;
    // Levels at or below low take the first table entry; levels at or above high take the last.
    for (std::int32_t level = 0; level <= low; ++level) colours[level] = tableColour(table, 0);
    for (std::int32_t level = high; level <= 255; ++level) colours[level] = tableColour(table, 255);
    for (std::int32_t level = low + 1; level < high; ++level) {
        // Added in 64 bits: a window far below or above the levels puts entries at the ends.
        const std::int64_t entry =
            std::int64_t{roundToInt32((level - centre) * double{factor})} + 128;
        colours[level] =
            tableColour(table, static_cast<std::size_t>(std::clamp<std::int64_t>(entry, 0, 255)));
    }
    return colours;
}

std::optional<std::array<std::uint8_t, 256>> colourLevelTable(const ViewerState& state) {
    if (!colourImage(state) || colourStartWindow(state)) return std::nullopt;
    const std::int64_t centre = roundToInt32(state.DCMwinCenter);
    const std::int64_t width = roundToInt32(state.DCMwinWidth);
    if (width == 0) return std::nullopt;
    // Fixed point with 16 fraction bits; computed in 64 bits, so narrow windows stay exact.
    const std::int64_t k = roundToInt32(256.0 / static_cast<double>(width) * 65536.0);
    std::array<std::uint8_t, 256> table{};
    for (std::int64_t byte = 0; byte < 256; ++byte)
        table[byte] = static_cast<std::uint8_t>(
            std::clamp<std::int64_t>((byte - centre) * k / 65536 + 128, 0, 255));
    return table;
}

ColourEntry colourScaleEntry(int level) {
    const int v = level;
    int red;
    if (v <= 55)
        red = 4 * v;
    else if (v <= 125)
        red = 220 - 3 * (v - 55);
    else if (v <= 235)
        red = 0;
    else
        red = 10 * (v - 235);
    const auto clampByte = [](int value) {
        return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    };
    // Green rises from level 109 and blue from level 53, both clamped at 255. Red climbs to 220 at
    // level 55, falls to 10 at 125, stays 0 up to 235, then rises again. Level 255 gives 200, 255,
    // 255.
    return {clampByte(red), clampByte(2 * (v - 108)), clampByte(3 * (v - 52))};
}

void buildColourTables(ViewerState& state) {
    ColourTable& table = state.colourTable;
    // A scheme of 2 or -2 picks the colour scale, and any other scheme a grey ramp. A negative
    // scheme reverses the table, so level 0 takes the last entry.
    const bool colourScale = std::abs(state.DCMcolorScheme) == 2;
    for (int level = 0; level < 256; ++level) {
        const ColourEntry entry = colourScale ? colourScaleEntry(level)
                                              : ColourEntry{static_cast<std::uint8_t>(level),
                                                            static_cast<std::uint8_t>(level),
                                                            static_cast<std::uint8_t>(level)};
        table.red[level] = entry.red;
        table.green[level] = entry.green;
        table.blue[level] = entry.blue;
    }
    if (state.DCMcolorScheme < 0) {
        std::reverse(table.red.begin(), table.red.end());
        std::reverse(table.green.begin(), table.green.end());
        std::reverse(table.blue.begin(), table.blue.end());
    }
}

bool setContrastWindow8(ViewerState& state) {
    const DICOMdata& data = state.DICOMdata;
    // A grey image windowed in real values keeps its window, and the caller then only redraws.
    if (windowedInRealValues(data) && state.pixelsRGB.empty()) return false;
    // One unit of contrastAngle is 0.352059 degrees; the window spans ±128 / tan(angle).
    const float degrees = static_cast<float>(state.contrastAngle) * 0.352059f;
    const float tangent = std::tan(degrees * static_cast<float>(std::numbers::pi / 180.0));
    std::int64_t low = 0;
    std::int64_t high = 0;
    if (tangent != 0) {
        // For example, an angle of 128 gives 45.06 degrees, a tangent of about 1.002 and a half of
        // 128: a window 256 wide around brightnessCenter. An angle of 0 gives a tangent of 0 and
        // leaves low and high at 0.
        const std::int64_t half = roundToInt32(128.0 / tangent);
        low = state.brightnessCenter - half;
        high = state.brightnessCenter + half;
    }
    // A colour frame windowed in real values with no file palette returns true without a new
    // window.
    if (!windowedInRealValues(data) || data.redLutSize > 0) {
        state.DCMwinCenter = state.brightnessCenter;
        // Both bounds at 0, or a span of 2147483647 or more, are stored as the widest window.
        const bool unbounded = high - low >= 2147483647 || (low == 0 && high == 0);
        state.DCMwinWidth = unbounded ? 2147483647.0 : static_cast<double>(high - low);
    }
    return true;
}
