#pragma once
// TIFF and Zeiss LSM: image file directories in a chain; the uncompressed pages of the largest
// geometry become the slices, smaller pages (LSM thumbnails) are passed over.
#include "DICOMdata.h"

#include <string>

void readTiffHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
