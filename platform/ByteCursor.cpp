#include "ByteCursor.h"

#include "IoError.h"

#include <algorithm>
#include <string>

void ByteCursor::seek(std::int64_t offset) {
    position_ = std::clamp<std::int64_t>(offset, 0, size());
}

void ByteCursor::skip(std::int64_t count) {
    if (count > 0) position_ += std::min(count, remaining());
}

std::span<const std::uint8_t> ByteCursor::take(std::int64_t count) {
    const std::int64_t available = std::clamp<std::int64_t>(count, 0, remaining());
    const auto taken =
        bytes_.subspan(static_cast<std::size_t>(position_), static_cast<std::size_t>(available));
    position_ += available;
    return taken;
}

std::optional<std::span<const std::uint8_t>> ByteCursor::bytesAt(std::int64_t offset,
                                                                 std::int64_t count) const {
    if (offset < 0 || count < 0 || offset > size() || count > size() - offset) return std::nullopt;
    return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

void ByteCursor::throwPastEnd(std::int64_t count) const {
    throw IoError("Read beyond end of file: " + std::to_string(count) + " bytes at offset " +
                  std::to_string(position_));
}
