#pragma once
// Philips PAR/REC: a PAR text header (general lines, comments, one image-definition line per slice) beside the REC voxel file.
#include "DICOMdata.h"

#include <string>

void readParHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
