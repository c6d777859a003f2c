#pragma once
// Sun VFF: a text header starting with "ncaa", "key=value;" lines ended by a form feed; the voxels follow.
#include "DICOMdata.h"

#include <string>

void readVffHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
