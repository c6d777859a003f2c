/*
 * Keeps a click-through overlay sized to its area and on top of it, and passes the picture's
 * events to pictureEvent through one event filter.
 */
#include "PictureLayer.h"

#include <QEvent>

PictureLayer::PictureLayer(QWidget* area, QWidget* picture) : QWidget(area), picture_(picture) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(area->rect());
    area->installEventFilter(this);
    picture->installEventFilter(this);
    raise();
}

QRect PictureLayer::pictureInArea() const {
    return {picture_->mapTo(parentWidget(), QPoint(0, 0)), picture_->size()};
}

bool PictureLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // A child added later would stack above the layer, so the layer rises again.
        if (event->type() == QEvent::ChildAdded) raise();
    } else if (watched == picture_ && pictureEvent(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
