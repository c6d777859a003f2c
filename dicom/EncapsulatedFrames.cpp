#include "EncapsulatedFrames.h"

#include "ByteCursor.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// For each frame, the index of its first fragment; a message instead when the table is damaged.
struct FrameStarts {
    std::vector<std::size_t> firsts;
    std::string problem;
};

std::string number(std::size_t value) {
    return std::to_string(value);
}

// Offsets count from the first byte of the first fragment's item tag; each must be that of a
// fragment, each after the one before.
FrameStarts startsAtOffsets(const EncapsulatedPixelData& pixels,
                            const std::vector<std::uint64_t>& offsets, std::int64_t frameCount) {
    const std::vector<PixelFragment>& fragments = pixels.fragments;
    const auto listed = static_cast<std::int64_t>(offsets.size());
    if (listed > frameCount || (listed < frameCount && pixels.whole))
        return {{},
                "it lists " + number(offsets.size()) + " frames where the image has " +
                    number(static_cast<std::size_t>(frameCount))};
    const std::int64_t first = fragments.front().itemOffset;
    FrameStarts starts;
    for (std::size_t frame = 0; frame < offsets.size(); ++frame) {
        const std::string which = "frame " + number(frame + 1);
        const std::uint64_t offset = offsets[frame];
        if (offset > static_cast<std::uint64_t>(fragments.back().itemOffset - first)) {
            if (!pixels.whole) break;
            return {{}, which + " lies outside the pixel data"};
        }
        const auto at = std::lower_bound(
            fragments.begin(), fragments.end(), static_cast<std::int64_t>(offset) + first,
            [](const PixelFragment& f, std::int64_t item) { return f.itemOffset < item; });
        if (at->itemOffset != static_cast<std::int64_t>(offset) + first)
            return {{}, which + " does not start at a fragment"};
        const auto index = static_cast<std::size_t>(at - fragments.begin());
        if (!starts.firsts.empty() && index <= starts.firsts.back())
            return {{}, which + " does not start after frame " + number(frame)};
        starts.firsts.push_back(index);
    }
    return starts;
}

// The first count bytes from fragment first on (fewer where the fragments end): a frame may
// start with a fragment shorter than its code stream's first marker.
std::vector<std::uint8_t> leadingBytes(const std::vector<PixelFragment>& fragments,
                                       std::size_t first, Bytes file, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = first; i < fragments.size() && bytes.size() < count; ++i) {
        const ByteRange value = fragments[i].value;
        const auto wanted = std::min<std::int64_t>(value.size, std::int64_t(count - bytes.size()));
        const auto piece = ByteCursor(file).bytesAt(value.offset, wanted);
        if (!piece) break;
        bytes.insert(bytes.end(), piece->begin(), piece->end());
    }
    return bytes;
}

bool hasPrefix(const std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// JPEG's start of image (T.81 B.2.1), a JPEG 2000 code stream's SOC and SIZ markers (T.800
// A.4) or a JP2 file's signature box, an RLE header (PS3.5 G.5) of 1 to 15 segments whose first
// follows the 64-byte header.
bool startsFrame(const std::vector<std::uint8_t>& bytes, FrameStart start) {
    switch (start) {
    case FrameStart::jpeg:
        return hasPrefix(bytes, std::array<std::uint8_t, 2>{0xFF, 0xD8});
    case FrameStart::jpeg2000:
        return hasPrefix(bytes, std::array<std::uint8_t, 4>{0xFF, 0x4F, 0xFF, 0x51}) ||
               hasPrefix(bytes, std::array<std::uint8_t, 8>{0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20});
    case FrameStart::rle: {
        if (bytes.size() < 8) return false;
        const auto segments =
            decodeBytes<std::uint32_t>(std::span(bytes).first<4>(), ByteOrder::little);
        const auto firstSegment =
            decodeBytes<std::uint32_t>(std::span(bytes).subspan<4, 4>(), ByteOrder::little);
        return segments >= 1 && segments <= 15 && firstSegment == 64;
    }
    }
    return false;
}

// Without a table: a fragment a frame when the counts agree, else a frame at each fragment that
// starts a code stream (the first fragment always starts one).
FrameStarts startsOfCodeStreams(const EncapsulatedPixelData& pixels, std::int64_t frameCount,
                                FrameStart start, Bytes file) {
    FrameStarts starts{{0}, {}};
    const bool onePerFrame = static_cast<std::int64_t>(pixels.fragments.size()) == frameCount;
    for (std::size_t i = 1; i < pixels.fragments.size(); ++i)
        if (static_cast<std::int64_t>(starts.firsts.size()) < frameCount &&
            (onePerFrame || startsFrame(leadingBytes(pixels.fragments, i, file, 8), start)))
            starts.firsts.push_back(i);
    return starts;
}

// The Extended Offset Table's lengths exclude the padding of the frame's last fragment; none
// may exceed what the frame's fragments hold.
std::optional<std::string> cutToLengths(const std::vector<std::uint64_t>& lengths, bool whole,
                                        FrameTable& frames) {
    if (lengths.empty()) return std::nullopt;
    if (lengths.size() < frames.frameOffsetCount() ||
        (whole && lengths.size() != frames.frameOffsetCount()))
        return "its lengths list " + number(lengths.size()) + " frames where it places " +
               number(frames.frameOffsetCount());
    for (std::size_t frame = 0; frame < frames.frameOffsetCount(); ++frame) {
        const auto held = static_cast<std::uint64_t>(frames.frameSizes[frame]);
        if (lengths[frame] > held && whole)
            return "frame " + number(frame + 1) + " is longer than its fragments";
        auto length = static_cast<std::int64_t>(std::min(lengths[frame], held));
        frames.frameSizes[frame] = length;
        if (frames.frameFragments.empty()) continue;
        std::vector<ByteRange>& pieces = frames.frameFragments[frame];
        for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
            pieces[piece].size = std::min(pieces[piece].size, length);
            length -= pieces[piece].size;
            if (length == 0) pieces.resize(piece + 1);
        }
    }
    return std::nullopt;
}

// Frame k is the fragments from its first up to the next frame's first.
void fillFrames(const std::vector<PixelFragment>& fragments, const std::vector<std::size_t>& firsts,
                FrameTable& frames) {
    frames.resize(firsts.size());
    frames.frameFragments.clear();
    const bool split = firsts.size() < fragments.size();
    if (split) frames.frameFragments.resize(firsts.size());
    for (std::size_t frame = 0; frame < firsts.size(); ++frame) {
        const std::size_t end = frame + 1 < firsts.size() ? firsts[frame + 1] : fragments.size();
        frames.frameOffsets[frame] = fragments[firsts[frame]].value.offset;
        std::int64_t size = 0;
        for (std::size_t i = firsts[frame]; i < end; ++i) size += fragments[i].value.size;
        frames.frameSizes[frame] = size;
        if (split && end - firsts[frame] > 1)
            for (std::size_t i = firsts[frame]; i < end; ++i)
                frames.frameFragments[frame].push_back(fragments[i].value);
    }
}

} // namespace

std::optional<std::string> groupFragmentsIntoFrames(const EncapsulatedPixelData& pixels,
                                                    std::int64_t frameCount, FrameStart start,
                                                    Bytes file, FrameTable& frames) {
    frames.clear();
    if (pixels.fragments.empty()) return std::nullopt;
    frameCount = std::max<std::int64_t>(frameCount, 1);
    FrameStarts starts;
    std::string table;
    if (frameCount == 1) {
        starts.firsts = {0};
    } else if (!pixels.extendedOffsets.empty()) {
        table = "Extended Offset Table";
        starts = startsAtOffsets(pixels, pixels.extendedOffsets, frameCount);
    } else if (!pixels.basicOffsets.empty()) {
        table = "Basic Offset Table";
        starts = startsAtOffsets(
            pixels,
            std::vector<std::uint64_t>(pixels.basicOffsets.begin(), pixels.basicOffsets.end()),
            frameCount);
    } else {
        starts = startsOfCodeStreams(pixels, frameCount, start, file);
    }
    const auto damaged = [&](const std::string& problem) {
        frames.clear();
        return "The " + table +
               " of this file's pixel data does not match its fragments: " + problem + ".";
    };
    if (!starts.problem.empty()) return damaged(starts.problem);
    fillFrames(pixels.fragments, starts.firsts, frames);
    if (table == "Extended Offset Table")
        if (const auto problem = cutToLengths(pixels.extendedLengths, pixels.whole, frames))
            return damaged(*problem);
    return std::nullopt;
}
