// The lossless JPEG decoder over any stream, into 8-bit and 16-bit destinations.
#include "FuzzSupport.h"
#include "LosslessJpeg.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    static std::vector<std::int16_t> samples(1 << 16);
    static std::vector<std::uint8_t> bytes(3 << 16);
    decodeLosslessJpeg({data, size}, 0, static_cast<std::int64_t>(size), samples, bytes);
    return 0;
}
