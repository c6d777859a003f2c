#include "GenesisDecode.h"

void decodeGenesis(std::span<const std::uint8_t>, std::span<std::int16_t>, std::int64_t,
                   std::int64_t, std::int32_t, std::int32_t) {}
