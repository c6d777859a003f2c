#pragma once
// FNV-1a 64-bit: the fingerprint that tests/data's scripts keep of reference pixels.
#include <cstdint>
#include <vector>

inline std::uint64_t fnv1a64(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
    return hash;
}
