#pragma once
// Siemens Magnetom Vision: a 6144-byte big-endian header in front of 16-bit pixels, single images or mosaics.
#include "DICOMdata.h"

#include <string>

void readVisionHeader(DICOMdata& image, bool& headerOK, bool& imageOK, const std::string& fileName);
