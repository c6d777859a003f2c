/*
 * Stores what the renderer hands a screen instead of drawing it. Each override keeps its argument
 * in a public field or counts the call, so a test can read the last picture, overlay and control
 * size, and how often each was shown.
 */
#pragma once
// A screen that keeps what the renderer hands it, for tests.
#include "Screen.h"

#include <string>

template <class Interface> class PictureRecorder : public Interface {
  public:
    void showPicture(Picture shown) override {
        picture = std::move(shown);
        ++picturesShown;
    }
    AreaSize pictureSize() const override { return {picture.width, picture.height}; }
    void setImageControlSize(AreaSize size) override { controlSize = size; }
    AreaSize pictureAreaSize() const override { return area; }
    void repaint() override { ++repaints; }
    void drawOverlay(const OverlayText& text) override {
        overlay = text;
        ++overlaysDrawn;
    }

    // Reads the last picture row by row, so x must be below its width and y below its height.
    std::uint32_t pixel(int x, int y) const {
        return picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
    }

    Picture picture;
    AreaSize controlSize;
    AreaSize area{700, 500};
    OverlayText overlay;
    int picturesShown = 0;
    int repaints = 0;
    int overlaysDrawn = 0;
};

using RecordingScreen = PictureRecorder<Screen>;
