#pragma once
// Streams for the inflater's tests and fuzz targets, compressed here: raw deflate (RFC 1951,
// windowBits -MAX_WBITS), with the zlib wrapper (MAX_WBITS) or as a gzip member (16 + MAX_WBITS).
// Zeros compress a thousandfold, so a test makes its bombs itself. Programs that use it link zlib.
#include <cstdint>
#include <span>
#include <vector>
#include <zlib.h>

inline std::vector<std::uint8_t> deflated(std::span<const std::uint8_t> bytes, int windowBits,
                                          int level = Z_BEST_COMPRESSION) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
