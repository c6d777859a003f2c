#pragma once
// GE Genesis Signa: an image header of fixed sections (suite, exam, series, image) in front of 16-bit big-endian pixels, plain or behind a DAT-tape block.
#include "DICOMdata.h"

#include <string>

void readGenesisHeader(DICOMdata& image, bool& headerOK, bool& imageOK, const std::string& fileName);
