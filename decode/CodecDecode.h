#pragma once
// Lossy JPEG through libjpeg and JPEG 2000 through OpenJPEG, from the file in memory. The code
// stream is recognised by its content: JPEG (FF D8), a J2K code stream (FF 4F FF 51) or a JP2
// file (its signature box).
#include "ViewerState.h"

#include <cstdint>
#include <span>

// Decodes the code stream at offset into codecImage and copies at most byteCount decoded bytes
// into destination: grey as it comes (16-bit little-endian), colour as red-green-blue triples.
// A stream whose own size is not pixelCount pixels is refused before it is decoded. False when
// nothing was decoded.
bool decodeWithCodec(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                     std::int64_t byteCount, CodecImage& codecImage, std::int64_t offset,
                     std::int64_t pixelCount);

// How the samples of a three-component JPEG are taken. YCbCr becomes RGB exactly once: in
// libjpeg, or in the caller that keeps the samples as stored.
enum class JpegColour {
    picture,      // a plain picture: libjpeg reads the colour space off markers and component ids
    dicomRgb,     // the DICOM header says RGB: YCbCr only where the stream itself says so
    dicomYbr,     // the DICOM header says YBR: converted to RGB
    dicomYbrKept, // the DICOM header says YBR: the YCbCr samples as stored
};

// A colour JPEG at offset into pixelsRGB when its size is pixelCount.
void decodeJpegToRGB(std::span<const std::uint8_t> file, std::span<std::uint8_t> pixelsRGB,
                     std::int64_t pixelCount, std::int64_t offset, JpegColour colour);

// Any JPEG libjpeg reads (baseline, extended, progressive) into image: grey, or three
// components as colour decides. A stream of other than expectedPixels pixels (when above 0), or
// too large for the memory budget, is refused before it is decoded. False when it does not
// decode.
bool decodeJpegImage(std::span<const std::uint8_t> stream, JpegColour colour, CodecImage& image,
                     std::int64_t expectedPixels = 0);
