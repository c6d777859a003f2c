#pragma once
// Siemens Magnetom Vision: a 6144-byte big-endian header in front of 16-bit big-endian pixels,
// one image or a square mosaic of equally sized images.
#include "DICOMdata.h"

#include <string>

void readVisionHeader(DICOMdata& image, bool& headerOK, bool& imageOK, const std::string& fileName);
