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

// Line tops step by the font size and 3 pixels, 4 after the two headings ("Patient - " and
// "Study - ").
int lineStep(const OverlayText& text, std::size_t line) {
    return text.fontPoints + (line == 0 || line == 7 ? 4 : 3);
}

void drawLines(QPainter& painter, int x, int y, const OverlayText& text) {
    for (std::size_t line = 0; line < text.lines.size(); ++line) {
        painter.drawText(QRect(x, y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(text.lines[line]));
        y += lineStep(text, line);
    }
}

QFontMetrics setFontAndColour(QPainter& painter, const OverlayText& text) {
    painter.setFont(overlayFont(text.fontPoints));
    painter.setPen(toolkitColour(text.colour));
    return painter.fontMetrics();
}

} // namespace

void paintOverlay(Picture& picture, QSize controlSize, const OverlayText& text) {
    if (picture.pixels.empty()) return;
    QImage image(reinterpret_cast<uchar*>(picture.pixels.data()), picture.width, picture.height,
                 picture.width * 4, QImage::Format_RGB32);
    QPainter painter(&image);
    const QFontMetrics metrics = setFontAndColour(painter, text);
    int widest = 0;
    for (const std::string& value : text.measuredValues)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(value)));
    const int s = text.fontPoints;
    const bool bottom = text.position == 1 || text.position == 2;
    const bool right = text.position == 2 || text.position == 3;
    const int x = right ? controlSize.width() - widest - 60 : 6;
    const int y = bottom ? controlSize.height() - (15 * s + 8) : s + 8;
    drawLines(painter, x, y, text);
}

QRect paintOverlayInCorner(QPainter& painter, QSize area, const OverlayText& text) {
    constexpr int margin = 8;
    const QFontMetrics metrics = setFontAndColour(painter, text);
    int width = 0, height = metrics.height();
    for (std::size_t line = 0; line < text.lines.size(); ++line) {
        width =
            std::max(width, metrics.horizontalAdvance(QString::fromStdString(text.lines[line])));
        if (line + 1 < text.lines.size()) height += lineStep(text, line);
    }
    const bool bottom = text.position == 1 || text.position == 2;
    const bool right = text.position == 2 || text.position == 3;
    const QRect block(right ? area.width() - margin - width : margin,
                      bottom ? area.height() - margin - height : margin, width, height);
    // A dark shadow keeps light text readable over bright parts of the picture.
    if (text.colour != 0) {
        const QPen pen = painter.pen();
        painter.setPen(QColor(0, 0, 0, 160));
        drawLines(painter, block.x() + 1, block.y() + 1, text);
        painter.setPen(pen);
    }
    drawLines(painter, block.x(), block.y(), text);
    return block;
}
