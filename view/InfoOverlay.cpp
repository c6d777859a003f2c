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

void InfoOverlay::showText(const std::optional<OverlayText>& text,
                           const std::vector<QString>& sliceLines) {
    if (text == text_ && sliceLines == sliceLines_) return;
    text_ = text;
    sliceLines_ = text ? sliceLines : std::vector<QString>();
    if (!text_) block_ = sliceBlock_ = {};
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
    const std::int32_t opposite = (text_->position + 2) % 4;
    sliceBlock_ = sliceLines_.empty()
                      ? QRect()
                      : paintLinesInCorner(painter, size(), sliceLines_, text_->fontPoints,
                                           text_->colour, opposite);
}
