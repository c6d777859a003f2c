#pragma once
// A screen that keeps what the renderer hands it, for tests.
#include "Screen.h"

#include <string>

class RecordingScreen : public Screen {
  public:
    void showPicture(Picture shown) override {
        picture = std::move(shown);
        ++picturesShown;
    }
    AreaSize pictureSize() const override { return {picture.width, picture.height}; }
    void setImageControlSize(AreaSize size) override { controlSize = size; }
    AreaSize pictureAreaSize() const override { return area; }
    void repaint() override { ++repaints; }
    void showFrameLabels(std::int32_t number, std::int32_t count) override {
        frameLabels = std::to_string(number) + "/" + std::to_string(count);
    }

    std::uint32_t pixel(int x, int y) const {
        return picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
    }

    Picture picture;
    AreaSize controlSize;
    AreaSize area{700, 500};
    int picturesShown = 0;
    int repaints = 0;
    std::string frameLabels;
};
