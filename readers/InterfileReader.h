#pragma once
// Interfile: a text header of "key := value" lines; the data follow in the same file or in a file the header names.
#include "DICOMdata.h"

#include <string>

void readInterfileHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
