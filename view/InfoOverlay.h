#pragma once
// The patient and study block over di_view's picture area: in the area's corner rather than
// written into the picture, so that a small or zoomed picture neither clips nor hides it; the
// slice's own lines (its number, place and instance) in the opposite corner.
#include "Screen.h"

#include <QWidget>

#include <optional>
#include <vector>

class InfoOverlay : public QWidget {
  public:
    explicit InfoOverlay(QWidget* area);

    // The block to show, or none, and the slice's lines; repaints only on a change.
    void showText(const std::optional<OverlayText>& text, const std::vector<QString>& sliceLines);
    // Where the blocks stand in the area (empty when none is shown).
    QRect block() const { return block_; }
    QRect sliceBlock() const { return sliceBlock_; }
    const std::vector<QString>& sliceLines() const { return sliceLines_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<OverlayText> text_;
    std::vector<QString> sliceLines_;
    QRect block_;
    QRect sliceBlock_;
};
