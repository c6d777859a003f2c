#pragma once
// Picker: an 8192-byte header starting with "*** " that holds a keyword database of named
// records, in front of a square image of 16-bit big-endian pixels.
#include "DICOMdata.h"

#include <string>

void readPickerHeader(DICOMdata& image, bool& headerOK, bool& imageOK, const std::string& fileName);
