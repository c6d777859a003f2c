#pragma once
// GE Genesis compression: a byte-oriented difference code over 16-bit pixels, optionally with
// packed rows (blank margins left out, a row table giving each row's left margin and length).
#include <cstdint>
#include <span>

// What a Genesis frame whose data or row table ends early reports, once.
inline constexpr const char* genesisCompressionError = "Error with GE Genesis compression.";

// Expands the code stream that runs from offset to the end of the file into pixels16, width x
// height samples row after row, in machine order. With a row table at genesisPackOffset (0 for
// none) each row holds left blank pixels, count coded ones and blanks up to the width. When the
// stream or the table ends early the error is shown and the samples not reached keep their
// values; nothing is read or written outside file and pixels16.
void decodeGenesis(std::span<const std::uint8_t> file, std::span<std::int16_t> pixels16,
                   std::int64_t offset, std::int64_t genesisPackOffset, std::int32_t height,
                   std::int32_t width);

// Packed rows without compression: each row's count big-endian samples follow the previous
// row's, from offset, placed as the row table at genesisPackOffset says.
void unpackGenesis(std::span<const std::uint8_t> file, std::span<std::int16_t> pixels16,
                   std::int64_t offset, std::int64_t genesisPackOffset, std::int32_t height,
                   std::int32_t width);

// Whether the file can hold the frame: the row table of packed data lies in it, and a frame
// of unpacked codes has at least one byte for each pixel, the least a code takes.
bool genesisDataFits(std::span<const std::uint8_t> file, std::int64_t offset,
                     std::int64_t genesisPackOffset, std::int32_t height, std::int32_t width);
