#include "ControlPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::vector<std::int32_t> nearestPixelMap(std::int32_t source, std::int32_t target) {
    // 16.16 fixed point, sampling at the centre of each target pixel. The scale is taken the
    // long way round (source over source times the ratio) because that is how the toolkit's
    // painter arrives at it, and the last bit of the double decides ties such as 98 -> 1.
    const double stretched =
        static_cast<double>(source) * (static_cast<double>(target) / static_cast<double>(source));
    const double scale = static_cast<double>(source) / stretched;
    const auto step = static_cast<std::int64_t>(65536.0 * scale);
    const std::int64_t start = static_cast<std::int64_t>(std::ceil(0.5 * scale * 65536.0)) - 1;
    std::vector<std::int32_t> map(static_cast<std::size_t>(target));
    for (std::int32_t i = 0; i < target; ++i)
        map[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
            std::clamp<std::int64_t>((start + step * i) >> 16, 0, source - 1));
    return map;
}

namespace {

std::vector<std::int32_t> identityMap(std::int32_t size) {
    std::vector<std::int32_t> map(static_cast<std::size_t>(size));
    for (std::int32_t i = 0; i < size; ++i) map[static_cast<std::size_t>(i)] = i;
    return map;
}

// The distinct source positions a map shows (maps never go backwards).
std::vector<std::int32_t> distinct(std::vector<std::int32_t> map) {
    map.erase(std::unique(map.begin(), map.end()), map.end());
    return map;
}

} // namespace

ControlPicture::ControlPicture(const Picture& picture, AreaSize controlSize) : picture_(picture) {
    if (picture.width < 1 || picture.height < 1 ||
        picture.pixels.size() <
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
        return;
    if (controlSize.width == picture.width && controlSize.height == picture.height) {
        columns_ = identityMap(picture.width);
        rows_ = identityMap(picture.height);
    } else if (controlSize.width >= 1 && controlSize.height >= 1) {
        columns_ = nearestPixelMap(picture.width, controlSize.width);
        rows_ = nearestPixelMap(picture.height, controlSize.height);
    }
}

void ControlPicture::row(std::int32_t y, std::uint32_t* pixels) const {
    const std::uint32_t* source =
        picture_.pixels.data() +
        static_cast<std::size_t>(rows_[static_cast<std::size_t>(y)]) * picture_.width;
    if (columns_.size() == static_cast<std::size_t>(picture_.width)) // not stretched across
        std::memcpy(pixels, source, columns_.size() * sizeof *pixels);
    else
        for (const std::int32_t column : columns_) *pixels++ = source[column];
}

bool ControlPicture::grey() const {
    const std::vector<std::int32_t> columns = distinct(columns_);
    for (const std::int32_t y : distinct(rows_)) {
        const std::uint32_t* source =
            picture_.pixels.data() + static_cast<std::size_t>(y) * picture_.width;
        for (const std::int32_t x : columns) {
            const std::uint32_t pixel = source[x];
            const std::uint32_t blue = pixel & 0xFF;
            if (((pixel >> 8) & 0xFF) != blue || ((pixel >> 16) & 0xFF) != blue) return false;
        }
    }
    return true;
}
