// A deflated DICOM file: a fixed meta header naming the deflated transfer syntax, then the input
// as its deflate stream, inflated and parsed.
#include "DicomReader.h"
#include "FuzzSupport.h"

#include <string_view>
#include <vector>

namespace {

// DICM and an explicit little-endian transfer syntax element naming 1.2.840.10008.1.2.1.99.
std::vector<std::uint8_t> metaHeader() {
    std::vector<std::uint8_t> meta(128, 0);
    constexpr std::string_view uid = "1.2.840.10008.1.2.1.99";
    for (const char c : std::string_view("DICM\x02\x00\x10\x00UI\x16\x00", 12))
        meta.push_back(static_cast<std::uint8_t>(c));
    meta.insert(meta.end(), uid.begin(), uid.end());
    return meta;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DecoderFuzzSetup setup;
    static const std::vector<std::uint8_t> meta = metaHeader();
    std::vector<std::uint8_t> file = meta;
    file.insert(file.end(), data, data + size);
    DICOMdata header;
    bool imageOK = false;
    bool headerOK = false;
    resetDICOMdata(header);
    parseDICOMstream(file, imageOK, headerOK, header);
    frameTable.clear();
    paletteTables.clear();
    return 0;
}
