// The 12-bit lossy JPEG decoder over any stream.
#include "Jpeg12.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DecoderFuzzSetup setup;
    static CodecImage image;
    decodeJpeg12({data, size}, image, 0);
    return 0;
}
