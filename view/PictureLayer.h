#pragma once
// A transparent layer over a picture area: it covers the whole area whatever its size, stays
// above the area's other children and lets the mouse through to them. A subclass paints on it
// and sees the events of the picture (the area's child showing the slice) before the picture
// does.
#include <QWidget>

class PictureLayer : public QWidget {
  public:
    PictureLayer(QWidget* area, QWidget* picture);

  protected:
    QWidget* picture() const { return picture_; }
    // Where the picture stands in the area.
    QRect pictureInArea() const;
    // An event of the picture; true takes it from the picture.
    virtual bool pictureEvent(QEvent* event) = 0;
    bool eventFilter(QObject* watched, QEvent* event) final;

  private:
    QWidget* picture_;
};
