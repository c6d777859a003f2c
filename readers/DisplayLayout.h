#pragma once
// Research volumes shown on their nearest canonical axes, as radiologists read axial slices
// (Orientation.h): the voxels turned in memory, or stored axial slices flipped as they are read.
#include "DICOMdata.h"

#include <cstdint>
#include <span>
#include <string_view>

// Puts image, whose reader set voxelToRas (stored voxel order) and orientationSource, in the
// display layout, and gives it the orientation and first position a DICOM slice would have.
// data holds the stored voxels from imageStart, or at the frame table's offsets when the reader
// left one. Nothing changes without a usable transform; a volume too large to turn is shown as
// stored, saying so with the format's name ("NIfTI", "MINC", ...).
void showInDisplayLayout(DICOMdata& image, std::span<const std::uint8_t> data,
                         std::string_view formatName);
