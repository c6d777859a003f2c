#pragma once
// NIfTI-1 and NIfTI-2: a fixed binary header (348 or 540 bytes) followed by the voxels in one
// ".nii" file, possibly gzip-compressed (".nii.gz"), or an ".hdr"/".img" pair.
#include "DICOMdata.h"

#include <cstdint>
#include <span>
#include <string>

// Whether the bytes begin a NIfTI header, of a ".nii" file or of a pair's ".hdr", or a gzip
// stream whose first bytes inflate to one.
bool isNiftiHeader(std::span<const std::uint8_t> head);
// The same of a file's first bytes; false when it cannot be read.
bool isNiftiHeaderFile(const std::string& fileName);

// Reads the header into image. fileName names the header (or the single file) on entry, and the
// data file of a pair on return. A compressed file is inflated into image.inflatedFile, to which
// imageStart then refers; so are four-channel colour voxels, converted to three channels.
void readNiftiHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);
