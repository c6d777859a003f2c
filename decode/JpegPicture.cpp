/*
 * Decodes a JPEG picture and packs each pixel as a colour, with grey samples copied into all three
 * channels.
 */
#include "JpegPicture.h"

#include "CodecDecode.h"

std::optional<Picture> decodeJpegPicture(std::span<const std::uint8_t> file) {
    CodecImage image;
    if (!decodeJpegImage(file, JpegColour::picture, image)) return std::nullopt;
    Picture picture{image.width, image.height, {}};
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    picture.pixels.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Colour pixel i starts at byte 3i, so pixel 10 reads bytes 30 to 32; otherwise one byte
        // per pixel.
        const std::uint8_t* sample = &image.data[image.components == 3 ? 3 * i : i];
        picture.pixels[i] = image.components == 3 ? packColour(sample[0], sample[1], sample[2])
                                                  : packColour(sample[0], sample[0], sample[0]);
    }
    return picture;
}
