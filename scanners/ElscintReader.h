#pragma once
// Elscint: a 396-byte little-endian header starting with 0xFACE in front of 16-bit pixels, stored
// or compressed.
#include "DICOMdata.h"

#include <string>

void readElscintHeader(DICOMdata& image, bool& headerOK, bool& imageOK,
                       const std::string& fileName);
