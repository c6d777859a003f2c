#pragma once
// PALETTE COLOR images (PS3.3 C.7.6.3.1.5, C.7.9.2): small lookup tables copied into the
// display colour table, and segmented tables expanded for 8- and 16-bit index images.
#include "ByteCursor.h"
#include "ViewerState.h"

#include <cstdint>
#include <span>

// Copies the reader's small palette tables into colourTable (once per file) and frees them.
void copyPaletteToColourTable(ViewerState& state);

struct SegmentedPalette {
    std::int64_t redPos, redSize, greenPos, greenSize, bluePos, blueSize;
    ByteOrder order; // of the table words and of native 16-bit indices
};

// How a frame's index image is stored: 1 or 2 bytes an index, RLE-coded (one segment per index
// byte, the high byte first, PS3.5 G.2) or native.
struct IndexImage {
    int bytesPerIndex;
    bool rleCoded;
};

// Fills pixelsRGB from the index image of length bytes at offset; indices the data does not
// reach are 0. Leaves pixelsRGB as it was when a table's data is corrupt.
void decodeSegmentedPalette(std::span<const std::uint8_t> file, std::span<std::uint8_t> pixelsRGB,
                            std::int64_t pixels, const SegmentedPalette& palette,
                            IndexImage indexImage, std::int64_t length, std::int64_t offset);
