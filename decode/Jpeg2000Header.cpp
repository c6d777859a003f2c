/*
 * Reads a JPEG 2000 SIZ segment directly from the bytes and rejects streams whose image area, tile
 * grid or component count is unusable or exceeds the memory budget. This check runs before any
 * decoder sees the stream.
 */
#include "Jpeg2000Header.h"

#include "ByteCursor.h"
#include "CodecDecode.h"

#include <algorithm>

namespace {

// OpenJPEG's 32-bit planes and our samples of up to 16 bits, per component.
constexpr std::uint64_t jpeg2000BytesPerSample = 4 + 2;

} // namespace

std::optional<SizSegment> readSizSegment(std::span<const std::uint8_t> stream) {
    static constexpr std::uint8_t marker[] = {0xFF, 0x4F, 0xFF, 0x51};
    // SOC immediately followed by SIZ; only the first match is used.
    const auto found = std::search(stream.begin(), stream.end(), marker, marker + 4);
    if (found == stream.end()) return std::nullopt;
    ByteCursor cursor(stream.subspan(static_cast<std::size_t>(found - stream.begin()) + 4));
    cursor.skip(4); // Lsiz, Rsiz
    std::uint32_t field[8];
    for (std::uint32_t& value : field) {
        const auto read = cursor.tryRead<std::uint32_t>(ByteOrder::big);
        if (!read) return std::nullopt;
        value = *read;
    }
    const auto components = cursor.tryRead<std::uint16_t>(ByteOrder::big);
    if (!components) return std::nullopt;
    // The field order is the segment's: Xsiz, Ysiz, XOsiz, YOsiz, then the tile size and the tile
    // origin.
    const auto [width, height, left, top, tileWidth, tileHeight, tileLeft, tileTop] = field;
    return SizSegment{width,      height,   left,    top,        tileWidth,
                      tileHeight, tileLeft, tileTop, *components};
}

bool sizSegmentAcceptable(std::span<const std::uint8_t> stream, std::int64_t expectedPixels) {
    const auto siz = readSizSegment(stream);
    // The image area must be non-empty, tiles must have a size, and the tile origin must not lie
    // past the image origin.
    if (!siz || siz->width <= siz->left || siz->height <= siz->top || siz->tileWidth == 0 ||
        siz->tileHeight == 0 || siz->tileLeft > siz->left || siz->tileTop > siz->top)
        return false;
    // Rounded-up tiles per axis: a width of 1000 with 256-wide tiles from 0 gives 4, a height of
    // 500 gives 2, so 8 tiles.
    const std::uint64_t tiles =
        (std::uint64_t{siz->width - siz->tileLeft} + siz->tileWidth - 1) / siz->tileWidth *
        ((std::uint64_t{siz->height - siz->tileTop} + siz->tileHeight - 1) / siz->tileHeight);
    constexpr std::uint64_t mostTiles = 65535; // a tile-part names its tile in 16 bits
    return tiles <= mostTiles && siz->components >= 1 && siz->components <= 4 &&
           codecImageFits(siz->width - siz->left, siz->height - siz->top, siz->components,
                          jpeg2000BytesPerSample, expectedPixels);
}
