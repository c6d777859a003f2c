#pragma once
// A small PNG encoder over zlib for the tool's pictures: 8-bit grey or 8-bit RGB, one filter
// for every row, compressed for speed rather than size.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

enum class PngColour { grey, rgb };

// Fills row y of the picture, width pixels of 0xFFRRGGBB (grey pictures: blue is the level).
using PngRowSource = std::function<void(std::int32_t y, std::uint32_t* pixels)>;

// Writes a width x height PNG; false when the file cannot be written.
bool writePng(const std::string& path, std::int32_t width, std::int32_t height, PngColour colour,
              const PngRowSource& rows);

// The longest side a picture is written with: more than any screen shows, and within what
// picture readers open (a few tens of thousands of pixels; some refuse more than 32767).
inline constexpr double longestPictureSide = 32767;

// Why a picture of width × height pixels is not written: less than a pixel a side, more pixels
// than the memory budget holds in the window (rows are written one at a time, but so many take
// hours), or a side longer than longestPictureSide. Nothing when it can be written.
std::optional<std::string> pictureRefusal(double width, double height);
