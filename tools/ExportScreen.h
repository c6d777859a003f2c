#pragma once
// The tool's screen: it keeps the last picture and the image control's size, so that the
// picture the window would show can be written to a file.
#include "Screen.h"

#include <QImage>

class ExportScreen : public Screen {
  public:
    void showPicture(Picture picture) override;
    AreaSize pictureSize() const override { return {picture_.width, picture_.height}; }
    void setImageControlSize(AreaSize size) override { controlSize_ = size; }
    // The tool has no picture area; the window's first client size stands in for it.
    AreaSize pictureAreaSize() const override { return {770, 547}; }
    void repaint() override {}
    void showFrameLabels(std::int32_t, std::int32_t) override {}

    // How many pictures were shown so far.
    int picturesShown() const { return picturesShown_; }
    // The picture as the image control shows it (null before the first).
    QImage shownImage() const;

  private:
    Picture picture_;
    AreaSize controlSize_;
    int picturesShown_ = 0;
};
