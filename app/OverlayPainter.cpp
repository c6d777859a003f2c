/*
 * Writes overlay text in two ways. paintOverlay draws straight into a Picture's own pixel buffer,
 * placed by the image control's size. paintOverlayInCorner, paintLinesInCorner and
 * paintEdgeLetters draw with the caller's painter and return where the text landed. Both paths
 * share the font, the conversion from the toolkit's integer colour, and the line steps from
 * lineStep.
 */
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

// Bits 0–7 are red, 8–15 green and 16–23 blue, and any higher bits are dropped; for example,
// 0x00FF00 gives (0, 255, 0).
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
        // The rectangle is about a million pixels square, so each line is drawn whole from its
        // top-left corner and is neither wrapped nor clipped.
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
    // A picture without pixels has no buffer to paint into, so the function returns before
    // wrapping one.
    if (picture.pixels.empty()) return;
    // The QImage borrows the picture's buffer without copying, so the painting lands in the
    // Picture itself. Each pixel is four bytes, hence the stride of width × 4.
    QImage image(reinterpret_cast<uchar*>(picture.pixels.data()), picture.width, picture.height,
                 picture.width * 4, QImage::Format_RGB32);
    QPainter painter(&image);
    const QFontMetrics metrics = setFontAndColour(painter, text);
    int widest = 0;
    // Only measuredValues are measured. The widest of them plus 60 pixels sets how far a
    // right-hand block starts from the right edge.
    for (const std::string& value : text.measuredValues)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(value)));
    const int s = text.fontPoints;
    const bool bottom = text.position == 1 || text.position == 2;
    const bool right = text.position == 2 || text.position == 3;
    const int x = right ? controlSize.width() - widest - 60 : 6;
    // A bottom block starts 15 × s + 8 above the bottom edge. With s = 10 that is 158 pixels up,
    // while a top block starts 18 pixels down.
    const int y = bottom ? controlSize.height() - (15 * s + 8) : s + 8;
    drawLines(painter, x, y, text);
}

namespace {

// Lines drawn from the top of the block down, each step below the one before.
// Over an outline of the opposite brightness: readable on any grey, inverted grey's white too.
void drawShadowed(QPainter& painter, QRect place, const QString& text, std::int32_t colour) {
    const QColor fill = toolkitColour(colour);
    // Light text (lightness above 127) gets a translucent black outline and dark text a
    // translucent white one.
    painter.setPen(fill.lightness() > 127 ? QColor(0, 0, 0, 190) : QColor(255, 255, 255, 190));
    // Four copies offset one pixel diagonally build the outline, and the fill is drawn over them
    // afterwards.
    for (const QPoint step : {QPoint(1, 1), QPoint(-1, 1), QPoint(1, -1), QPoint(-1, -1)})
        painter.drawText(place.translated(step), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         text);
    painter.setPen(fill);
    painter.drawText(place, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

void drawBlock(QPainter& painter, QPoint at, const std::vector<QString>& lines,
               const std::vector<int>& steps) {
    int y = at.y();
    for (std::size_t line = 0; line < lines.size(); ++line) {
        painter.drawText(QRect(at.x(), y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop,
                         lines[line]);
        y += steps[line];
    }
}

// The block in the corner (0 top left, 1 bottom left, 2 bottom right, 3 top right), a margin
// from the area's edges and sized by its own lines, light colours over a dark shadow.
QRect paintBlockInCorner(QPainter& painter, QSize area, const std::vector<QString>& lines,
                         const std::vector<int>& steps, std::int32_t fontPoints,
                         std::int32_t colour, std::int32_t corner) {
    constexpr int margin = 8;
    painter.setFont(overlayFont(fontPoints));
    const QFontMetrics metrics = painter.fontMetrics();
    // Height starts at one line's height and adds the step of every line but the last. For
    // example, three lines of height 15 with steps of 15 give 45.
    int width = 0, height = metrics.height();
    for (std::size_t line = 0; line < lines.size(); ++line) {
        width = std::max(width, metrics.horizontalAdvance(lines[line]));
        // drawBlock reads steps for every line, so steps needs at least as many entries as lines.
        if (line + 1 < lines.size()) height += steps[line];
    }
    const bool bottom = corner == 1 || corner == 2;
    const bool right = corner == 2 || corner == 3;
    const QRect block(right ? area.width() - margin - width : margin,
                      bottom ? area.height() - margin - height : margin, width, height);
    // Colour 0 is drawn with no shadow. Any other colour first gets a translucent black copy one
    // pixel down and to the right.
    if (colour != 0) {
        painter.setPen(QColor(0, 0, 0, 160));
        drawBlock(painter, block.topLeft() + QPoint(1, 1), lines, steps);
    }
    painter.setPen(toolkitColour(colour));
    drawBlock(painter, block.topLeft(), lines, steps);
    return block;
}

} // namespace

QRect paintOverlayInCorner(QPainter& painter, QSize area, const OverlayText& text) {
    std::vector<QString> lines;
    std::vector<int> steps;
    for (std::size_t line = 0; line < text.lines.size(); ++line) {
        lines.push_back(QString::fromStdString(text.lines[line]));
        steps.push_back(lineStep(text, line));
    }
    return paintBlockInCorner(painter, area, lines, steps, text.fontPoints, text.colour,
                              text.position);
}

QRect paintLinesInCorner(QPainter& painter, QSize area, const std::vector<QString>& lines,
                         std::int32_t fontPoints, std::int32_t colour, std::int32_t corner) {
    // Every line steps by fontPoints + 3, without the extra pixel that lineStep adds after the
    // headings.
    return paintBlockInCorner(painter, area, lines, std::vector<int>(lines.size(), fontPoints + 3),
                              fontPoints, colour, corner);
}

EdgeLetterPlaces paintEdgeLetters(QPainter& painter, QRect picture, const EdgeLetters& letters,
                                  std::int32_t fontPoints, std::int32_t colour) {
    constexpr int margin = 4;
    QFont font = overlayFont(fontPoints);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    // An empty letter draws nothing and yields an empty QRect, which is how EdgeLetterPlaces marks
    // it. Otherwise at receives the measured size and returns the top-left corner.
    const auto place = [&](const std::string& text, auto at) {
        if (text.empty()) return QRect();
        const QString shown = QString::fromStdString(text);
        const QSize size(metrics.horizontalAdvance(shown), metrics.height());
        const QRect where(at(size), size);
        drawShadowed(painter, where, shown, colour);
        return where;
    };
    const QPoint centre = picture.center();
    return {
        place(
            letters.left,
            [&](QSize s) { return QPoint(picture.left() + margin, centre.y() - s.height() / 2); }),
        place(letters.right,
              [&](QSize s) {
                  // QRect::right() is left + width − 1, so the 1 restores the true edge before the
                  // margin and the text width are taken off; the bottom edge is handled the same
                  // way.
                  return QPoint(picture.right() + 1 - margin - s.width(),
                                centre.y() - s.height() / 2);
              }),
        place(letters.top,
              [&](QSize s) { return QPoint(centre.x() - s.width() / 2, picture.top() + margin); }),
        place(letters.bottom, [&](QSize s) {
            return QPoint(centre.x() - s.width() / 2, picture.bottom() + 1 - margin - s.height());
        })};
}
