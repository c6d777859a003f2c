#pragma once
// Philips PAR/REC: a PAR text header (general lines, comments, one image-definition line per
// stored image) beside the REC voxel file. Versions 3 and 4 to 4.2 differ in their columns.
#include "DICOMdata.h"

#include <string>

void readParHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
