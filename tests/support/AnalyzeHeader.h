#pragma once
// A little-endian Analyze 7.5 header of 348 bytes: its size, three dimensions and the bits
// per pixel; every other field 0.
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> analyzeHeader(std::uint8_t x, std::uint8_t y, std::uint8_t z,
                                               std::uint8_t bitsPerPixel) {
    std::vector<std::uint8_t> header(348, 0);
    header[0] = 0x5C; // 348
    header[1] = 0x01;
    header[42] = x; // dim[1]
    header[44] = y; // dim[2]
    header[46] = z; // dim[3]
    header[72] = bitsPerPixel;
    return header;
}
