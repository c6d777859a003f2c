#pragma once
// ECAT 7 (PET): a main header, a chain of matrix directory blocks and one subheader per matrix, in 512-byte blocks.
#include "DICOMdata.h"

#include <string>

void readEcatHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
