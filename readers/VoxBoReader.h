#pragma once
// VoxBo CUB1: a text header of "Key: value" lines ended by a form feed and a line feed; the voxels follow.
#include "DICOMdata.h"

#include <string>

void readVoxBoHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
