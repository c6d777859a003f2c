#include "Rle.h"

#include "ByteCursor.h"

#include <algorithm>
#include <vector>

std::span<const std::uint8_t> fragmentBytes(std::span<const std::uint8_t> file, std::int64_t offset,
                                            std::int64_t length) {
    const auto size = static_cast<std::int64_t>(file.size());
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

void decodeRlePlanes(std::span<const std::uint8_t> fragment, std::span<std::uint8_t> planes,
                     std::size_t planeSize, int segments) {
    ByteCursor header(fragment);
    for (int segment = 0; segment < segments; ++segment) {
        header.seek(4 + 4 * segment);
        const auto offset = header.tryRead<std::uint32_t>(ByteOrder::little);
        if (!offset || planes.size() < (segment + 1) * planeSize) return;
        expandRleSegment(fragment, *offset, planes.subspan(segment * planeSize, planeSize));
    }
}

void decodeRle8(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                int segments, std::int64_t length, std::int64_t offset, std::int64_t pixels) {
    const auto fragment = fragmentBytes(file, offset, length);
    const auto planeSize = static_cast<std::size_t>(std::max<std::int64_t>(pixels, 0));
    if (destination.size() < planeSize * segments) return;
    if (segments == 1) {
        decodeRlePlanes(fragment, destination.first(planeSize), planeSize, 1);
        return;
    }
    // Planes are decoded apart, then interleaved: plane s becomes byte s of every pixel.
    std::vector<std::uint8_t> planes(planeSize * segments);
    for (std::size_t i = 0; i < planeSize; ++i)
        for (int s = 0; s < segments; ++s)
            planes[s * planeSize + i] = destination[i * segments + s];
    decodeRlePlanes(fragment, planes, planeSize, segments);
    for (std::size_t i = 0; i < planeSize; ++i)
        for (int s = 0; s < segments; ++s)
            destination[i * segments + s] = planes[s * planeSize + i];
}

void decodeRle16(std::span<const std::uint8_t> file, std::span<std::int16_t> destination,
                 std::int64_t count, std::int64_t length, std::int64_t offset) {
    const auto samples =
        static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, destination.size()));
    std::vector<std::uint8_t> planes(2 * samples); // high bytes, then low bytes
    for (std::size_t i = 0; i < samples; ++i) {
        const auto value = static_cast<std::uint16_t>(destination[i]);
        planes[i] = static_cast<std::uint8_t>(value >> 8);
        planes[samples + i] = static_cast<std::uint8_t>(value & 0xFF);
    }
    decodeRlePlanes(fragmentBytes(file, offset, length), planes, samples, 2);
    for (std::size_t i = 0; i < samples; ++i)
        destination[i] = static_cast<std::int16_t>(planes[i] << 8 | planes[samples + i]);
}
