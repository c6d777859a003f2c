#pragma once
// AFNI: a .HEAD text of typed attributes beside the .BRIK data file.
#include "DICOMdata.h"

#include <string>

void readAfniHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
