// The DICOM header parse over any bytes: acceptance, element walk, items and fragments.
#include "DicomReader.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    DICOMdata header;
    bool imageOK = false;
    bool headerOK = false;
    resetDICOMdata(header);
    parseDICOMstream({data, size}, imageOK, headerOK, header);
    frameTable.clear();
    paletteTables.clear();
    return 0;
}
