// The mapping of 32-bit integer and 32- or 64-bit float samples onto 16 bits: the first byte
// chooses the sample format, the rest is the frame.
#include "DeepSamples.h"
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t kind = data[0];
    const DeepSampleFormat format{kind & 1 ? 8 : 4, (kind & 2) != 0, (kind & 4) != 0,
                                  kind & 8 ? ByteOrder::big : ByteOrder::little};
    std::vector<std::int16_t> stored((size - 1) / 4 + (kind >> 4));
    mapTo16Bit({data + 1, size - 1}, format, stored);
    return 0;
}
