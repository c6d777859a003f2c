// One research or scanner format opened as the viewer opens it, under the file name that routes it
// there. Formats whose voxels lie in a second file take the input split in two: a 4-byte
// little-endian length, the header of that length, then the data file.
#include "FuzzSupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzViewer viewer;
    std::span<const std::uint8_t> header(data, size);
    const std::string dataName = DIB_FUZZ_DATA_NAME;
    if (!dataName.empty()) {
        if (size < 4) return 0;
        const std::size_t length = std::min<std::size_t>(
            data[0] | data[1] << 8 | data[2] << 16 | std::size_t{data[3]} << 24, size - 4);
        header = header.subspan(4, length);
        writeScratchFile(dataName, std::span<const std::uint8_t>(data, size).subspan(4 + length));
    }
    viewer.openAndStep(writeScratchFile(DIB_FUZZ_HEADER_NAME, header));
    return 0;
}
