/*
 * Resets the image through resetDICOMdata and reports neither header nor image read.
 */
#include "GenesisReader.h"

void readGenesisHeader(DICOMdata& image, bool& headerOK, bool& imageOK, const std::string&) {
    resetDICOMdata(image);
    headerOK = false;
    imageOK = false;
}
