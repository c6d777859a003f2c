// An Analyze pair opened as the viewer opens it: the first 348 bytes are the header (.hdr),
// the rest the data file (.img).
#include "FuzzSupport.h"

constexpr std::size_t analyzeHeaderSize = 348;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzViewer viewer;
    if (size < analyzeHeaderSize) return 0;
    const std::span<const std::uint8_t> input(data, size);
    writeScratchFile("pair.hdr", input.first(analyzeHeaderSize));
    viewer.openAndStep(writeScratchFile("pair.img", input.subspan(analyzeHeaderSize)));
    return 0;
}
