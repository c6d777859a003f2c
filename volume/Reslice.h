#pragma once
// A volume held whole, and its axial, coronal and sagittal planes as radiologists read them:
// axial with the patient's right on the screen's left and anterior at the top; coronal with the
// right on the left and superior at the top; sagittal with anterior on the left and superior at
// the top. The volume is kept as the viewer shows its slices; the planes are read through the
// permutation with flips that brings it to the display layout (columns towards L, rows towards
// P, slices towards S), so nothing is copied or resampled. An oblique volume is shown on its
// nearest axes.
#include "Orientation.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct ViewerState;

enum class Plane { axial, coronal, sagittal };

// Where the slices of a volume lie: its voxel size and, when the image says, the patient
// position of each voxel index (LPS mm, a 3 × 4 row-major affine).
struct VolumeGeometry {
    std::array<double, 3> voxelSizes{1.0, 1.0, 1.0};
    std::array<double, 12> voxelToLps{};
    // False when the image gives no orientation: the slices are then taken as axial, as shown.
    bool oriented = false;
};

struct VoxelVolume {
    // As the viewer shows it: columns fastest, then rows, then slices.
    std::array<std::int64_t, 3> dims{};
    // Stored values; calibrated = voxel × slope + intercept, one rescale for the whole volume.
    std::vector<std::int16_t> voxels;
    float slope = 1.0f;
    float intercept = 0.0f;
    VolumeGeometry geometry;
    // How the display layout runs in the stored one.
    Reorientation layout;
    bool oblique = false;
};

// A stack of slices placed by Image Orientation Patient, the first slice's position and the
// last's (the slice step between them); without the last, the step is zMM along the slice
// normal. Without an orientation the geometry is not oriented.
VolumeGeometry stackGeometry(const std::optional<std::array<double, 6>>& orientation,
                             const std::optional<std::array<double, 3>>& first,
                             const std::optional<std::array<double, 3>>& last, std::int64_t slices,
                             const std::array<double, 3>& voxelSizes);

// The geometry's transform in RAS (NIfTI's world), for the orientation functions.
std::array<double, 12> voxelToRas(const VolumeGeometry& geometry);

// The volume's layout from its geometry (the axes as shown where the geometry has none or is
// singular).
Reorientation displayLayout(const std::array<std::int64_t, 3>& dims,
                            const VolumeGeometry& geometry);

// A plane's picture: width × height pixels of the given size in mm; slices of the plane, each
// slice's position along its axis in mm.
struct PlaneGrid {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t slices = 0;
    double pixelWidthMM = 1.0;
    double pixelHeightMM = 1.0;
    double sliceSpacingMM = 1.0;
    // Offsets into the voxels: of the picture's first pixel on slice 0, and the steps along a
    // picture row, down a column and from slice to slice.
    std::int64_t origin = 0;
    std::int64_t stepRight = 0;
    std::int64_t stepDown = 0;
    std::int64_t stepSlice = 0;
};

PlaneGrid planeGrid(const VoxelVolume& volume, Plane plane);

// A point of the display layout (column towards L, row towards P, slice towards S).
using DisplayPoint = std::array<std::int64_t, 3>;

// The slice of a plane through a point, and the point's place in that plane's picture.
std::int64_t planeSlice(Plane plane, const DisplayPoint& point, const VoxelVolume& volume);
std::array<std::int64_t, 2> planePixel(Plane plane, const DisplayPoint& point,
                                       const VoxelVolume& volume);
// The point under a plane's picture pixel, on its slice; the other coordinate taken from
// through.
DisplayPoint pointAt(Plane plane, std::int64_t x, std::int64_t y, const DisplayPoint& through,
                     const VoxelVolume& volume);
// The display point of a stored voxel index, and the stored voxel's offset of a display point.
DisplayPoint displayPoint(const VoxelVolume& volume, const std::array<std::int64_t, 3>& stored);
std::int64_t voxelOffset(const VoxelVolume& volume, const DisplayPoint& point);
// The stored voxel index (column, row, slice as shown) of a display point.
std::array<std::int64_t, 3> storedIndex(const VoxelVolume& volume, const DisplayPoint& point);

// The stored values of one slice of a plane, width × height, rows top down. Throws
// std::out_of_range for a slice outside the plane.
std::vector<std::int16_t> reslice(const VoxelVolume& volume, Plane plane, std::int64_t slice);

// The screen colour (0xAARRGGBB) of every stored value under a window (calibrated centre and
// width), as the viewer shows a 16-bit slice in look's colour scheme.
using PlaneColours = std::vector<std::uint32_t>;
PlaneColours planeColours(const VoxelVolume& volume, double centre, double width,
                          const ViewerState& look);

// A slice's picture in those colours, width × height. Throws std::out_of_range for a slice
// outside the plane and std::invalid_argument for a picture of another size.
void windowPlane(const VoxelVolume& volume, Plane plane, std::int64_t slice,
                 const PlaneColours& colours, std::span<std::uint32_t> picture);

// The position of a plane's slice along the patient axis it steps on (x for sagittal, y for
// coronal, z for axial), LPS mm; the slice times the spacing for a volume without orientation.
double slicePositionMM(const VoxelVolume& volume, Plane plane, std::int64_t slice);

// The patient direction each edge of a plane's picture faces.
EdgeLetters planeEdgeLetters(Plane plane);

// The calibrated value of a display point.
double calibratedValue(const VoxelVolume& volume, const DisplayPoint& point);
