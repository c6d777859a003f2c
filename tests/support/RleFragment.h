#pragma once
// DICOM RLE fragments for tests (PS3.5 annex G): the 64-byte header of segment offsets, then
// the segments one after another.
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t>
rleFragment(const std::vector<std::vector<std::uint8_t>>& segments) {
    std::vector<std::uint8_t> fragment(64, 0);
    fragment[0] = static_cast<std::uint8_t>(segments.size());
    std::uint32_t offset = 64;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        for (int b = 0; b < 4; ++b)
            fragment[4 + 4 * s + b] = static_cast<std::uint8_t>(offset >> (8 * b));
        offset += static_cast<std::uint32_t>(segments[s].size());
    }
    for (const auto& segment : segments)
        fragment.insert(fragment.end(), segment.begin(), segment.end());
    return fragment;
}

// A segment holding bytes (1 to 128) as one literal run.
inline std::vector<std::uint8_t> literalRun(std::vector<std::uint8_t> bytes) {
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(bytes.size() - 1));
    return bytes;
}
