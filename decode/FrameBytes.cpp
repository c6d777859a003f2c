/*
 * Gives a decoder one run of bytes for a frame: the file itself when no fragment list is given,
 * else the fragments appended in order into the thread's reused buffer. frameIn cuts a frame's
 * bytes out of a span, clipped to its end.
 */
#include "FrameBytes.h"

#include <algorithm>

FrameBytes::FrameBytes(std::span<const std::uint8_t> file, ByteRange frame,
                       const std::vector<ByteRange>& pieces)
    : file_(file), frame_(frame) {
    if (pieces.empty()) return;
    thread_local std::vector<std::uint8_t> joined;
    // Clearing keeps the capacity, so a later frame no larger reuses the allocation.
    joined.clear();
    const auto fileSize = static_cast<std::int64_t>(file.size());
    joined.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(frame.size, 0, fileSize)));
    for (const ByteRange& piece : pieces) {
        // Fragments that start outside the file or are empty are skipped; one running past the end
        // is cut at it.
        if (piece.offset < 0 || piece.offset >= fileSize || piece.size <= 0) continue;
        const auto begin = file.begin() + piece.offset;
        joined.insert(joined.end(), begin, begin + std::min(piece.size, fileSize - piece.offset));
    }
    file_ = joined;
    frame_ = {0, static_cast<std::int64_t>(joined.size())};
}

std::span<const std::uint8_t> frameIn(std::span<const std::uint8_t> file, ByteRange frame) {
    const auto size = static_cast<std::int64_t>(file.size());
    // For example, offset 90 and size 20 in a 100-byte file give bytes 90..99.
    if (frame.offset < 0 || frame.offset >= size || frame.size <= 0) return {};
    return file.subspan(static_cast<std::size_t>(frame.offset),
                        static_cast<std::size_t>(std::min(frame.size, size - frame.offset)));
}
