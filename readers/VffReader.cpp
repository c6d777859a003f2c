#include "VffReader.h"

void readVffHeader(const std::string&, DICOMdata& image, bool& headerOK, bool& imageOK) {
    resetDICOMdata(image);
    headerOK = false;
    imageOK = false;
}
