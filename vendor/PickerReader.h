#pragma once
// Picker: a text header of named records starting with "*** " in front of 16-bit pixels.
#include "DICOMdata.h"

#include <string>

void readPickerHeader(DICOMdata& image, bool& headerOK, bool& imageOK, const std::string& fileName);
