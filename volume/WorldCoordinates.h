#pragma once
// Where a voxel of the shown stack lies, told as the file's own world tells it: DICOM in LPS
// patient millimetres (as DICOM tools report them); NIfTI and the research formats in RAS
// millimetres (as FSL, SPM, nibabel and the MNI atlases report them) with the voxel index as
// the file stores it (i, j, k from 0, which the display layout may have turned). And back: a
// typed world or voxel position to the voxel of the stack it falls in.
#include "Reslice.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct WorldFrame {
    // The shown stack: its voxel index (column, row, slice from 0) to LPS millimetres.
    VolumeGeometry geometry;
    std::array<std::int64_t, 3> dims{};
    // The file's own stored voxel index to RAS millimetres, for the formats whose world is RAS.
    std::optional<std::array<double, 12>> storedVoxelToRas;
    std::array<std::int64_t, 3> storedDims{};
};

// A point of the stack (voxel index, from 0): "LPS 12.0 -34.5 7.8 mm", or for a RAS file
// "RAS -12.0 34.5 7.8 mm  voxel 10 20 5"; nothing for a stack that does not say where it lies.
std::string worldText(const WorldFrame& frame, const std::array<double, 3>& stackVoxel);

// "RAS" or "LPS": the convention worldText and stackVoxelAt use for the frame.
std::string worldConvention(const WorldFrame& frame);

// The voxel of the stack a typed position falls in: three numbers, millimetres in the frame's
// convention, or after "voxel" (or "v") the file's stored voxel index (the stack's own index
// where the file keeps no transform of its own). Nothing, with the reason, when the text is not
// a position or the position lies outside the stack.
struct TypedPosition {
    std::optional<std::array<std::int64_t, 3>> stackVoxel;
    std::string refusal;
};
TypedPosition stackVoxelAt(const WorldFrame& frame, const std::string& typed);
