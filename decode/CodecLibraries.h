#pragma once
// The outside libraries' decoders (libjpeg-turbo, the IJG 12-bit build, CharLS, OpenJPEG,
// OpenJPH) behind one call. Only the decoder process calls it: a damaged stream may make these
// libraries write past their buffers or abort, which must not take the viewer with them.
#include "CodecDecode.h"

#include <cstdint>
#include <span>

// Any JPEG (8 or 12 bits, or JPEG-LS), or else JPEG 2000 (classic or HTJ2K), recognised by its
// content, into image. False when it does not decode.
bool decodeCodeStreamInProcess(std::span<const std::uint8_t> stream,
                               const CodeStreamRequest& request, CodecImage& image);
