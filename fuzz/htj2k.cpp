// The HTJ2K decoder (OpenJPH) over any stream, as the codec dispatch hands it one: after the
// main header's SIZ segment has been checked against the memory budget.
#include "CodecDecode.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DecoderFuzzSetup setup;
    static CodecImage image;
    static std::vector<std::uint8_t> frame;
    decodeWithCodec({data, size}, frame, 0, image, 0, 0);
    return 0;
}
