#pragma once
// Where a volume's axes run in the patient, and how it is shown as radiologists read axial
// slices: the patient's right on the screen's left, anterior at the top, slice 1 the most
// inferior. Patient coordinates are DICOM's LPS (+x towards the patient's left, +y posterior,
// +z superior); research formats give a voxel-to-RAS transform (NIfTI's world: x and y
// negated), taken here as a 3 × 4 row-major affine from voxel index to millimetres.
//
// The display layout's columns run towards L, its rows towards P, its slices towards S. A
// volume stored otherwise is reached by permuting and flipping its axes only, never resampled:
// an oblique volume is shown in its nearest axes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// For each voxel axis (i, j, k) the LPS axis it runs along most nearly (0 x, 1 y, 2 z) and its
// sign there (+1 towards L, P or S; -1 towards R, A or I).
struct AxisMapping {
    std::array<int, 3> patientAxis;
    std::array<int, 3> sign;
};

// The nearest permutation with flips of a possibly oblique or sheared transform: its direction
// part is made orthogonal (the polar factor, the orthogonal matrix closest to it), then each
// voxel axis in turn takes the patient axis it has the largest share of among those left.
// Nothing for a singular transform or one that is not finite.
std::optional<AxisMapping> nearestAxes(const std::array<double, 12>& voxelToRas);

// The letter each voxel axis runs towards, e.g. "RAS" for a NIfTI file stored as LPS's x and y
// reversed, "LAS" for FSL's radiological order, "PSR" for a sagittal acquisition.
std::string axisCodes(const AxisMapping& mapping);

// A voxel axis further than this from its nearest patient axis makes the transform oblique.
// NIfTI keeps its transforms in single precision, which puts an axis some 1e-7 radians off;
// this is well above that and well below a tilt that a reader of the picture could see.
constexpr double obliqueRadians = 1e-3;

// Whether any voxel axis lies more than obliqueRadians from its nearest patient axis (a
// singular or non-finite transform is not oblique: it has no axes to speak of).
bool isOblique(const std::array<double, 12>& voxelToRas);

// How the stored volume becomes the display layout.
struct Reorientation {
    // Display: columns (towards L), rows (towards P), slices (towards S).
    std::array<std::int64_t, 3> dims;
    std::array<double, 3> voxelSizes;
    std::array<std::int64_t, 3> storedDims;
    // The stored axis each display axis runs along, and whether it runs against it.
    std::array<int, 3> storedAxis;
    std::array<bool, 3> reversed;
};

// Throws std::invalid_argument when the mapping is not a permutation with signs ±1.
Reorientation planReorientation(const AxisMapping& mapping, std::array<std::int64_t, 3> storedDims,
                                std::array<double, 3> storedVoxelSizes);

// Whether the display layout is the stored one (no copy needed).
bool isIdentity(const Reorientation& plan);

// Copies one volume (first stored axis fastest) into the display layout (columns fastest, then
// rows, then slices). bytesPerVoxel is 1, 2, 3, 4 or 8; both spans must hold exactly the
// volume's voxels, else std::invalid_argument is thrown and nothing is written.
void reorientVolume(std::span<const std::uint8_t> stored, std::span<std::uint8_t> display,
                    const Reorientation& plan, int bytesPerVoxel);

// The transform of the display layout: display voxel index to RAS mm.
std::array<double, 12> displayVoxelToRas(const Reorientation& plan,
                                         const std::array<double, 12>& storedVoxelToRas);

// The centre of the first displayed voxel (column 0, row 0, slice 0), in LPS mm: DICOM's Image
// Position Patient of the display's first slice.
std::array<double, 3> firstVoxelLps(const Reorientation& plan,
                                    const std::array<double, 12>& storedVoxelToRas);

// DICOM's Image Orientation Patient of a transform's first two voxel axes (the direction of
// increasing column, then of increasing row), unit vectors in LPS. A transform that is not
// oblique gives its axes exactly (1, 0, 0, 0, 1, 0 for the display layout).
std::array<double, 6> orientationPatient(const std::array<double, 12>& voxelToRas);

// The letters at the middle of a picture's edges: the patient direction each edge faces.
struct EdgeLetters {
    std::string left, right, top, bottom;
    bool operator==(const EdgeLetters&) const = default;
};

// A direction's second letter is given when its second largest component is at least this
// share of its length (the direction is then some 14.5° or more off its main axis).
constexpr double secondLetterShare = 0.25;

// From Image Orientation Patient: the right edge is where the row direction points, the bottom
// where the column direction points, the left and top edges face the opposite ways. An oblique
// direction gets two letters, the dominant first ("LP"); a zero or non-finite one none.
EdgeLetters edgeLetters(const std::array<double, 6>& imageOrientationPatient);
