// An Analyze pair opened as the viewer opens it: the first 348 bytes are the header (.hdr),
// the rest the data file (.img).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzViewer viewer;
    if (const auto name = writeAnalyzePair({data, size})) viewer.openAndStep(*name);
    return 0;
}
