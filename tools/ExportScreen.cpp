#include "ExportScreen.h"

#include "OverlayPainter.h"
#include "PictureImage.h"

void ExportScreen::showPicture(Picture picture) {
    picture_ = std::move(picture);
    ++picturesShown_;
}

void ExportScreen::drawOverlay(const OverlayText& text) {
    paintOverlay(picture_, QSize(controlSize_.width, controlSize_.height), text);
}

QImage ExportScreen::shownImage() const {
    return controlImage(picture_, QSize(controlSize_.width, controlSize_.height)).copy();
}
