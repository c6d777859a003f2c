#pragma once
// The tool's window: it keeps the last picture and the image control's size, so that the
// picture the viewer would show can be written to a file. It has no read-outs or sliders.
#include "ControlPicture.h"
#include "QtPartLoader.h"
#include "Viewer.h"

#include <string>

class ExportScreen : public ViewerWindow {
  public:
    explicit ExportScreen(QtPartLoader& qt) : qt_(qt) {}

    void showPicture(Picture picture) override;
    AreaSize pictureSize() const override { return {picture_.width, picture_.height}; }
    void setImageControlSize(AreaSize size) override { controlSize_ = size; }
    // The tool has no picture area; the window's first client size stands in for it.
    AreaSize pictureAreaSize() const override { return {770, 505}; }
    void repaint() override {}
    void drawOverlay(const OverlayText& text) override;
    void showFrameNumber(std::int32_t) override {}
    void showFrameCount(std::int32_t) override {}
    void showZoom(std::int32_t) override {}
    void setSliders(const SliderSettings&) override {}
    void setBusy(bool) override {}

    // How many pictures were shown so far.
    int picturesShown() const { return picturesShown_; }
    // False once an overlay could not be drawn.
    bool overlaysDrawn() const { return overlaysDrawn_; }
    // The image control's size: the size of the picture written.
    AreaSize controlSize() const { return controlSize_; }
    // The picture as the image control shows it (empty before the first).
    ControlPicture shownPicture() const { return ControlPicture(picture_, controlSize_); }
    // Writes the shown picture as a PNG; false when there is none or the file cannot be written.
    bool writeShownPicture(const std::string& path) const;

  private:
    QtPartLoader& qt_;
    Picture picture_;
    AreaSize controlSize_;
    int picturesShown_ = 0;
    bool overlaysDrawn_ = true;
};
