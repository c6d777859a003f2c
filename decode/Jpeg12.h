#pragma once
// Lossy JPEG with 12 bits per sample (T.81 extended process 4, DICOM 1.2.840.10008.1.2.4.51),
// through GDCM's 12-bit build of the IJG library: libjpeg-turbo before 3.0 has no 12-bit
// interface beside its 8-bit one.
#include "ViewerState.h"

#include <cstdint>
#include <span>

// Decodes stream into image as 16-bit little-endian samples, grey or three components. A stream
// of other than expectedPixels pixels (when above 0), or too large for the memory budget, is
// refused before it is decoded. False when it does not decode.
bool decodeJpeg12(std::span<const std::uint8_t> stream, CodecImage& image,
                  std::int64_t expectedPixels);
