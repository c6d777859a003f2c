#include "OverlayPainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {

// "MS Sans Serif" where it exists, otherwise the system's sans-serif face.
QFont overlayFont(std::int32_t points) {
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    return font;
}

QColor toolkitColour(std::int32_t colour) { // red in the low byte
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

} // namespace

void paintOverlay(Picture& picture, QSize controlSize, const OverlayText& text) {
    if (picture.pixels.empty()) return;
    QImage image(reinterpret_cast<uchar*>(picture.pixels.data()), picture.width, picture.height,
                 picture.width * 4, QImage::Format_RGB32);
    QPainter painter(&image);
    const QFont font = overlayFont(text.fontPoints);
    painter.setFont(font);
    painter.setPen(toolkitColour(text.colour));
    const QFontMetrics metrics(font, &image);
    int widest = 0;
    for (const std::string& value : text.measuredValues)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(value)));

    const int s = text.fontPoints;
    const bool bottom = text.position == 1 || text.position == 2;
    const bool right = text.position == 2 || text.position == 3;
    const int x = right ? controlSize.width() - widest - 60 : 6;
    int y = bottom ? controlSize.height() - (15 * s + 8) : s + 8;
    for (std::size_t line = 0; line < text.lines.size(); ++line) {
        painter.drawText(QRect(x, y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(text.lines[line]));
        const bool heading = line == 0 || line == 7; // "Patient - " and "Study - "
        y += s + (heading ? 4 : 3);
    }
}
