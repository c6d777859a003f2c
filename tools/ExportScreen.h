#pragma once
// The tool's window: it keeps the last picture and the image control's size, so that the
// picture the viewer would show can be written to a file. It has no read-outs or sliders.
#include "Viewer.h"

#include <QImage>

class ExportScreen : public ViewerWindow {
  public:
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
    // The picture as the image control shows it (null before the first).
    QImage shownImage() const;

  private:
    Picture picture_;
    AreaSize controlSize_;
    int picturesShown_ = 0;
};
