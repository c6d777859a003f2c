/*
 * Draws the loaded slice into the Screen's picture. renderFrame can zoom the frame with a
 * fixed-point bilinear resampler, then maps each byte to a packed colour through the window tables
 * and hands the picture over. fitImageControl then sizes the image control, stretching the picture
 * when it was not resampled, and lays the overlay on top. Zoom, window and smoothing are read from
 * ViewerState, and some calls write them back.
 */
#include "Renderer.h"

#include "MemoryBudget.h"
#include "Numbers.h"
#include "WindowLevel.h"

#include <algorithm>

namespace {

// Positions and weights carry 15 fraction bits: a value v stands for v / 32768, and >> 15 keeps
// its integer part.
constexpr std::int64_t one = 32768; // 1.0 in the resampler's 15-bit fixed point

// A pixel's four weights sum to exactly 32768. Each row's share (wy0 or wy1) is split without
// loss, so a blend of bytes stays within 0..255.
struct Weights {
    std::int64_t w00, w01, w10, w11;
};

// Bilinear resampling over any pixel type: sample(index) gives the neighbour's channels,
// emit(output index, weights or none) writes the output pixel. Neighbours are the pixel at
// (x0, y0), the next one in the buffer (no clamping at the row end), and the same two on the
// next row; a pixel whose lower-right neighbour lies past the buffer gets none.
template <class Emit>
void bilinearWalk(std::int64_t rows, std::int64_t columns, std::int64_t newRows,
                  std::int64_t newColumns, Emit emit) {
    // Sets the source step per output pixel so that the last output column lands near the last
    // source column. For example, 4 columns zoomed to 7 give 3 × 32768 / 6 = 16384, half a pixel.
    // Truncating division can leave the last sample a fraction short of the edge.
    const std::int64_t stepX = ((columns - 1) * one) / (newColumns - 1);
    const std::int64_t stepY = ((rows - 1) * one) / (newRows - 1);
    const std::int64_t total = rows * columns;
    std::vector<std::int64_t> x0(static_cast<std::size_t>(newColumns));
    std::vector<std::int64_t> wx(static_cast<std::size_t>(newColumns));
    for (std::int64_t c = 0; c < newColumns; ++c) {
        // x0 and wx depend only on the column, so they are worked out once for all rows.
        x0[c] = (c * stepX) >> 15;
        wx[c] = (c * stepX) & (one - 1);
    }
    std::int64_t out = 0;
    for (std::int64_t r = 0; r < newRows; ++r) {
        const std::int64_t fy = r * stepY;
        const std::int64_t y0 = fy >> 15;
        // The row below is clamped at the last row; the column to the right is not. A pixel at a
        // row's end therefore takes its right neighbour from the start of the next row.
        const std::int64_t y1 = y0 < rows - 1 ? y0 + 1 : y0;
        const std::int64_t wy1 = fy & (one - 1);
        const std::int64_t wy0 = one - wy1;
        const std::int64_t row0 = y0 * columns;
        const std::int64_t row1 = y1 * columns;
        for (std::int64_t c = 0; c < newColumns; ++c, ++out) {
            const std::int64_t upper = row0 + x0[c];
            const std::int64_t lower = row1 + x0[c];
            // Only a pixel whose lower-right neighbour would read past the last source pixel gets
            // no weights, such as the bottom-right corner when x0 reaches the last column. Each
            // emit decides what such a pixel shows.
            if (lower + 1 >= total) {
                emit(out, upper, lower, nullptr);
                continue;
            }
            // w01 is rounded down and w00 takes the rest, so wy0 is shared out without loss; wy1
            // is split the same way between w10 and w11.
            const std::int64_t w01 = (wy0 * wx[c]) >> 15;
            const std::int64_t w11 = (wy1 * wx[c]) >> 15;
            const Weights weights{wy0 - w01, w01, wy1 - w11, w11};
            emit(out, upper, lower, &weights);
        }
    }
}

// The picture's size at the zoom, as the image control stretches it.
AreaSize zoomedSize(AreaSize picture, std::int32_t zoomPercent) {
    // The product is formed in 64 bits so a large picture at a high zoom cannot overflow before
    // the clamp; 512 at 250 % gives 1280.
    return {clampToInt32(std::int64_t{picture.width} * zoomPercent / 100),
            clampToInt32(std::int64_t{picture.height} * zoomPercent / 100)};
}

std::uint8_t blend(std::int64_t p00, std::int64_t p01, std::int64_t p10, std::int64_t p11,
                   const Weights& w) {
    return static_cast<std::uint8_t>((p00 * w.w00 + p01 * w.w01 + p10 * w.w10 + p11 * w.w11) >> 15);
}

} // namespace

ResampledFrame resampleFrame(const ViewerState& state, std::int32_t rows, std::int32_t columns,
                             float scale, FrameKind kind, std::span<const std::uint8_t> buffer) {
    ResampledFrame frame;
    // The output size is the scaled size, rounded: 512 columns at a scale of 1.5 give 768.
    const std::int32_t newColumns = roundToInt32(static_cast<double>(columns) * scale);
    const std::int32_t newRows = roundToInt32(static_cast<double>(rows) * scale);
    const std::int64_t channels = kind == FrameKind::colour24 ? 3 : 1;
    // Steps divide by the new size less one; a frame that small is not resampled. Nor is one
    // whose resampled bytes and picture would not fit the memory budget: the image control
    // stretches the unzoomed picture instead.
    if (newColumns <= 1 || newRows <= 1 || rows < 1 || columns < 1 ||
        std::int64_t{newColumns} * newRows > memoryBudget() / (channels + 4) ||
        static_cast<std::int64_t>(buffer.size()) < std::int64_t{rows} * columns * channels)
        return frame;

    // An 8-bit frame with a palette is resampled in colour. Each neighbour is looked up in the
    // table before blending, so colours are mixed rather than palette indices.
    const bool palette = kind == FrameKind::levels8 && state.colourTableLast >= 1;
    frame.rows = newRows;
    frame.columns = newColumns;
    frame.kind = palette ? FrameKind::colour24 : kind;
    const std::int64_t outChannels = frame.kind == FrameKind::colour24 ? 3 : 1;
    // Filled with zeros, so any pixel the walk does not write stays black.
    frame.bytes.assign(static_cast<std::size_t>(std::int64_t{newRows} * newColumns * outChannels),
                       0);
    std::uint8_t* out = frame.bytes.data();
    const std::uint8_t* in = buffer.data();
    const ColourTable& table = state.colourTable;

    if (palette) {
        const std::array<const std::array<std::uint8_t, 256>*, 3> parts = {&table.red, &table.green,
                                                                           &table.blue};
        bilinearWalk(rows, columns, newRows, newColumns,
                     [&](std::int64_t o, std::int64_t upper, std::int64_t lower, const Weights* w) {
                         for (std::size_t ch = 0; ch < 3; ++ch) {
                             const auto& part = *parts[ch];
                             // A pixel without weights takes the table's first entry instead of
                             // black.
                             out[o * 3 + ch] = w ? blend(part[in[upper]], part[in[upper + 1]],
                                                         part[in[lower]], part[in[lower + 1]], *w)
                                                 : part[0];
                         }
                     });
    } else if (kind == FrameKind::colour24) {
        bilinearWalk(rows, columns, newRows, newColumns,
                     [&](std::int64_t o, std::int64_t upper, std::int64_t lower, const Weights* w) {
                         if (!w) return; // black
                         for (std::int64_t ch = 0; ch < 3; ++ch)
                             out[o * 3 + ch] =
                                 blend(in[upper * 3 + ch], in[upper * 3 + 3 + ch],
                                       in[lower * 3 + ch], in[lower * 3 + 3 + ch], *w);
                     });
    } else {
        bilinearWalk(rows, columns, newRows, newColumns,
                     [&](std::int64_t o, std::int64_t upper, std::int64_t lower, const Weights* w) {
                         // A grey pixel without weights keeps its zero.
                         if (w)
                             out[o] = blend(in[upper], in[upper + 1], in[lower], in[lower + 1], *w);
                     });
    }
    return frame;
}

void renderFrame(ViewerState& state, Screen& screen, std::int32_t rows, std::int32_t columns,
                 FrameKind kind, std::span<const std::uint8_t> buffer, bool applyWindow) {
    state.DCMlineMM = 0.0;
    // Best fit sets the zoom before the scale is read from it.
    if (state.DCMbestFitZoom) bestFitZoom(state, screen);
    const float scale = static_cast<float>(state.DCMzoomPct) / 100.0f;
    ResampledFrame zoomed;
    // Zooming without smoothing draws the frame at its own size, and fitImageControl has the image
    // control stretch it.
    if (scale != 1.0f && state.DCMsmoothOn) {
        zoomed = resampleFrame(state, rows, columns, scale, kind, buffer);
        // rows of 0 means resampleFrame declined, so the original frame is drawn. Otherwise the
        // span now points into zoomed, which lives until this function returns.
        if (zoomed.rows > 0) {
            rows = zoomed.rows;
            columns = zoomed.columns;
            kind = zoomed.kind;
            buffer = zoomed.bytes;
        }
    }
    Picture picture;
    picture.width = std::max(columns, 0);
    picture.height = std::max(rows, 0);
    const std::size_t count =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    // Pixels beyond the buffer's data stay opaque black, since present is bounded by both the
    // pixel count and the buffer's size.
    picture.pixels.assign(count, packColour(0, 0, 0));
    if (kind == FrameKind::colour24) {
        const std::size_t present = std::min(count, buffer.size() / 3);
        // colourLevelTable gives no table at the colour start window, and the bytes are then
        // packed as they are.
        const auto table = colourLevelTable(state);
        for (std::size_t i = 0; i < present; ++i) {
            const std::uint8_t* rgb = &buffer[3 * i];
            picture.pixels[i] =
                table ? packColour((*table)[rgb[0]], (*table)[rgb[1]], (*table)[rgb[2]])
                      : packColour(rgb[0], rgb[1], rgb[2]);
        }
    } else {
        const std::size_t present = std::min(count, buffer.size());
        // One packed colour per level, so each pixel costs one lookup.
        const auto colours = greyLevelColours(state, applyWindow);
        for (std::size_t i = 0; i < present; ++i) picture.pixels[i] = colours[buffer[i]];
    }
    screen.showPicture(std::move(picture));
}

namespace {

void showLevels8(ViewerState& state, Screen& screen) {
    // An 8-bit grey frame is windowed here, through greyLevelColours.
    renderFrame(state, screen, state.displayHeight, state.displayWidth, FrameKind::levels8,
                state.pixels8, true);
    fitImageControl(state, screen);
}

void showColour(ViewerState& state, Screen& screen) {
    renderFrame(state, screen, state.displayHeight, state.displayWidth, FrameKind::colour24,
                state.pixelsRGB, false);
    fitImageControl(state, screen);
}

} // namespace

void windowGrey16(ViewerState& state, Screen& screen, double centre, double width) {
    if (state.pixels16.empty()) return;
    // setGrey16Window also stores the centre and width in the state, so a later redraw repeats
    // this window.
    const auto table = setGrey16Window(state, centre, width);
    const std::size_t count = static_cast<std::size_t>(state.displayWidth) *
                              static_cast<std::size_t>(state.displayHeight);
    std::vector<std::uint8_t> levels(count, 0);
    const std::size_t present = std::min(count, state.pixels16.size());
    for (std::size_t i = 0; i < present; ++i)
        levels[i] = table[static_cast<std::uint16_t>(state.pixels16[i])];
    // The levels already carry the window, so applyWindow is false and greyLevelColours maps them
    // straight through the colour table.
    renderFrame(state, screen, state.displayHeight, state.displayWidth, FrameKind::levels8, levels,
                false);
    fitImageControl(state, screen);
}

void applyContrast8(ViewerState& state, Screen& screen, bool redrawRequested) {
    // false means a grey image whose window is in real values: its window is left alone, and it is
    // drawn again only when asked.
    if (!setContrastWindow8(state)) {
        if (redrawRequested) redraw(state, screen);
        return;
    }
    if (!state.pixels8.empty())
        showLevels8(state, screen);
    else if (!state.pixelsRGB.empty())
        showColour(state, screen);
}

void redraw(ViewerState& state, Screen& screen) {
    // Colour is checked before 16-bit and 8-bit grey, so a loaded colour frame wins over any grey
    // buffer.
    if (!state.pixelsRGB.empty()) {
        showColour(state, screen);
    } else if (!state.pixels16.empty()) {
        windowGrey16(state, screen, state.DCMwinCenter, state.DCMwinWidth);
    } else if (!state.pixels8.empty()) {
        showLevels8(state, screen);
    } else { // a plain picture, or nothing
        // With no frame buffer, the picture already shown is only resized by the zoom.
        screen.setImageControlSize(zoomedSize(screen.pictureSize(), state.DCMzoomPct));
        screen.repaint();
    }
}

void fitImageControl(ViewerState& state, Screen& screen) {
    // A resampled picture already has the zoomed size; one drawn at the frame's own size (no
    // smoothing, or too large to resample) is stretched by the control.
    const AreaSize picture = screen.pictureSize();
    // A resampled picture differs in size from the frame. Without smoothing, or at 100 %, the
    // sizes match, and zoomedSize stretches the picture (by nothing at 100 %).
    const bool resampled =
        picture.width != state.displayWidth || picture.height != state.displayHeight;
    screen.setImageControlSize(resampled ? picture : zoomedSize(picture, state.DCMzoomPct));
    drawOverlay(state, screen);
    screen.repaint();
}

OverlayText overlayText(const ViewerState& state, AreaSize picture) {
    const DICOMdata& d = state.DICOMdata;
    OverlayText text;
    text.lines = {"Patient - ",
                  "   Name: " + d.patientName,
                  "   ID: " + d.patientID,
                  "   Birth Date: " + d.patientDOB,
                  "   Age: " + d.patientAge,
                  "   Weight: " + d.patientWeight,
                  " ",
                  "Study - ",
                  "   ID: " + d.studyID,
                  "   Date: " + d.studyDate,
                  "   Modality: " + d.modality};
    text.measuredValues = {d.patientName,   d.patientID, d.patientDOB, d.patientAge,
                           d.patientWeight, d.studyID,   d.studyDate};
    // A research file's own notes take the place of the patient and study it does not name.
    if (!d.imageNotes.empty()) {
        text.lines = {"Image - "};
        text.measuredValues = {};
        const std::size_t notes =
            std::min({d.imageNotes.size(), text.lines.size() - 1, text.measuredValues.size()});
        for (std::size_t note = 0; note < notes; ++note) {
            const auto& [label, value] = d.imageNotes[note];
            text.lines[note + 1] = "   " + label + ": " + value;
            text.measuredValues[note] = label + ": " + value;
        }
    }
    // Pictures 127 pixels wide or narrower get the smaller font.
    text.fontPoints = picture.width <= 127 ? 8 : 10;
    text.colour = state.DCMoverlayColor;
    text.position = state.overlayPosition;
    return text;
}

void drawOverlay(const ViewerState& state, Screen& screen) {
    if (state.DCMoverlayOn) screen.drawOverlay(overlayText(state, screen.pictureSize()));
}

void bestFitZoom(ViewerState& state, const Screen& screen) {
    // A frame with no size leaves the zoom unchanged, so neither ratio divides by zero.
    if (state.displayWidth == 0 || state.displayHeight == 0) return;
    const AreaSize area = screen.pictureAreaSize();
    const float fx = static_cast<float>(area.width) / static_cast<float>(state.displayWidth);
    const float fy = static_cast<float>(area.height) / static_cast<float>(state.displayHeight);
    // For example, an 800 × 600 area and a 512 × 512 frame give ratios of 1.5625 and 1.171875; the
    // smaller one gives 117 %.
    const std::int32_t zoom = truncateToInt32(std::min(fx, fy) * 100.0f);
    // Below 11 % the zoom is 10; above that it stops at largestFitZoom.
    state.DCMzoomPct = zoom < 11 ? 10 : std::min(zoom, state.largestFitZoom);
}
