#pragma once
// The command bar's 16 × 16 button pictures, drawn here rather than loaded.
#include <QIcon>

enum class Glyph {
    openBox,
    triangleLeft,
    triangleRight,
    plus,
    oneToOne,
    minus,
    letterI,
    textLinesInBox,
    rectangleWithArrows,
    barAndLeftTriangle,
    twoLeftTriangles,
    twoBars,
    rightTriangle,
    twoRightTriangles,
    rightTriangleAndBar,
};

QIcon glyphIcon(Glyph glyph);
