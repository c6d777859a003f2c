#include "AfniReader.h"

void readAfniHeader(std::string&, DICOMdata& image, bool& headerOK, bool& imageOK) {
    resetDICOMdata(image);
    headerOK = false;
    imageOK = false;
}
