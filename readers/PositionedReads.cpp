/*
 * Carries out the positioned reads and in-place swaps the header declares. Each swap reverses a
 * fixed-width field inside the given span. Each read...At builds a fresh cursor over the whole
 * file, seeks to the offset and decodes one value, little-endian or, when swap is set, big-endian.
 */
#include "PositionedReads.h"

#include "ByteCursor.h"

#include <algorithm>

namespace {

void reverseField(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    const auto field = bytes.subspan(offset, width);
    std::reverse(field.begin(), field.end());
}

template <class T> T readAt(std::span<const std::uint8_t> file, std::int64_t offset, bool swap) {
    ByteCursor cursor(file);
    // Seeking to the end, rather than passing the negative position on, makes such a read fail as
    // one past the end of the file does.
    cursor.seek(offset < 0 ? cursor.size() : offset); // a negative offset reads nothing
    return cursor.read<T>(swap ? ByteOrder::big : ByteOrder::little);
}

} // namespace

void swap16(std::span<std::uint8_t> bytes, std::size_t offset) {
    reverseField(bytes, offset, 2);
}
void swap32(std::span<std::uint8_t> bytes, std::size_t offset) {
    reverseField(bytes, offset, 4);
}
void swap64(std::span<std::uint8_t> bytes, std::size_t offset) {
    reverseField(bytes, offset, 8);
}

// A single byte has no order to reverse, so swap is fixed at false.
std::uint8_t readU8At(std::span<const std::uint8_t> file, std::int64_t offset) {
    return readAt<std::uint8_t>(file, offset, false);
}
std::uint16_t readU16At(std::span<const std::uint8_t> file, std::int64_t offset, bool swap) {
    return readAt<std::uint16_t>(file, offset, swap);
}
std::int32_t readI32At(std::span<const std::uint8_t> file, std::int64_t offset, bool swap) {
    return readAt<std::int32_t>(file, offset, swap);
}
float readF32At(std::span<const std::uint8_t> file, std::int64_t offset, bool swap) {
    return readAt<float>(file, offset, swap);
}
double readF64At(std::span<const std::uint8_t> file, std::int64_t offset, bool swap) {
    return readAt<double>(file, offset, swap);
}
