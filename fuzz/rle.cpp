// RLE fragments: two bytes of pixel count and one of kind (grey 8-bit, colour 8-bit, 16-bit,
// 32-bit, colour 32-bit) in front of the fragment.
#include "Rle.h"
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    if (size < 3) return 0;
    const std::int64_t pixels = data[0] | data[1] << 8;
    const int kind = data[2] % 5;
    const std::span<const std::uint8_t> file(data, size);
    const auto length = static_cast<std::int64_t>(size) - 3;
    if (kind >= 3) {
        const int samplesPerPixel = kind == 3 ? 1 : 3;
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(pixels) * 4 * samplesPerPixel);
        decodeRle32(file, samples, length, 3, pixels, samplesPerPixel);
    } else if (kind == 2) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(pixels));
        decodeRle16(file, samples, pixels, length, 3);
    } else {
        const int segments = kind == 0 ? 1 : 3;
        std::vector<std::uint8_t> destination(static_cast<std::size_t>(pixels * segments));
        decodeRle8(file, destination, segments, length, 3, pixels);
    }
    return 0;
}
