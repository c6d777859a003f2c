#pragma once
// The functional groups of an enhanced multi-frame image (Enhanced MR, CT, PET and their kin,
// PS3.3 C.7.6.16): where the classic objects give one position for the file, these give each
// frame its own in the Per-frame Functional Groups Sequence (5200,9230), one item per frame,
// and what all frames share in the Shared Functional Groups Sequence (5200,9229). Each group is
// a sequence of one item: Plane Position (0020,9113), Plane Orientation (0020,9116), Frame
// Content (0020,9111: temporal position, stack and place in it), MR Echo (0018,9114), Pixel
// Measures (0028,9110).
#include "DICOMdata.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Pixel Measures: what Pixel Spacing, Slice Thickness and Spacing Between Slices are at the top
// level of a classic image.
struct PixelMeasures {
    std::optional<std::array<double, 2>> pixelSpacing; // between rows, then between columns, mm
    std::optional<double> sliceThickness;
    std::optional<double> spacingBetweenSlices;
};

// What places one frame: its plane, its pixels' size and its place among the stacks and time
// points.
struct FrameGeometry {
    // Image Position Patient and Image Orientation Patient of the frame.
    std::optional<std::array<double, 3>> position;
    std::optional<std::array<double, 6>> orientation;
    // Temporal Position Index (0020,9128), from 1; 0 when not given.
    std::int32_t temporalPositionIndex = 0;
    // Stack ID (0020,9056) and In-Stack Position Number (0020,9057), from 1 (0: not given).
    std::string stackID;
    std::int32_t inStackPositionNumber = 0;
    // Effective Echo Time (0018,9082), ms.
    std::optional<double> echoTime;
    // Each value of the frame's own Pixel Measures over the shared one.
    PixelMeasures measures;
};

struct FunctionalGroups {
    // One entry per frame, the shared groups under each frame's own; empty when the file has
    // no functional groups. A frame without an item of its own has the shared values alone.
    std::vector<FrameGeometry> frames;
    // Those of the shared groups alone.
    PixelMeasures shared;
};

// The functional groups of a DICOM file held in memory, for frameCount frames (what the file's
// pixels hold; items beyond it are not read). inflated: the data set of a deflated file has
// been inflated in these bytes. Never raises; a file without groups gives none, and groups
// that end early or do not parse give what was read before.
FunctionalGroups readFunctionalGroups(std::span<const std::uint8_t> file, std::int64_t frameCount,
                                      bool inflated = false);

// An enhanced image's geometry where the classic top level keeps it, for every use that takes one
// geometry for the file (planes, measurements, orientation letters): the first frame's
// orientation, position and pixel spacing, and as slice step the distance along the normal
// between neighbouring frames (the median of those that differ), else Spacing Between Slices,
// else Slice Thickness; lastFramePosition when the frames stand in one stack in order. What the
// groups do not give stays as the top level had it.
void takeFrameGeometry(const FunctionalGroups& groups, DICOMdata& data);
