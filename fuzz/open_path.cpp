// The whole open of the viewer core: header, every transfer syntax through the loader and its
// decoders, window and picture; then the last frame, as a step would show it.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzViewer viewer;
    viewer.openAndStep(writeScratchFile("input.dcm", {data, size}));
    return 0;
}
