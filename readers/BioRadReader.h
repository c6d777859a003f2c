#pragma once
// BioRad PIC: a 76-byte little-endian header, the 8- or 16-bit voxels, then notes.
#include "DICOMdata.h"

#include <string>

void readBioRadHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
