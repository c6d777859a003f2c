#pragma once
// PALETTE COLOR images (PS3.3 C.7.6.3.1.5, C.7.9.2): small lookup tables copied into the
// display colour table, and segmented tables expanded for RLE-coded 16-bit index images.
#include "ViewerState.h"

#include <cstdint>
#include <span>

// Copies the reader's small palette tables into colourTable (once per file) and frees them.
void copyPaletteToColourTable(ViewerState& state);

struct SegmentedPalette {
    std::int64_t redPos, redSize, greenPos, greenSize, bluePos, blueSize;
};

// Fills pixelsRGB from the RLE-coded index image of the fragment at offset; leaves it as it
// was when a segment's data is corrupt.
void decodeSegmentedPalette(std::span<const std::uint8_t> file, std::span<std::uint8_t> pixelsRGB,
                            std::int64_t pixels, const SegmentedPalette& palette,
                            std::int64_t length, std::int64_t offset);
