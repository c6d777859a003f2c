#pragma once
// Writes the patient and study block onto a picture, as the window and the tool show it.
#include "Orientation.h"
#include "Screen.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

class QPainter;

// controlSize is the image control's size, which places the bottom and right corners.
void paintOverlay(Picture& picture, QSize controlSize, const OverlayText& text);
// The block in the corner of an area that text.position names, a margin from its edges, sized
// by its own lines; returns where it stands.
QRect paintOverlayInCorner(QPainter& painter, QSize area, const OverlayText& text);
// Further lines in a corner (0 top left, 1 bottom left, 2 bottom right, 3 top right), alike.
QRect paintLinesInCorner(QPainter& painter, QSize area, const std::vector<QString>& lines,
                         std::int32_t fontPoints, std::int32_t colour, std::int32_t corner);

// Where the edge letters stand, each empty when it has no letter.
struct EdgeLetterPlaces {
    QRect left, right, top, bottom;
};
// The orientation letters at the middle of the picture's four edges, inside it, in the font and
// colour of the information; returns where they stand.
EdgeLetterPlaces paintEdgeLetters(QPainter& painter, QRect picture, const EdgeLetters& letters,
                                  std::int32_t fontPoints, std::int32_t colour);
