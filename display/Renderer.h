#pragma once
// Rendering of the loaded slice into the image control's picture: zoom (with bilinear
// smoothing), level-to-colour mapping, and the sizing of the control.
#include "Screen.h"
#include "ViewerState.h"

#include <cstdint>
#include <span>

enum class FrameKind { levels8, colour24 };

// Builds the picture from a frame of 8-bit levels or of red-green-blue triples.
void renderFrame(ViewerState& state, Screen& screen, std::int32_t rows, std::int32_t columns,
                 FrameKind kind, std::span<const std::uint8_t> buffer, bool applyWindow);

// A bilinearly zoomed copy of a frame (15-bit fixed-point weights). An 8-bit frame with a file
// palette comes out as colour.
struct ResampledFrame {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    FrameKind kind = FrameKind::levels8;
    std::vector<std::uint8_t> bytes;
};
ResampledFrame resampleFrame(const ViewerState& state, std::int32_t rows, std::int32_t columns,
                             float scale, FrameKind kind, std::span<const std::uint8_t> buffer);

// Maps pixels16 through the window to display levels and renders them.
void windowGrey16(ViewerState& state, Screen& screen, double centre, double width);
// The contrast control of 8-bit and colour frames sets their window and redraws them; for
// 12/16-bit grey images it only redraws, when asked to.
void applyContrast8(ViewerState& state, Screen& screen, bool redrawRequested);
// Re-renders the loaded slice with the current window, zoom and smoothing.
void redraw(ViewerState& state, Screen& screen);
// Sizes the image control to the picture (stretched by the zoom when smoothing is off), and
// draws the overlay when it is on.
void fitImageControl(ViewerState& state, Screen& screen);
// The patient and study block, set for a picture of the given size.
OverlayText overlayText(const ViewerState& state, AreaSize picture);
// The patient and study block onto the picture, when the overlay is on.
void drawOverlay(const ViewerState& state, Screen& screen);
// The zoom that fits the frame into the picture area, between 10 and largestFitZoom.
void bestFitZoom(ViewerState& state, const Screen& screen);
