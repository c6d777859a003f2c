// GE Genesis decompression: a byte each of width and height (1 to 256), a byte choosing coded
// or packed rows (or both), then the file the decoder reads. Packed rows take their table from
// byte 1 of that file (a table offset of 0 means none) and their data from just after it.
#include "FuzzSupport.h"
#include "GenesisDecode.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    if (size < 3) return 0;
    const std::int32_t width = data[0] + 1;
    const std::int32_t height = data[1] + 1;
    const bool packed = data[2] & 1;
    const bool compressed = !packed || (data[2] & 2);
    const std::span<const std::uint8_t> file(data + 3, size - 3);
    const std::int64_t packOffset = packed ? 1 : 0;
    const std::int64_t offset = packed ? 1 + std::int64_t{height} * 4 : 0;
    if (!genesisDataFits(file, offset, packOffset, height, width)) return 0;
    std::vector<std::int16_t> pixels(static_cast<std::size_t>(width) * height);
    if (compressed)
        decodeGenesis(file, pixels, offset, packOffset, height, width);
    else
        unpackGenesis(file, pixels, offset, packOffset, height, width);
    return 0;
}
