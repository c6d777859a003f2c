#pragma once
// A small PNG encoder over zlib for the tool's pictures: 8-bit grey or 8-bit RGB, one filter
// for every row, compressed for speed rather than size.
#include <cstdint>
#include <functional>
#include <string>

enum class PngColour { grey, rgb };

// Fills row y of the picture, width pixels of 0xFFRRGGBB (grey pictures: blue is the level).
using PngRowSource = std::function<void(std::int32_t y, std::uint32_t* pixels)>;

// Writes a width x height PNG; false when the file cannot be written.
bool writePng(const std::string& path, std::int32_t width, std::int32_t height, PngColour colour,
              const PngRowSource& rows);
