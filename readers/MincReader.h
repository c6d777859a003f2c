#pragma once
// MINC 1: a netCDF classic file; dimensions, variables and attributes describe the image variable's voxels.
#include "DICOMdata.h"

#include <string>

void readMincHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
