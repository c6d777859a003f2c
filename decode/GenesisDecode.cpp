#include "GenesisDecode.h"

#include "Messages.h"

#include <algorithm>
#include <optional>

namespace {

std::span<const std::uint8_t> bytesFrom(std::span<const std::uint8_t> file, std::int64_t offset) {
    if (offset < 0 || offset >= static_cast<std::int64_t>(file.size())) return {};
    return file.subspan(static_cast<std::size_t>(offset));
}

// One code per pixel: 0xxxxxxx adds a 7-bit difference, 10xxxxxx b a 14-bit one (both two's
// complement), 11xxxxxx h l sets the value to h * 256 + l. Only the low 16 bits of the running
// value are ever stored, so it is kept to 16 bits. The first byte of the data is a placeholder
// that counts as a zero difference.
class CodeStream {
  public:
    explicit CodeStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next sample, or nothing when the data ends inside its code.
    std::optional<std::uint16_t> next() {
        const std::size_t remaining = bytes_.size() - position_;
        if (remaining == 0) return std::nullopt;
        const int code = position_ == 0 ? 0 : bytes_[position_];
        if (code < 0x80) {
            running_ = static_cast<std::uint16_t>(running_ + ((code ^ 0x40) - 0x40));
            position_ += 1;
        } else if (code < 0xC0) {
            if (remaining < 2) return std::nullopt;
            const int difference = (code & 0x3F) << 8 | bytes_[position_ + 1];
            running_ = static_cast<std::uint16_t>(running_ + ((difference ^ 0x2000) - 0x2000));
            position_ += 2;
        } else {
            if (remaining < 3) return std::nullopt;
            running_ =
                static_cast<std::uint16_t>(bytes_[position_ + 1] << 8 | bytes_[position_ + 2]);
            position_ += 3;
        }
        return running_;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    std::uint16_t running_ = 0;
};

// Packed-only rows: plain big-endian samples one after the other.
class SampleStream {
  public:
    explicit SampleStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint16_t> next() {
        if (bytes_.size() - position_ < 2) return std::nullopt;
        const auto sample =
            static_cast<std::uint16_t>(bytes_[position_] << 8 | bytes_[position_ + 1]);
        position_ += 2;
        return sample;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

struct PackedRow {
    std::int64_t left = 0;
    std::int64_t count = 0;
};

// A row table entry: two big-endian 16-bit numbers, the blank pixels at the left of the row and
// the coded pixels that follow them.
std::optional<PackedRow> packedRow(std::span<const std::uint8_t> file, std::int64_t table,
                                   std::int64_t row) {
    const std::int64_t entry = table + 4 * row;
    if (entry < 0 || entry + 4 > static_cast<std::int64_t>(file.size())) return std::nullopt;
    const auto at = [&](std::int64_t i) { return file[static_cast<std::size_t>(entry + i)]; };
    return PackedRow{at(0) << 8 | at(1), at(2) << 8 | at(3)};
}

// Lays the samples out row by row. A row always starts at its own place: codes that a damaged
// row table puts beyond the width are decoded, to keep the running value, and dropped.
template <class Stream>
void expandRows(std::span<const std::uint8_t> file, std::span<std::int16_t> pixels16, Stream stream,
                std::int64_t genesisPackOffset, std::int32_t height, std::int32_t width) {
    if (height <= 0 || width <= 0) return;
    const auto stored = static_cast<std::int64_t>(pixels16.size());
    for (std::int64_t row = 0; row < height && row * width < stored; ++row) {
        const std::span<std::int16_t> pixels = pixels16.subspan(
            static_cast<std::size_t>(row * width),
            static_cast<std::size_t>(std::min<std::int64_t>(width, stored - row * width)));
        const auto length = static_cast<std::int64_t>(pixels.size());
        PackedRow layout{0, width};
        if (genesisPackOffset != 0) {
            const auto entry = packedRow(file, genesisPackOffset, row);
            if (!entry) {
                showMessage(genesisCompressionError);
                return;
            }
            layout = *entry;
        }
        std::fill_n(pixels.begin(), std::min(layout.left, length), std::int16_t{0});
        for (std::int64_t k = 0; k < layout.count; ++k) {
            const auto sample = stream.next();
            if (!sample) {
                showMessage(genesisCompressionError);
                return;
            }
            if (layout.left + k < length)
                pixels[static_cast<std::size_t>(layout.left + k)] =
                    static_cast<std::int16_t>(*sample);
        }
        const std::int64_t end = std::min(layout.left + layout.count, length);
        std::fill(pixels.begin() + end, pixels.end(), std::int16_t{0});
    }
}

} // namespace

void decodeGenesis(std::span<const std::uint8_t> file, std::span<std::int16_t> pixels16,
                   std::int64_t offset, std::int64_t genesisPackOffset, std::int32_t height,
                   std::int32_t width) {
    expandRows(file, pixels16, CodeStream(bytesFrom(file, offset)), genesisPackOffset, height,
               width);
}

void unpackGenesis(std::span<const std::uint8_t> file, std::span<std::int16_t> pixels16,
                   std::int64_t offset, std::int64_t genesisPackOffset, std::int32_t height,
                   std::int32_t width) {
    expandRows(file, pixels16, SampleStream(bytesFrom(file, offset)), genesisPackOffset, height,
               width);
}

bool genesisDataFits(std::span<const std::uint8_t> file, std::int64_t offset,
                     std::int64_t genesisPackOffset, std::int32_t height, std::int32_t width) {
    const auto size = static_cast<std::int64_t>(file.size());
    if (genesisPackOffset != 0)
        return genesisPackOffset > 0 && genesisPackOffset + 4 * std::int64_t{height} <= size;
    return static_cast<std::int64_t>(bytesFrom(file, offset).size()) >=
           std::int64_t{width} * height;
}
