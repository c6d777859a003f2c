#pragma once
// The marker segments of a JPEG stream (ITU-T T.81 annex B) up to its first frame header, which
// tells the coding process and the sample precision before any decoder is chosen.
#include <cstdint>
#include <optional>
#include <span>

struct JpegFrameHeader {
    std::uint8_t marker = 0;    // the second byte of the SOFn marker
    std::uint8_t precision = 0; // bits per sample
};

// JPEG-LS's frame marker (ITU-T T.87), SOF55.
constexpr std::uint8_t jpegLsFrameMarker = 0xF7;

// The first frame header of a stream that starts with SOI, or nothing.
std::optional<JpegFrameHeader> firstFrameHeader(std::span<const std::uint8_t> stream);
