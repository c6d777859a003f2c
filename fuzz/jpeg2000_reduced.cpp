// Classic JPEG 2000 (OpenJPEG) decoded without its finest resolution levels, the smaller picture
// spread over the frame, as a large image's first picture is: the input's first byte asks for
// the levels, the rest is the code stream. The frame holds up to 512 x 512 16-bit samples.
#include "CodecDecode.h"
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DecoderFuzzSetup setup;
    static CodecImage image;
    static std::vector<std::uint8_t> frame(2 * 512 * 512);
    if (size < 1) return 0;
    decodeWithCodec({data + 1, size - 1}, frame, static_cast<std::int64_t>(frame.size()), image, 0,
                    0, data[0] % 8);
    return 0;
}
