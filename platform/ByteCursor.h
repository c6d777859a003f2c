#pragma once
// A bounded cursor over bytes held in memory. Every read states its end-of-data behaviour:
// tryRead reports failure and reads nothing, read raises IoError. Byte order is explicit.
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

enum class ByteOrder { little, big };

// Decodes sizeof(T) bytes in the given order; T is an integer or a floating-point type.
template <class T> T decodeBytes(std::span<const std::uint8_t, sizeof(T)> bytes, ByteOrder order) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    using Unsigned = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t index = order == ByteOrder::big ? i : sizeof(T) - 1 - i;
        value = static_cast<Unsigned>((value << 8) | bytes[index]);
    }
    return std::bit_cast<T>(value);
}

class ByteCursor {
  public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::int64_t position() const { return position_; }
    std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }
    std::int64_t remaining() const { return size() - position_; }
    // True when count bytes from the position lie inside the data (count may come from a file).
    bool fits(std::int64_t count) const { return count >= 0 && count <= remaining(); }

    // Moves to offset, held inside [0, size].
    void seek(std::int64_t offset);
    // Advances by count, stopping at the end; a negative count does not move.
    void skip(std::int64_t count);

    // Up to count bytes from the position (fewer at the end), and moves past them.
    std::span<const std::uint8_t> take(std::int64_t count);
    // Exactly count bytes at offset, or nothing when they do not all lie inside the data.
    std::optional<std::span<const std::uint8_t>> bytesAt(std::int64_t offset,
                                                         std::int64_t count) const;

    template <class T> std::optional<T> tryRead(ByteOrder order) {
        if (!fits(sizeof(T))) return std::nullopt;
        const auto bytes = take(sizeof(T));
        return decodeBytes<T>(bytes.template first<sizeof(T)>(), order);
    }
    template <class T> T read(ByteOrder order) {
        if (auto value = tryRead<T>(order)) return *value;
        throwPastEnd(sizeof(T));
    }

  private:
    [[noreturn]] void throwPastEnd(std::int64_t count) const;

    std::span<const std::uint8_t> bytes_;
    std::int64_t position_ = 0;
};
