/*
 * Decodes DICOM RLE frames. fragmentBytes cuts a frame's fragment from the file, expandRleSegment
 * unpacks one PackBits segment, and each frame decoder chooses which segments fill which bytes of
 * its destination. Decoding overwrites the destination in place, so bytes that a short segment
 * misses keep their old values, and the decoder returns false.
 */
#include "Rle.h"

#include "ByteCursor.h"

#include <algorithm>
#include <optional>
#include <vector>

std::span<const std::uint8_t> fragmentBytes(std::span<const std::uint8_t> file, std::int64_t offset,
                                            std::int64_t length) {
    const auto size = static_cast<std::int64_t>(file.size());
    // An offset outside the file or a non-positive length gives an empty fragment, which has no
    // segment offsets to read. A fragment reaching past the file is cut at its end: size 100,
    // offset 90, length 20 gives 10 bytes.
    if (offset < 0 || offset >= size || length <= 0) return {};
    return file.subspan(static_cast<std::size_t>(offset),
                        static_cast<std::size_t>(std::min(length, size - offset)));
}

std::size_t expandRleSegment(std::span<const std::uint8_t> fragment, std::int64_t offset,
                             std::span<std::uint8_t> plane) {
    const auto end = static_cast<std::int64_t>(fragment.size());
    std::size_t produced = 0;
    std::int64_t at = offset;
    while (at >= 0 && at < end && produced < plane.size()) {
        const auto header = static_cast<std::int8_t>(fragment[static_cast<std::size_t>(at++)]);
        if (header >= 0) { // copy the next header + 1 bytes
            // A literal run cut short by the fragment's end copies what is there; at then jumps
            // the full header + 1 past end, which ends the loop.
            const std::int64_t count = std::min<std::int64_t>(header + 1, end - at);
            for (std::int64_t i = 0; i < count && produced < plane.size(); ++i)
                plane[produced++] = fragment[static_cast<std::size_t>(at + i)];
            at += header + 1;
        } else if (header != -128) { // repeat the next byte 1 - header times
            if (at >= end) break;
            const std::uint8_t value = fragment[static_cast<std::size_t>(at++)];
            for (int i = 0; i < 1 - header && produced < plane.size(); ++i)
                plane[produced++] = value;
        }
    }
    return produced;
}

namespace {

// Segment number segment + 1 of the fragment into plane: the bytes it made, or nothing when the
// header holds no offset for it.
std::optional<std::size_t> expandSegmentNumber(std::span<const std::uint8_t> fragment, int segment,
                                               std::span<std::uint8_t> plane) {
    ByteCursor header(fragment);
    // The offset of segment s is the little-endian word at 4 + 4s from the fragment's start:
    // segment 0 at byte 4, segment 2 at byte 12. A fragment too short to hold it yields nothing.
    header.seek(4 + 4 * segment);
    const auto offset = header.tryRead<std::uint32_t>(ByteOrder::little);
    if (!offset) return std::nullopt;
    return expandRleSegment(fragment, *offset, plane);
}

// The chosen segments decoded apart, then interleaved: segments[k] becomes byte k of every
// pixel. Bytes a segment does not reach keep their values; a segment the header lacks ends it.
bool decodeInterleaved(std::span<const std::uint8_t> fragment, std::span<std::uint8_t> destination,
                       std::size_t pixels, std::span<const int> segments) {
    const std::size_t width = segments.size();
    if (destination.size() < pixels * width) return false;
    std::vector<std::uint8_t> plane(pixels);
    bool whole = true;
    for (std::size_t k = 0; k < width; ++k) {
        // Byte k of each pixel is gathered into plane before expanding, so bytes the segment
        // misses are written back unchanged; with three segments, pixel i's byte k sits at 3i + k.
        for (std::size_t i = 0; i < pixels; ++i) plane[i] = destination[i * width + k];
        const auto produced = expandSegmentNumber(fragment, segments[k], plane);
        if (!produced) return false;
        whole = whole && *produced == pixels;
        for (std::size_t i = 0; i < pixels; ++i) destination[i * width + k] = plane[i];
    }
    return whole;
}

} // namespace

bool decodeRlePlanes(std::span<const std::uint8_t> fragment, std::span<std::uint8_t> planes,
                     std::size_t planeSize, int segments) {
    bool whole = true;
    for (int segment = 0; segment < segments; ++segment) {
        // The size is checked per segment, so the planes before a short one are already decoded
        // when false comes back.
        if (planes.size() < (segment + 1) * planeSize) return false;
        const auto produced =
            expandSegmentNumber(fragment, segment, planes.subspan(segment * planeSize, planeSize));
        if (!produced) return false;
        whole = whole && *produced == planeSize;
    }
    return whole;
}

bool decodeRle8(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                int segments, std::int64_t length, std::int64_t offset, std::int64_t pixels) {
    const auto fragment = fragmentBytes(file, offset, length);
    const auto planeSize = static_cast<std::size_t>(std::max<std::int64_t>(pixels, 0));
    // One segment is grey, written straight into the first pixels bytes; any other count is read
    // as three interleaved segments, three bytes per pixel.
    if (segments == 1)
        return destination.size() >= planeSize &&
               decodeRlePlanes(fragment, destination.first(planeSize), planeSize, 1);
    static constexpr int redGreenBlue[] = {0, 1, 2};
    return decodeInterleaved(fragment, destination, planeSize, redGreenBlue);
}

bool decodeRleColour16(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                       std::int64_t length, std::int64_t offset, std::int64_t pixels) {
    // Segments 0, 2 and 4 hold the high bytes of red, green and blue; the low-byte segments are
    // never read.
    static constexpr int highBytes[] = {0, 2, 4};
    return decodeInterleaved(fragmentBytes(file, offset, length), destination,
                             static_cast<std::size_t>(std::max<std::int64_t>(pixels, 0)),
                             highBytes);
}

bool decodeRle32(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                 std::int64_t length, std::int64_t offset, std::int64_t pixels,
                 int samplesPerPixel) {
    // Segment k becomes byte k of a pixel: 12 segments for three samples and 4 for any other
    // count, so destination needs 12 or 4 bytes per pixel.
    static constexpr int bytePlanes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    return decodeInterleaved(fragmentBytes(file, offset, length), destination,
                             static_cast<std::size_t>(std::max<std::int64_t>(pixels, 0)),
                             std::span(bytePlanes).first(samplesPerPixel == 3 ? 12 : 4));
}

bool decodeRle16(std::span<const std::uint8_t> file, std::span<std::int16_t> destination,
                 std::int64_t count, std::int64_t length, std::int64_t offset) {
    // Only as many samples as destination holds are decoded; a larger count decodes those and
    // still returns false.
    const auto samples =
        static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, destination.size()));
    std::vector<std::uint8_t> planes(2 * samples); // high bytes, then low bytes
    // Current values are split into the planes first so that unreached bytes keep them: 0x1234
    // puts 0x12 in planes[i] and 0x34 in planes[samples + i].
    for (std::size_t i = 0; i < samples; ++i) {
        const auto value = static_cast<std::uint16_t>(destination[i]);
        planes[i] = static_cast<std::uint8_t>(value >> 8);
        planes[samples + i] = static_cast<std::uint8_t>(value & 0xFF);
    }
    const bool whole = decodeRlePlanes(fragmentBytes(file, offset, length), planes, samples, 2);
    for (std::size_t i = 0; i < samples; ++i)
        destination[i] = static_cast<std::int16_t>(planes[i] << 8 | planes[samples + i]);
    return whole && samples == static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
}
