#pragma once
// Deflate streams (RFC 1951) held in memory, inflated with zlib: raw, wrapped in a zlib header
// (RFC 1950) or in gzip members (RFC 1952), told apart by their first bytes. The output is
// bounded, so that a small stream cannot claim more memory than the caller allows.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct InflatedBytes {
    std::vector<std::uint8_t> bytes; // prefix, then what inflated
    bool whole = true;               // false: the stream holds more than the limit
};

// prefix followed by the inflated stream, at most limit bytes in all (the prefix included).
// Gzip members one after another are joined. A damaged or cut stream gives what inflated before
// the damage.
InflatedBytes inflateBounded(std::span<const std::uint8_t> stream, std::size_t limit,
                             std::span<const std::uint8_t> prefix = {});

// Whether the bytes begin a gzip member.
bool isGzip(std::span<const std::uint8_t> bytes);
