#include "DicomReader.h"

#include "DicomParse.h"
#include "FileNames.h"
#include "MappedFile.h"
#include "Messages.h"

namespace {
// Smaller files that no other format claims are not DICOM images.
constexpr std::size_t smallestDicomFile = 301;
} // namespace

void readDICOMheader(std::string& fileName, bool& imageOK, bool& headerOK, DICOMdata& data) {
    imageOK = true;
    headerOK = false;
    if (!fileExists(fileName)) {
        imageOK = false;
        showMessage("ERROR" + fileName);
        return;
    }
    resetDICOMdata(data);
    const MappedFile file(fileName);
    if (file.bytes().empty()) {
        imageOK = false;
        return;
    }
    // The signature tests of the other formats belong here, before DICOM acceptance.
    if (file.bytes().size() < smallestDicomFile) {
        imageOK = false;
        return;
    }
    parseDICOMstream(file.bytes(), imageOK, headerOK, data);
}

void parseDICOMstream(std::span<const std::uint8_t> file, bool& imageOK, bool& headerOK,
                      DICOMdata& data) {
    imageOK = true;
    headerOK = false;
    DicomParse(file, data, imageOK, headerOK).run();
    if (!headerOK) imageOK = false;
}
