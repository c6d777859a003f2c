/*
 * Resets the image through resetDICOMdata and reports neither header nor image read.
 */
#include "VisionReader.h"

void readVisionHeader(DICOMdata& image, bool& headerOK, bool& imageOK, const std::string&) {
    resetDICOMdata(image);
    headerOK = false;
    imageOK = false;
}
