/*
 * Keeps the last picture the viewer shows and paints overlay text into it through the Qt part, so
 * writeShownPicture can save it at the image control's size as grey or RGB.
 */
#include "ExportScreen.h"

#include "PngWriter.h"

void ExportScreen::showPicture(Picture picture) {
    picture_ = std::move(picture);
    ++picturesShown_;
}

void ExportScreen::drawOverlay(const OverlayText& text) {
    const ExportQtPart* qt = qt_.part();
    if (qt)
        qt->paintOverlay(picture_, controlSize_, text);
    else
        overlaysDrawn_ = false;
}

bool ExportScreen::writeShownPicture(const std::string& path) const {
    const ControlPicture shown = shownPicture();
    // Before the first picture there is nothing to write, so no file is created.
    if (shown.empty()) return false;
    return writePng(path, shown.width(), shown.height(),
                    shown.grey() ? PngColour::grey : PngColour::rgb,
                    [&shown](std::int32_t y, std::uint32_t* pixels) { shown.row(y, pixels); });
}
