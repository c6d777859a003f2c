#pragma once
// MINC 1: a netCDF classic file; the variable "image" holds the voxels, and the variables named
// after its spatial dimensions give the voxel size and position.
#include "DICOMdata.h"

#include <string>

// Reads only the header; the voxels stay big-endian at imageStart.
void readMincHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
