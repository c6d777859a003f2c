// di_export: the viewer's core on the command line, for inspection and scripting.
#include "DICOMdataFields.h"
#include "DicomReader.h"
#include "IoError.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t framesListed = 8;

constexpr std::string_view usage = R"(usage: di_export --info FILE
       di_export --help

  --info FILE   read FILE's header and print every image-description field as
                name=value, one a line, in record order; then headerOK, imageOK,
                the frame table (count and first entries as offset,size) and the
                palette table counts. Messages the reader shows go to standard
                error as "message: <text>".

Exit status: 0 when the header and the image were accepted, 1 otherwise,
2 on a usage error.
)";

void printInfo(const DICOMdata& data, bool headerOK, bool imageOK) {
    for (const auto& [name, value] : describeFields(data))
        std::cout << name << '=' << value << '\n';
    std::cout << "headerOK=" << (headerOK ? "true" : "false") << '\n'
              << "imageOK=" << (imageOK ? "true" : "false") << '\n'
              << "frameOffsetCount=" << frameTable.frameOffsetCount() << '\n';
    const std::size_t listed = std::min(frameTable.frameOffsetCount(), framesListed);
    for (std::size_t i = 0; i < listed; ++i)
        std::cout << "frame[" << i << "]=" << frameTable.frameOffsets[i] << ','
                  << frameTable.frameSizes[i] << '\n';
    std::cout << "redLutCount=" << paletteTables.redLut.size() << '\n'
              << "greenLutCount=" << paletteTables.greenLut.size() << '\n'
              << "blueLutCount=" << paletteTables.blueLut.size() << '\n';
}

int runInfo(std::string fileName) {
    DICOMdata data;
    bool imageOK = false;
    bool headerOK = false;
    readDICOMheader(fileName, imageOK, headerOK, data);
    printInfo(data, headerOK, imageOK);
    return headerOK && imageOK ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "--help" && argc == 2) {
        std::cout << usage;
        return 0;
    }
    if (command != "--info" || argc != 3) {
        std::cerr << usage;
        return 2;
    }
    try {
        return runInfo(argv[2]);
    } catch (const IoError& error) {
        std::cerr << "error: " << error.what() << '\n';
        return 1;
    }
}
