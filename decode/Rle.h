#pragma once
// DICOM RLE (PS3.5 annex G): a 64-byte header of segment offsets, then one PackBits-coded
// segment per byte plane of the frame.
#include <cstdint>
#include <span>

// One segment from offset within the fragment into plane, until the plane is full or the
// segment's bytes end; returns the bytes produced. Bytes a run makes beyond the plane are
// dropped.
std::size_t expandRleSegment(std::span<const std::uint8_t> fragment, std::int64_t offset,
                             std::span<std::uint8_t> plane);

// The frame decoders return true when every plane was filled: a damaged frame leaves part of
// the destination as it was.

// 8-bit frames: one segment (grey) or three (colour, interleaved into byte triples).
bool decodeRle8(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                int segments, std::int64_t length, std::int64_t offset, std::int64_t pixels);
// 16-bit colour frames: six segments, the high then the low bytes of red, green and blue; the
// high bytes become the red-green-blue triples.
bool decodeRleColour16(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                       std::int64_t length, std::int64_t offset, std::int64_t pixels);
// 16-bit frames: segment 1 the high bytes, segment 2 the low bytes of each stored value.
bool decodeRle16(std::span<const std::uint8_t> file, std::span<std::int16_t> destination,
                 std::int64_t count, std::int64_t length, std::int64_t offset);
// 32-bit frames: four segments for each sample of a pixel (grey, or red, green and blue), most
// significant bytes first; destination gets big-endian samples, those of a pixel side by side.
bool decodeRle32(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                 std::int64_t length, std::int64_t offset, std::int64_t pixels,
                 int samplesPerPixel);
// The fragment's bytes that the file holds: at most length bytes from offset.
std::span<const std::uint8_t> fragmentBytes(std::span<const std::uint8_t> file, std::int64_t offset,
                                            std::int64_t length);
// The planes of a fragment decoded in place over the destination's previous values: plane s
// is the segment s + 1; a plane a segment does not fill keeps what it held. True when every
// plane was filled.
bool decodeRlePlanes(std::span<const std::uint8_t> fragment, std::span<std::uint8_t> planes,
                     std::size_t planeSize, int segments);
