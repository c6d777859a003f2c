#include "InfoOverlay.h"

#include "OverlayPainter.h"

#include <QEvent>
#include <QPainter>

InfoOverlay::InfoOverlay(QWidget* area) : QWidget(area) {
    setObjectName("InfoOverlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(area->rect());
    area->installEventFilter(this);
    raise();
}

void InfoOverlay::showText(const std::optional<OverlayText>& text) {
    if (text == text_) return;
    text_ = text;
    if (!text_) block_ = {};
    update();
}

// Covers the whole area, above the picture, whatever its size.
bool InfoOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        if (event->type() == QEvent::ChildAdded) raise();
    }
    return QWidget::eventFilter(watched, event);
}

void InfoOverlay::paintEvent(QPaintEvent*) {
    if (!text_) return;
    QPainter painter(this);
    block_ = paintOverlayInCorner(painter, size(), *text_);
}
