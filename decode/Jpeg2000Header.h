#pragma once
// The main header of a JPEG 2000 code stream as far as it decides whether to decode it at all: the
// image area, tiling and components of its SIZ segment (ISO/IEC 15444-1 A.5.1).
#include <cstdint>
#include <optional>
#include <span>

struct SizSegment {
    std::uint32_t width = 0, height = 0, left = 0, top = 0;
    std::uint32_t tileWidth = 0, tileHeight = 0, tileLeft = 0, tileTop = 0;
    std::uint16_t components = 0;
};

// The segment follows the SOC marker; in a JP2 file it starts the contiguous code-stream box,
// found by those two markers.
std::optional<SizSegment> readSizSegment(std::span<const std::uint8_t> stream);

// Whether the stream's image (expectedPixels of them, when above 0) and tile grid may be decoded
// within the memory budget: OpenJPEG sets up every tile while reading the main header, so a
// stream claiming a vast image or tile grid costs seconds and gigabytes before any later check
// could refuse it.
bool sizSegmentAcceptable(std::span<const std::uint8_t> stream, std::int64_t expectedPixels);
