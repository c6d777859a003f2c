#pragma once
// The pixel loader: the one place that reads pixel bytes. It loads one slice of the open image
// into the viewer's buffers, takes its statistics, sets an automatic window when asked, and
// draws it.
#include "Screen.h"
#include "ViewerState.h"

#include <cstdint>
#include <span>
#include <vector>

// slice is 1-based (below 1 loads slice 1); a negative width asks for an automatic window.
void LoadPixels(ViewerState& state, Screen& screen, bool resetContrast, std::int32_t slice,
                double width, double center);

// The loaded frame as its buffer holds it, in the renderer's order of precedence: red-green-blue
// triples, 16-bit samples little-endian, or bytes; empty when nothing is loaded.
std::vector<std::uint8_t> loadedFrameBytes(const ViewerState& state);

// YBR_FULL to RGB in place, three bytes per pixel.
void convertYbrToRgb(std::span<std::uint8_t> pixels);
