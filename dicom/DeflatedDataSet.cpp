#include "DeflatedDataSet.h"

#include <algorithm>
#include <memory>
#include <zlib.h>

namespace {

// Some writers wrap the stream in a zlib header (RFC 1950) against the standard; the header's
// check bits tell it from a raw deflate stream.
bool hasZlibHeader(std::span<const std::uint8_t> stream) {
    return stream.size() >= 2 && (stream[0] & 0x0F) == 8 && (stream[0] * 256 + stream[1]) % 31 == 0;
}

// The data set is inflated into pieces of growing size and joined once its size is known: a
// buffer that doubled as it grew would hold the old and the new copy at once, half as much
// again as the budget allows. Joining holds the result and at most one piece beside it.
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
    if (inflateInit2(&z, hasZlibHeader(stream) ? MAX_WBITS : -MAX_WBITS) != Z_OK) return false;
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
        }
        piece.size = capacity - z.avail_out;
        total += piece.size;
    }
    inflateEnd(&z);
    return fits;
}

} // namespace

std::optional<std::vector<std::uint8_t>>
inflateDataSet(std::span<const std::uint8_t> file, std::int64_t dataSetStart, std::int64_t limit) {
    const auto start = static_cast<std::size_t>(
        std::clamp<std::int64_t>(dataSetStart, 0, static_cast<std::int64_t>(file.size())));
    if (limit < static_cast<std::int64_t>(start)) return std::nullopt;
    std::vector<Piece> pieces;
    if (!inflateIntoPieces(file.subspan(start), pieces, static_cast<std::size_t>(limit) - start))
        return std::nullopt;
    std::size_t total = start;
    for (const Piece& piece : pieces) total += piece.size;
    std::vector<std::uint8_t> inflated;
    inflated.reserve(total);
    inflated.insert(inflated.end(), file.begin(), file.begin() + static_cast<long>(start));
    for (Piece& piece : pieces) {
        inflated.insert(inflated.end(), piece.bytes.get(), piece.bytes.get() + piece.size);
        piece.bytes.reset();
    }
    return inflated;
}
