#include "DeflatedDataSet.h"

#include <algorithm>
#include <zlib.h>

namespace {

// Some writers wrap the stream in a zlib header (RFC 1950) against the standard; the header's
// check bits tell it from a raw deflate stream.
bool hasZlibHeader(std::span<const std::uint8_t> stream) {
    return stream.size() >= 2 && (stream[0] & 0x0F) == 8 && (stream[0] * 256 + stream[1]) % 31 == 0;
}

// Inflates stream after what output already holds; false when more than limit bytes would be
// needed.
bool inflateInto(std::span<const std::uint8_t> stream, std::vector<std::uint8_t>& output,
                 std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, hasZlibHeader(stream) ? MAX_WBITS : -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream.data());
    std::size_t inputLeft = stream.size();
    int status = Z_OK;
    bool fits = true;
    while (status == Z_OK) {
        if (output.size() == limit) {
            fits = false;
            break;
        }
        const std::size_t used = output.size();
        output.resize(std::min(limit, std::max<std::size_t>(used * 2, used + 65536)));
        z.next_out = output.data() + used;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(output.size() - used, 1u << 30));
        const std::size_t chunk = std::min<std::size_t>(inputLeft, 1u << 30);
        z.avail_in = static_cast<uInt>(chunk);
        status = inflate(&z, Z_NO_FLUSH);
        inputLeft -= chunk - z.avail_in;
        output.resize(static_cast<std::size_t>(z.next_out - output.data()));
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
    std::vector<std::uint8_t> inflated(file.begin(), file.begin() + static_cast<long>(start));
    if (!inflateInto(file.subspan(start), inflated, static_cast<std::size_t>(limit)))
        return std::nullopt;
    return inflated;
}
