#pragma once
// ECAT 7 (PET): a main header, a chain of matrix directory blocks and one subheader per matrix,
// in 512-byte blocks.
#include "DICOMdata.h"

#include <string>

// Fills image from the main header and the matrix directory; when the planes are not evenly
// spaced (one subheader block per frame), leaves every plane's offset in frameTable.
void readEcatHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
