#include "Inflate.h"

#include <algorithm>
#include <memory>
#include <zlib.h>

namespace {

// Some writers wrap a stream in a zlib header where a raw one is due; the header's check bits
// tell it from raw deflate data.
bool hasZlibHeader(std::span<const std::uint8_t> stream) {
    return stream.size() >= 2 && (stream[0] & 0x0F) == 8 && (stream[0] * 256 + stream[1]) % 31 == 0;
}

int windowBits(std::span<const std::uint8_t> stream) {
    if (isGzip(stream)) return 16 + MAX_WBITS;
    return hasZlibHeader(stream) ? MAX_WBITS : -MAX_WBITS;
}

// The stream is inflated into pieces of growing size and joined once its size is known: a
// buffer that doubled as it grew would hold the old and the new copy at once, half as much
// again as the limit allows. Joining holds the result and at most one piece beside it.
struct Piece {
    std::unique_ptr<std::uint8_t[]> bytes; // left uninitialised: only inflated bytes are touched
    std::size_t size = 0;
};

constexpr std::size_t firstPiece = std::size_t{1} << 16;
constexpr std::size_t largestPiece = std::size_t{1} << 26;

// Inflates stream into pieces of at most limit bytes in all; false when more would be needed.
bool inflateIntoPieces(std::span<const std::uint8_t> stream, std::vector<Piece>& pieces,
                       std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, windowBits(stream)) != Z_OK) return false;
    const bool gzip = isGzip(stream);
    z.next_in = const_cast<Bytef*>(stream.data());
    std::size_t inputLeft = stream.size();
    std::size_t total = 0;
    std::size_t pieceSize = firstPiece;
    int status = Z_OK;
    bool fits = true;
    while (status == Z_OK) {
        if (total == limit) {
            fits = false;
            break;
        }
        const std::size_t capacity = std::min(pieceSize, limit - total);
        Piece& piece = pieces.emplace_back(
            Piece{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]), 0});
        pieceSize = std::min(pieceSize * 2, largestPiece);
        z.next_out = piece.bytes.get();
        z.avail_out = static_cast<uInt>(capacity); // below 2^32
        while (status == Z_OK && z.avail_out > 0) {
            const std::size_t chunk = std::min<std::size_t>(inputLeft, 1u << 30);
            z.avail_in = static_cast<uInt>(chunk);
            status = inflate(&z, Z_NO_FLUSH);
            inputLeft -= chunk - z.avail_in;
            // Compressors that write in parallel (pigz, bgzip) leave several gzip members.
            if (status == Z_STREAM_END && gzip &&
                isGzip({z.next_in, std::min<std::size_t>(inputLeft, 2)}))
                status = inflateReset(&z);
        }
        piece.size = capacity - z.avail_out;
        total += piece.size;
    }
    inflateEnd(&z);
    return fits;
}

} // namespace

bool isGzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

InflatedBytes inflateBounded(std::span<const std::uint8_t> stream, std::size_t limit,
                             std::span<const std::uint8_t> prefix) {
    InflatedBytes result;
    if (limit < prefix.size()) {
        result.whole = false;
        return result;
    }
    std::vector<Piece> pieces;
    result.whole = inflateIntoPieces(stream, pieces, limit - prefix.size());
    std::size_t total = prefix.size();
    for (const Piece& piece : pieces) total += piece.size;
    result.bytes.reserve(total);
    result.bytes.insert(result.bytes.end(), prefix.begin(), prefix.end());
    for (Piece& piece : pieces) {
        result.bytes.insert(result.bytes.end(), piece.bytes.get(), piece.bytes.get() + piece.size);
        piece.bytes.reset();
    }
    return result;
}
