#pragma once
// TIFF and Zeiss LSM: image file directories in a chain; uncompressed greyscale pages become slices.
#include "DICOMdata.h"

#include <string>

void readTiffHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
