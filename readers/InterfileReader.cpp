#include "InterfileReader.h"

void readInterfileHeader(std::string&, DICOMdata& image, bool& headerOK, bool& imageOK) {
    resetDICOMdata(image);
    headerOK = false;
    imageOK = false;
}
