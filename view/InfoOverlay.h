#pragma once
// The patient and study block over di_view's picture area: in the area's corner rather than
// written into the picture, so that a small or zoomed picture neither clips nor hides it; the
// slice's own lines (its number, place and instance) in the opposite corner; the orientation
// letters at the middle of the visible picture's edges.
#include "OverlayPainter.h"
#include "PictureLayer.h"
#include "Screen.h"

#include <optional>
#include <vector>

class InfoOverlay : public PictureLayer {
  public:
    // The picture is the area's child whose visible part the edge letters follow.
    InfoOverlay(QWidget* area, QWidget* picture);

    // The block to show, or none, the slice's lines and the edge letters (shown with the block
    // only); repaints only on a change.
    void showText(const std::optional<OverlayText>& text, const std::vector<QString>& sliceLines,
                  const std::optional<EdgeLetters>& letters = std::nullopt);
    // Where the blocks stand in the area (empty when none is shown).
    QRect block() const { return block_; }
    QRect sliceBlock() const { return sliceBlock_; }
    const std::vector<QString>& sliceLines() const { return sliceLines_; }
    const std::optional<EdgeLetters>& edgeLetters() const { return letters_; }
    // Where the letters stand in the area (empty when none is shown).
    const EdgeLetterPlaces& edgeLetterPlaces() const { return letterPlaces_; }

  protected:
    bool pictureEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<OverlayText> text_;
    std::optional<EdgeLetters> letters_;
    EdgeLetterPlaces letterPlaces_;
    std::vector<QString> sliceLines_;
    QRect block_;
    QRect sliceBlock_;
};
