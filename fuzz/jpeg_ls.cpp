// The JPEG-LS decoder (CharLS) over any stream.
#include "FuzzSupport.h"
#include "JpegLs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DecoderFuzzSetup setup;
    static CodecImage image;
    decodeJpegLs({data, size}, image, 0);
    return 0;
}
