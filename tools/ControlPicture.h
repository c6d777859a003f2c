#pragma once
// The picture as the window's image control shows it: stretched to the control's size by
// nearest pixel, without smoothing. The stretch follows the toolkit's fast transformation pixel
// for pixel, so that the tool writes exactly the picture the window shows.
#include "Screen.h"

#include <cstdint>
#include <vector>

// For each of target positions, the source position it shows when source positions are
// stretched to target by nearest pixel. Both must be at least 1.
std::vector<std::int32_t> nearestPixelMap(std::int32_t source, std::int32_t target);

// A view of a picture stretched to the image control; the picture must outlive it.
class ControlPicture {
  public:
    ControlPicture(const Picture& picture, AreaSize controlSize);

    // 0 x 0 when nothing is shown: no picture, or a control of no size.
    std::int32_t width() const { return static_cast<std::int32_t>(columns_.size()); }
    std::int32_t height() const { return static_cast<std::int32_t>(rows_.size()); }
    bool empty() const { return columns_.empty() || rows_.empty(); }
    // Fills row y (width() pixels, 0xFFRRGGBB).
    void row(std::int32_t y, std::uint32_t* pixels) const;
    // Whether every pixel shown has equal red, green and blue.
    bool grey() const;

  private:
    const Picture& picture_;
    std::vector<std::int32_t> columns_; // source column of each shown column
    std::vector<std::int32_t> rows_;    // source row of each shown row
};
