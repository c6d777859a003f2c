#pragma once
// Writes a number into bytes built for a test: its width lowest bytes at offset, in the byte
// order given.
#include "ByteCursor.h"

#include <cstdint>
#include <vector>

inline void putNumber(std::vector<std::uint8_t>& bytes, std::size_t offset, int width,
                      std::uint32_t value, ByteOrder order) {
    for (int i = 0; i < width; ++i) {
        const int shift = order == ByteOrder::big ? 8 * (width - 1 - i) : 8 * i;
        bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> shift);
    }
}
