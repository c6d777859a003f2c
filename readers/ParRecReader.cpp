#include "ParRecReader.h"

void readParHeader(std::string&, DICOMdata& image, bool& headerOK, bool& imageOK) {
    resetDICOMdata(image);
    headerOK = false;
    imageOK = false;
}
