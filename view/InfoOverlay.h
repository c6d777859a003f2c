#pragma once
// The patient and study block over di_view's picture area: in the area's corner rather than
// written into the picture, so that a small or zoomed picture neither clips nor hides it.
#include "Screen.h"

#include <QWidget>

#include <optional>

class InfoOverlay : public QWidget {
  public:
    explicit InfoOverlay(QWidget* area);

    // The block to show, or none; repaints only on a change.
    void showText(const std::optional<OverlayText>& text);
    // Where the block stands in the area (empty when none is shown).
    QRect block() const { return block_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<OverlayText> text_;
    QRect block_;
};
