#pragma once
// Samples deeper than 16 bits (32- and 64-bit integers, 32- and 64-bit floats: RT Dose grids, float
// MR, research volumes, deep colour) shown on the 16-bit path, or as colour bytes: each slice is
// mapped linearly onto the signed 16-bit range or onto bytes, and the mapping is folded into the
// rescale so that calibrated values stay true.
#include "ByteCursor.h"

#include <cstdint>
#include <span>

struct DeepSampleFormat {
    int bytes = 4; // 4 or 8
    bool floating = false;
    // Of integers: two's complement or not. 64-bit integers beyond 2^53 are shown to the
    // precision of a double.
    bool isSigned = true;
    ByteOrder order = ByteOrder::little;
};

// value = lowest + level × step, for every level: a byte, or a stored 16-bit value + 32768.
struct LevelMapping {
    double lowest = 0.0;
    double step = 1.0;
};

// Maps the frame's samples into stored and returns the mapping. Integers whose range fits keep
// their exact values (step 1); other ranges spread over the 65281 stored values -32768..32512.
// NaN and infinite samples become the lowest stored value.
LevelMapping mapTo16Bit(std::span<const std::uint8_t> frame, const DeepSampleFormat& format,
                        std::span<std::int16_t> stored);

// The same onto the bytes 0..255, all the frame's samples (each colour of each pixel) sharing
// one mapping.
LevelMapping mapTo8Bit(std::span<const std::uint8_t> frame, const DeepSampleFormat& format,
                       std::span<std::uint8_t> levels);
