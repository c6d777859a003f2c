/*
 * Resets the image through resetDICOMdata and reports neither header nor image read.
 */
#include "ElscintReader.h"

void readElscintHeader(DICOMdata& image, bool& headerOK, bool& imageOK, const std::string&) {
    resetDICOMdata(image);
    headerOK = false;
    imageOK = false;
}
