#pragma once
// Fixed-offset fields of binary headers. Files are little-endian unless a reader decides
// otherwise; swap true means the field is big-endian and its bytes are reversed before use.
// The read...At family raises IoError when the field does not lie wholly inside the file;
// fieldAt gives nothing instead.
#include "ByteCursor.h"

#include <cstdint>
#include <optional>
#include <span>

// Byte reversal in place of the field at offset (which must lie inside bytes).
void swap16(std::span<std::uint8_t> bytes, std::size_t offset);
void swap32(std::span<std::uint8_t> bytes, std::size_t offset);
void swap64(std::span<std::uint8_t> bytes, std::size_t offset);

std::uint8_t readU8At(std::span<const std::uint8_t> file, std::int64_t offset);
std::uint16_t readU16At(std::span<const std::uint8_t> file, std::int64_t offset, bool swap);
std::int32_t readI32At(std::span<const std::uint8_t> file, std::int64_t offset, bool swap);
float readF32At(std::span<const std::uint8_t> file, std::int64_t offset, bool swap);
double readF64At(std::span<const std::uint8_t> file, std::int64_t offset, bool swap);

// The field at offset in the given order, or nothing when it does not lie wholly inside the
// file: for formats whose reads past the end yield a default instead of an error.
template <class T>
std::optional<T> fieldAt(std::span<const std::uint8_t> file, std::int64_t offset, ByteOrder order) {
    const auto bytes = ByteCursor(file).bytesAt(offset, sizeof(T));
    if (!bytes) return std::nullopt;
    return decodeBytes<T>(bytes->template first<sizeof(T)>(), order);
}
