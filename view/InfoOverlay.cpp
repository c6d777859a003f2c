/*
 * Paints the patient and study block, the slice's own lines in the opposite corner and the
 * orientation letters over the picture area. showText stores what to show and asks for a repaint
 * only when something differs; paintEvent draws it and records where each piece landed, so the
 * getters report the places of the last paint. Letters and slice lines are kept only while a block
 * is shown, and a picture move or resize repaints so the letters follow.
 */
#include "InfoOverlay.h"

#include "OverlayPainter.h"

#include <QEvent>
#include <QPainter>

InfoOverlay::InfoOverlay(QWidget* area, QWidget* picture) : PictureLayer(area, picture) {
    setObjectName("InfoOverlay");
}

void InfoOverlay::showText(const std::optional<OverlayText>& text,
                           const std::vector<QString>& sliceLines,
                           const std::optional<EdgeLetters>& letters) {
    // Letters are dropped when there is no block, so comparing with letters_ below treats letters
    // without a block as no change.
    const std::optional<EdgeLetters> shownLetters = text ? letters : std::nullopt;
    if (text == text_ && sliceLines == sliceLines_ && shownLetters == letters_) return;
    text_ = text;
    sliceLines_ = text ? sliceLines : std::vector<QString>();
    letters_ = shownLetters;
    // With no block nothing is painted, so the places from the last paint are cleared here rather
    // than left to report a stale position.
    if (!text_) block_ = sliceBlock_ = {};
    if (!letters_) letterPlaces_ = {};
    update();
}

// The letters move with the picture (zoom, scrolling, a new size).
bool InfoOverlay::pictureEvent(QEvent* event) {
    // Only the letters depend on the picture's place; the corner blocks sit in the area's corners
    // and need no repaint for this.
    if (letters_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) update();
    // The event is never taken, so it goes on to whatever else handles the picture.
    return false;
}

void InfoOverlay::paintEvent(QPaintEvent*) {
    if (!text_) return;
    QPainter painter(this);
    block_ = paintOverlayInCorner(painter, size(), *text_);
    // The corner index plus two, wrapped at four: position 0 gives 2, 1 gives 3, 3 gives 1.
    const std::int32_t opposite = (text_->position + 2) % 4;
    sliceBlock_ = sliceLines_.empty()
                      ? QRect()
                      : paintLinesInCorner(painter, size(), sliceLines_, text_->fontPoints,
                                           text_->colour, opposite);
    // The part of the picture in view: the letters stay on screen when it is zoomed past the
    // area.
    const QRect visible = pictureInArea() & rect();
    // An empty visible part (the picture scrolled wholly out of the area) draws no letters and
    // leaves their places empty.
    letterPlaces_ =
        letters_ && !visible.isEmpty()
            ? paintEdgeLetters(painter, visible, *letters_, text_->fontPoints, text_->colour)
            : EdgeLetterPlaces();
}
