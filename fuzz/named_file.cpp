// One research or scanner format opened as the viewer opens it, under the file name that routes it
// there. Formats whose voxels lie in a second file take the input split in two: a 4-byte
// little-endian length, the header of that length, then the data file.
#include "FuzzSupport.h"

// Each target's own file defines them; the data name is empty for one-file formats.
extern const char fuzzHeaderName[];
extern const char fuzzDataName[];

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzViewer viewer;
    const std::span<const std::uint8_t> input(data, size);
    const std::string dataName = fuzzDataName;
    const auto name = dataName.empty() ? writeScratchFile(fuzzHeaderName, input)
                                       : writeHeaderAndData(fuzzHeaderName, dataName, input);
    if (name) viewer.openAndStep(*name);
    return 0;
}
