#pragma once
// The DICOM files of a folder gathered into series and volumes from their headers alone.
// Scanners write one file per slice, named by UID or at random: the slices of a volume are
// put in order by their position along the slice normal (PS3.3 C.7.6.2.1.1), and what does not
// belong in one stack (a localizer, a second echo, a later time point) becomes a volume of its
// own.
#include "DICOMdata.h"
#include "FunctionalGroups.h"
#include "MemoryBudget.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Vector3 = std::array<double, 3>;

// One readable DICOM image file of the folder, as far as its header goes. Of a deflated file
// the inflated bytes are not kept (header.inflatedFile is empty): read it again to load it.
struct IndexedFile {
    std::string path;
    DICOMdata header;
    // Number of Frames, as far as the file's bytes can hold them (a deflated file's, as far as its
    // pixel data's length claims) and at most 65536; at least 1.
    std::int32_t frameCount = 1;
    // The fragments of encapsulated multi-frame pixel data and the palette of palette-colour
    // images, as the module-level tables would hold them after a read of this file.
    FrameTable frames;
    PaletteTables palettes;
    // Of an enhanced image (multi-frame or not): what places each frame, frameCount entries;
    // empty for a classic image, whose frames are placed by its header alone.
    std::vector<FrameGeometry> frameGeometry;
    PixelMeasures sharedPixelMeasures;
    // A deflated file: its pixels lie in the inflated bytes, which are not kept.
    bool deflated = false;
};

// One picture of a volume: a single-frame file, or one frame of a multi-frame file.
struct SliceEntry {
    std::shared_ptr<const IndexedFile> file;
    std::int32_t frame = 1; // 1-based, 1 for single-frame files
    // Image Position Patient; absent when the file gives none.
    std::optional<Vector3> position;
    // The position's distance along the volume's slice normal, mm (0 without one).
    double location = 0.0;
    std::int32_t instanceNumber = 0;
    // What tells it from slices of other volumes at the same position (0: not given): a file's
    // Echo Numbers, Temporal Position Identifier and Acquisition Number; a frame's echo (the
    // rank of its echo time among the file's), Temporal Position Index and its file's
    // Acquisition Number.
    std::int32_t echoNumber = 0;
    std::int32_t temporalPosition = 0;
    std::int32_t acquisitionNumber = 0;
    // A frame's In-Stack Position Number (0: not given): its order where positions are missing.
    std::int32_t stackPosition = 0;
};

// Slices of one geometry that stack into one volume, in order along the normal (or by
// Instance Number where positions are missing).
struct Volume {
    std::vector<SliceEntry> slices;
    // The median step between neighbouring slices, mm; the file's slice thickness or spacing
    // when fewer than two slices are placed.
    double spacing = 1.0;
    // A step more than 1.5 times or less than half the median: slices are missing.
    bool unevenSpacing = false;
    // The angle between the stacking direction (last position minus first) and the slice
    // normal, degrees; 0 unless more than the tolerance.
    double tiltDegrees = 0.0;
    // One text each for uneven spacing and gantry tilt, for the caller to show; the volume is
    // still shown as acquired.
    std::vector<std::string> messages;
    // What sets it apart from the other volumes of its set (0 where not given or not used).
    std::int32_t echoNumber = 0;
    std::int32_t temporalPosition = 0;
    std::int32_t acquisitionNumber = 0;
};

// Volumes of one geometry (orientation, rows × columns) at the same positions: the time points
// or echoes of a 4D acquisition, or a single volume.
struct VolumeSet {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    // Image Orientation Patient of the set; absent when the files give none.
    std::optional<std::array<double, 6>> orientation;
    std::optional<Vector3> normal;
    std::vector<Volume> volumes;
};

struct Series {
    // Series Instance UID; empty for files that give none (grouped by folder and matrix).
    std::string uid;
    std::string description;
    std::string modality;
    std::int64_t sliceCount = 0;
    // Of its largest volume set.
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    // The largest first; a localizer or a differently angled stack is a set of its own. Files
    // beyond 1024 orientations in one series are passed over.
    std::vector<VolumeSet> volumeSets;
};

struct SeriesIndex {
    std::string folder;
    // The series with the most slices first, then by UID.
    std::vector<Series> series;
    // Files read and files passed over (not DICOM, no pixels, unreadable).
    std::int64_t filesRead = 0;
    std::int64_t filesPassedOver = 0;
};

struct IndexOptions {
    // Threads reading headers side by side; the result is the same for any number, but for
    // deflated files, whose headers each worker inflates within its share of the memory budget.
    unsigned workers = 2;
    // Called after every file with the number of files done and the number in the folder, on
    // whichever worker read it (one call at a time).
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // Set by another thread to stop early; the index then holds the files read so far.
    const std::atomic<bool>* cancel = nullptr;
};

// Reads the header of every regular file in the folder, one file at a time per worker, each
// parse ending at the pixel data: the first 64 KiB of a file are read, and the file is mapped
// whole (and released) only when its header reaches further or its pixels are encapsulated; the
// pixel data of a deflated file is not inflated. Files
// that are not DICOM images are passed over without a message. Never raises for a file; an
// unreadable folder gives an empty index.
SeriesIndex indexFolder(const std::string& folder, const IndexOptions& options = {});

// The files already read, gathered into series: what indexFolder does after reading.
SeriesIndex gatherSeries(std::string folder, std::vector<std::shared_ptr<const IndexedFile>> files);

// Reads one file as the index does: nothing when it is not a DICOM image. Of a deflated file the
// header alone is inflated, at most memoryShare bytes of it; one whose pixel data claims more is
// passed over.
std::optional<IndexedFile> readIndexedFile(const std::string& path,
                                           std::int64_t memoryShare = memoryBudget());

// The frames of one enhanced multi-frame file as the volumes they make: split by temporal
// position (else by echo), each in order along the slice normal (else by In-Stack Position
// Number, else as stored). Nothing when the plain frame order already shows them: a single
// volume stored in its order and evenly spaced (uneven steps and a tilt are told as a series'
// are), a file without functional groups, or frames of several orientations or stacks, which
// no one volume set holds.
std::optional<VolumeSet> volumesOfFile(const std::shared_ptr<const IndexedFile>& file);

// Where a file lies in the index: its series, volume set, volume, and slice (all 0-based; the
// first frame of a multi-frame file).
struct SliceLocation {
    std::size_t series = 0;
    std::size_t volumeSet = 0;
    std::size_t volume = 0;
    std::size_t slice = 0;
};
std::optional<SliceLocation> findFile(const SeriesIndex& index, const std::string& path);
