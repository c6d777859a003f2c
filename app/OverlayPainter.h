#pragma once
// Writes the patient and study block onto a picture, as the window and the tool show it.
#include "Screen.h"

#include <QSize>

// controlSize is the image control's size, which places the bottom and right corners.
void paintOverlay(Picture& picture, QSize controlSize, const OverlayText& text);
