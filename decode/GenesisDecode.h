#pragma once
// GE Genesis compression: a byte-oriented difference code over 16-bit pixels, optionally with
// packed rows (blank margins left out, a row table giving each row's left margin and length).
#include <cstdint>
#include <span>

void decodeGenesis(std::span<const std::uint8_t> file, std::span<std::int16_t> pixels16,
                   std::int64_t offset, std::int64_t genesisPackOffset, std::int32_t height,
                   std::int32_t width);
