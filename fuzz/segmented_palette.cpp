// Segmented palettes over an index image: the input is the file; its first 35 bytes say where
// the three tables and the index image lie in it (little-endian 32-bit position and size
// pairs), the pixel count (16 bits) and the kind of index image (bit 0: two bytes an index,
// bit 1: RLE-coded, bit 2: big-endian).
#include "FuzzSupport.h"
#include "Palette.h"

#include <vector>

namespace {

std::int64_t word32(const std::uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::int64_t>(at[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    if (size < 35) return 0;
    // Positions may point a little past the end, as a damaged file's do.
    const auto place = [&](int index) {
        return word32(data + 4 * index) % static_cast<std::int64_t>(size + 16);
    };
    const std::uint8_t kind = data[34];
    const SegmentedPalette palette{place(0),
                                   place(1),
                                   place(2),
                                   place(3),
                                   place(4),
                                   place(5),
                                   kind & 4 ? ByteOrder::big : ByteOrder::little};
    const IndexImage indexImage{kind & 1 ? 2 : 1, (kind & 2) != 0};
    const std::int64_t pixels = data[32] | data[33] << 8;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(3 * pixels));
    decodeSegmentedPalette({data, size}, rgb, pixels, palette, indexImage, place(7), place(6));
    return 0;
}
