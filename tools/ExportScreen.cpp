#include "ExportScreen.h"

#include "PictureImage.h"

void ExportScreen::showPicture(Picture picture) {
    picture_ = std::move(picture);
    ++picturesShown_;
}

QImage ExportScreen::shownImage() const {
    return controlImage(picture_, QSize(controlSize_.width, controlSize_.height)).copy();
}
