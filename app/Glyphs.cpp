/*
 * Paints each button picture into a transparent 16 × 16 pixmap and wraps it as an icon. glyphIcon
 * sets a light grey, 1.5-pixel, antialiased pen and hands the painter to draw, which picks the
 * shapes for the glyph. Filled shapes take their colour from that pen, so changing the pen
 * recolours every glyph. Coordinates are pixmap pixels from 0 to 16.
 */
#include "Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

// The base is vertical from y 3 to y 13 and the tip sits at y 8, width pixels away on the pointing
// side; for example, triangle(true, 4, 8) puts the base at x 4 and the tip at x 12.
QPolygonF triangle(bool pointsRight, qreal left, qreal width) {
    const qreal tip = pointsRight ? left + width : left;
    const qreal base = pointsRight ? left : left + width;
    return QPolygonF({QPointF(base, 3), QPointF(tip, 8), QPointF(base, 13)});
}

// save and restore keep the fill brush from reaching shapes drawn later with the same painter, so
// later rectangles stay outlines.
void fillPolygon(QPainter& p, const QPolygonF& polygon) {
    p.save();
    p.setBrush(p.pen().color());
    p.drawPolygon(polygon);
    p.restore();
}

// The switch has no default, so an enumerator without a case draws nothing and leaves its icon
// fully transparent.
void draw(QPainter& p, Glyph glyph) {
    switch (glyph) {
    case Glyph::openBox:
        p.drawRect(QRectF(2, 6, 12, 8));
        p.drawPolyline(QPolygonF({QPointF(2, 6), QPointF(5, 2), QPointF(12, 2), QPointF(14, 6)}));
        break;
    case Glyph::triangleLeft:
        fillPolygon(p, triangle(false, 4, 8));
        break;
    case Glyph::triangleRight:
        fillPolygon(p, triangle(true, 4, 8));
        break;
    case Glyph::plus:
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case Glyph::oneToOne:
        p.drawLine(QPointF(4, 4), QPointF(4, 12));
        p.drawLine(QPointF(12, 4), QPointF(12, 12));
        p.drawPoint(QPointF(8, 6));
        p.drawPoint(QPointF(8, 10));
        break;
    case Glyph::minus:
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case Glyph::letterI:
        p.drawPoint(QPointF(8, 3));
        p.drawLine(QPointF(8, 6), QPointF(8, 13));
        p.drawLine(QPointF(6, 13), QPointF(10, 13));
        break;
    case Glyph::textLinesInBox:
        p.drawRect(QRectF(2, 2, 12, 12));
        for (qreal y : {5.0, 8.0, 11.0}) p.drawLine(QPointF(4, y), QPointF(10, y));
        break;
    case Glyph::rectangleWithArrows:
        p.drawRect(QRectF(4, 5, 8, 6));
        p.drawLine(QPointF(1, 8), QPointF(4, 8));
        p.drawLine(QPointF(12, 8), QPointF(15, 8));
        p.drawPolyline(QPolygonF({QPointF(2, 6), QPointF(1, 8), QPointF(2, 10)}));
        p.drawPolyline(QPolygonF({QPointF(14, 6), QPointF(15, 8), QPointF(14, 10)}));
        break;
    case Glyph::barAndLeftTriangle:
        p.drawLine(QPointF(4, 3), QPointF(4, 13));
        fillPolygon(p, triangle(false, 5, 7));
        break;
    case Glyph::twoLeftTriangles:
        fillPolygon(p, triangle(false, 2, 6));
        fillPolygon(p, triangle(false, 8, 6));
        break;
    case Glyph::twoBars:
        // fillRect takes the colour directly, so the bars come out solid without setting a brush
        // and without a pen outline.
        p.fillRect(QRectF(4, 3, 3, 10), p.pen().color());
        p.fillRect(QRectF(10, 3, 3, 10), p.pen().color());
        break;
    case Glyph::rightTriangle:
        fillPolygon(p, triangle(true, 5, 7));
        break;
    case Glyph::twoRightTriangles:
        fillPolygon(p, triangle(true, 2, 6));
        fillPolygon(p, triangle(true, 8, 6));
        break;
    case Glyph::rightTriangleAndBar:
        fillPolygon(p, triangle(true, 4, 7));
        p.drawLine(QPointF(12, 3), QPointF(12, 13));
        break;
    }
}

} // namespace

QIcon glyphIcon(Glyph glyph) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(220, 220, 220), 1.5));
    draw(painter, glyph);
    return QIcon(pixmap);
}
