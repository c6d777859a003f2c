#pragma once
// Encapsulated pixel data (DICOM PS3.5 A.4): after an item holding the Basic Offset Table, each
// frame is one or more fragments in order. Which fragments make which frame is told by the
// Extended Offset Table (7FE0,0001) with its lengths (7FE0,0002), else by the Basic Offset
// Table, else by there being one fragment a frame, else by where each frame's code stream starts.
#include "DICOMdata.h"
#include "DicomValues.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One fragment: where its item tag stands and where its value lies (its length cut to what the
// file holds).
struct PixelFragment {
    std::int64_t itemOffset = 0;
    ByteRange value;
};

// What a frame's code stream starts with, where no table tells the frames apart.
enum class FrameStart { jpeg, jpeg2000, rle };

struct EncapsulatedPixelData {
    std::vector<std::uint32_t> basicOffsets; // empty: no Basic Offset Table
    std::vector<std::uint64_t> extendedOffsets;
    std::vector<std::uint64_t> extendedLengths;
    std::vector<PixelFragment> fragments; // those after the Basic Offset Table's item
    // The sequence delimiter ended the fragments; otherwise the file ended first, and the tables
    // may place frames past its end, which are then missing rather than a contradiction.
    bool whole = false;
};

// The frames of the pixel data, at most frameCount (at least one), into frames; an error message
// instead when an offset table contradicts the fragments.
std::optional<std::string> groupFragmentsIntoFrames(const EncapsulatedPixelData& pixels,
                                                    std::int64_t frameCount, FrameStart start,
                                                    Bytes file, FrameTable& frames);
