#pragma once
// The viewer's state between events: the image description, the loaded slice's buffers and
// statistics, the window, the colour table, zoom, overlay and browsing settings. The viewer
// core owns one; the loader and the display read and write it.
#include "DICOMdata.h"
#include "MappedFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Screen colour of each display level 0..255.
struct ColourTable {
    std::array<std::uint8_t, 256> red{};
    std::array<std::uint8_t, 256> green{};
    std::array<std::uint8_t, 256> blue{};
};

// The last image a codec decoded; its buffer is reused from frame to frame.
struct CodecImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    std::int32_t bytesPerSample = 0;
    std::vector<std::uint8_t> data; // rows from the top, samples interleaved, little-endian
    const char* codec = "";         // the codec and library that decoded it
    std::int32_t reduction = 0;     // finest resolution levels left out, each halving the size

    bool valid() const { return width > 0 && height > 0 && !data.empty(); }
};

struct ViewerState {
    ::DICOMdata DICOMdata;
    std::string fileName;
    std::optional<MappedFile> fileCopy; // the whole file as opened; compressed frames come from it
    CodecImage codecImage;
    bool imageOK = false;
    bool openingFile = false; // from the start of an open until its header is accepted

    // File offset and byte length of each slice (entry k - 1 for slice k), from the frame table.
    std::vector<std::int64_t> sliceOffsets;
    std::vector<std::int64_t> sliceSizes;
    // The fragments of each slice that the file splits into several (see FrameTable).
    FrameFragments sliceFragments;
    std::int32_t sliceTableCount() const { return static_cast<std::int32_t>(sliceOffsets.size()); }
    void setSliceTable(FrameTable frames) {
        sliceOffsets = std::move(frames.frameOffsets);
        sliceSizes = std::move(frames.frameSizes);
        sliceFragments = std::move(frames.frameFragments);
    }

    // The rescale the file gives for the whole image; each grey slice on the 16-bit path folds
    // the fitting of its samples into 16 bits into the rescale of DICOMdata.
    float fileSlope = 1.0f;
    float fileIntercept = 0.0f;
    std::int32_t intSlope = 0;
    std::int32_t intIntercept = 0;
    bool intScaling = false;

    // The loaded slice, row after row, top row first. At most one is filled after a load.
    std::vector<std::uint8_t> pixels8;
    std::vector<std::int16_t> pixels16;  // stored values, not rescaled
    std::vector<std::uint8_t> pixelsRGB; // red, green, blue
    std::int32_t displayWidth = 0;
    std::int32_t displayHeight = 0;
    std::int32_t loadedSlice = 0;         // 1-based; 0 makes the next load unconditional
    std::string frameCodec;               // how the loaded slice was read or decoded
    std::int64_t preparedSlicesShown = 0; // slices shown from those decoded ahead
    std::int32_t DCMsliceMinBright = 0;
    std::int32_t DCMsliceMaxBright = 0;
    std::int32_t sliceRange = 0;
    std::int32_t sliceMidpoint = 0;
    // The loaded slice's smallest and largest value unrounded: calibrated for grey data windowed
    // in real values, stored otherwise.
    double sliceLowestValue = 0.0;
    double sliceHighestValue = 0.0;

    double DCMwinCenter = 0.0;
    double DCMwinWidth = 0.0;
    std::int32_t windowLow = 0;
    std::int32_t windowHigh = 0;
    std::int32_t contrastAngle = 0;
    std::int32_t brightnessCenter = 0;
    bool DCMuseRecommendedContrast = true;
    ColourTable colourTable;
    std::int32_t colourTableLast = 0; // last entry filled from a file palette; 0 = none
    std::int32_t DCMcolorScheme = 1;  // 1 grey, -1 inverted grey, 2 colour scale, -2 inverted

    std::int32_t DCMzoomPct = 100;
    std::int32_t buttonZoom = 100;
    bool DCMbestFitZoom = false;
    std::int32_t largestFitZoom = 500; // a host may let best fit enlarge small images further
    bool DCMsmoothOn = true;
    double DCMlineMM = 0.0;

    bool DCMoverlayOn = true;
    std::int32_t DCMoverlayColor = 0; // red in the low byte
    std::int32_t overlayPosition = 0; // 0 top left, 1 bottom left, 2 bottom right, 3 top right
    std::int32_t overlayState = 0;    // where the overlay button's colour cycle stands, 0..3

    std::string browseFileName;
    std::string browseFolder;
    std::vector<std::string> folderFiles;
    bool DCMerrorRead = false;
    bool DCMloadMultipleFiles = false;
    // Opening a single-frame DICOM file shows the volume of its folder's series that holds it,
    // slice by slice in order along the normal (a host's setting: off in the viewer window).
    bool seriesLoading = false;
    // Cine steps through the volumes (time points) at the slice shown rather than through the
    // slices, where the image has more than one volume (a host's setting).
    bool cineOverVolumes = false;
    // The folder of a series is indexed on a thread of its own while the file opened is shown
    // alone; the host collects the series once it is read (a host's setting).
    bool indexInBackground = false;
    // A large JPEG 2000 slice (a mammogram, a radiograph) shown at a zoom of a half or less is
    // decoded first at the resolution the zoom shows, then whole (a host's setting).
    bool reducedFirstPicture = false;
    // A research volume, or a multi-frame DICOM file whose frames stand in one stack, opens at
    // its middle slice rather than its first (a host's setting; a series opens at the file chosen).
    bool openAtMiddleSlice = false;
    // Grey images that store no window start from the robust range of their whole volume (or
    // series) rather than slice 1's extremes (a host's setting).
    bool volumeStartWindow = false;
    // Those values are read on a thread of their own while the first picture shows at its own
    // slice's robust range; the host collects them (a host's setting).
    bool sampleInBackground = false;
    // Resolution levels the loaded slice lacks, each halving it: its decoded samples are spread
    // over the whole frame until the full decode takes their place.
    std::int32_t loadedReduction = 0;
    // The automatic window set from a reduced slice's values: the whole slice's takes its place
    // unless the window was changed meanwhile.
    bool reducedAutomaticWindow = false;
    double reducedWindowCentre = 0.0;
    double reducedWindowWidth = 0.0;
};
