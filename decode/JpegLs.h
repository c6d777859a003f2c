#pragma once
// JPEG-LS (ITU-T T.87, DICOM transfer syntaxes 1.2.840.10008.1.2.4.80 and .81) through CharLS:
// lossless and near-lossless, 2 to 16 bits, one to four components in any interleave mode.
#include "ViewerState.h"

#include <cstdint>
#include <span>

// True when the first frame header after the start of image is JPEG-LS's (SOF55).
bool isJpegLsStream(std::span<const std::uint8_t> stream);

// Decodes stream into image as interleaved samples (bytes up to 8 bits, else 16-bit
// little-endian). A stream of other than expectedPixels pixels (when above 0), or too large for
// the memory budget, is refused before it is decoded. False when it does not decode.
bool decodeJpegLs(std::span<const std::uint8_t> stream, CodecImage& image,
                  std::int64_t expectedPixels);
