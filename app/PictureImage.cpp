/*
 * Moves pictures between the program's Picture, a packed buffer of 32-bit pixels, and QImage,
 * either by wrapping the buffer in place or by copying from a loaded BMP file.
 */
#include "PictureImage.h"

#include <cstring>

QImage wrapPicture(const Picture& picture) {
    if (picture.pixels.empty()) return {};
    return QImage(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width,
                  picture.height, picture.width * 4, QImage::Format_RGB32);
}

QImage controlImage(const Picture& picture, QSize controlSize) {
    const QImage image = wrapPicture(picture);
    // When the sizes match, the unscaled wrapper is returned and still points into the picture's
    // pixels. An empty control size gives a null image.
    if (image.isNull() || controlSize == image.size()) return image;
    if (controlSize.isEmpty()) return {};
    return image.scaled(controlSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

std::optional<Picture> readBitmapFile(const std::string& path) {
    QImage image;
    if (!image.load(QString::fromStdString(path), "BMP")) return std::nullopt;
    // Converting first gives four bytes per pixel in the layout Picture holds, whatever the file's
    // depth.
    image = image.convertToFormat(QImage::Format_RGB32);
    Picture picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    // Rows are copied one at a time through constScanLine, so Picture's rows stay packed at
    // exactly width × 4 bytes.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * picture.width],
                    image.constScanLine(y), static_cast<std::size_t>(picture.width) * 4);
    return picture;
}
