#pragma once
// Pictures as Qt images: wrapped without copying, stretched as the image control stretches
// them, and read from BMP files with Qt's own reader.
#include "Screen.h"

#include <QImage>
#include <QSize>

#include <optional>
#include <string>

// A QImage over the picture's pixels; valid while the picture lives and is unchanged.
QImage wrapPicture(const Picture& picture);
// What the image control shows: the picture stretched (nearest pixel) to the control's size.
QImage controlImage(const Picture& picture, QSize controlSize);
std::optional<Picture> readBitmapFile(const std::string& path);
