#pragma once
// GE Genesis Signa: an "IMGF" image header in front of 16-bit big-endian pixels (plain, packed or
// compressed), at the start of the file, behind other data, or behind a DAT-tape header.
#include "DICOMdata.h"

#include <string>

void readGenesisHeader(DICOMdata& image, bool& headerOK, bool& imageOK,
                       const std::string& fileName);
