// The JPEG-LS decoder (CharLS) over any stream, in the decoder process as the loader reaches it.
#include "CodecDecode.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DecoderFuzzSetup setup;
    static CodecImage image;
    decodeJpegImage({data, size}, JpegColour::dicomRgb, image);
    return 0;
}
