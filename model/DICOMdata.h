#pragma once
// The description of the open image that every header reader fills and every later stage
// reads, with its two module-level companions: the palette tables and the frame table.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A linear mapping from stored to real values: real = stored × slope + intercept.
struct Rescale {
    double slope = 1.0;
    double intercept = 0.0;
};

// A Modality LUT (PS3.3 C.11.1.1): stored values from firstMapped on take the entries in turn;
// values below it take the first entry, values beyond the table the last. It replaces the
// rescale.
struct ModalityLut {
    std::int32_t firstMapped = 0;
    std::vector<std::uint16_t> entries; // never empty
    std::uint16_t highestEntry = 0;
};

// Field order and defaults are those every reader relies on after resetDICOMdata.
// File positions and byte lengths are 64-bit so that files above 2 GB keep exact offsets.
struct DICOMdata {
    std::int32_t xDim = 1;
    std::int32_t yDim = 1;
    std::int32_t zDim = 1;
    std::int32_t tDim = 1;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    std::int32_t originZ = 0;
    double xMM = 1.0;
    double yMM = 1.0;
    double zMM = 1.0;
    bool bigEndianSource = false;
    bool floatData = false;
    bool rleCompressed = false;
    bool genesisCompressed = false;
    bool jpegLossless = false;
    bool jpegLossy = false;
    bool jpeg2000Lossless = false;
    bool jpeg2000 = false;
    bool elscintCompressed = false;
    bool minMaxValid = false;
    float slope = 1.0f;
    float intercept = 0.0f;
    float kV = 0.0f;
    float mA = 0.0f;
    float TR = 0.0f;
    float TE = 0.0f;
    std::int32_t siemensSliceOrder = 2; // 0 or 1 when the file states it, 2 = not stated
    std::int32_t mosaicSlices = 0;
    std::int32_t mosaicX = 1;
    std::int32_t mosaicY = 1;
    std::int64_t compressedSize = 0;
    std::int64_t compressedOffset = 0;
    std::int32_t seriesNumber = 0;
    std::int32_t acquisitionNumber = 0;
    std::int32_t imageNumber = 0;
    std::int32_t photometric = 2; // 1 inverted grey, 2 grey, 3 other colour, 4 YBR
    std::int32_t samplesPerPixel = 1;
    std::int32_t planarConfig = 0;
    std::int64_t imageStart = 0;
    std::int32_t littleEndian = 0; // 1 little-endian, 0 big-endian
    std::int32_t allocBits = 16;
    std::int32_t storedBits = 16;
    std::int64_t imageBytes = 0;
    std::int32_t windowWidth = 0;
    std::int32_t windowCenter = 0;
    // Every window the file recommends, in its order: DICOM's Window Center, Width and their
    // Explanation may each hold several values, one for each window (PS3.3 C.11.2.1.2).
    // windowCenter and windowWidth keep the first, rounded.
    std::vector<double> windowCenters;
    std::vector<double> windowWidths;
    std::vector<std::string> windowExplanations;
    std::int64_t genesisPackOffset = 0;
    std::int64_t patientNamePos = 0;
    std::int64_t studyDatePos = 0;
    std::int32_t minIntensity = 0;
    std::int32_t maxIntensity = 0;
    std::int64_t redLutPos = 0;
    std::int64_t greenLutPos = 0;
    std::int64_t blueLutPos = 0;
    std::int64_t redLutSize = 0;
    std::int64_t greenLutSize = 0;
    std::int64_t blueLutSize = 0;
    std::string acquisitionTime;
    std::string imageTime;
    std::string patientName;
    std::string patientID;
    std::string patientDOB;
    std::string patientSex;
    std::string patientAge;
    std::string patientWeight;
    std::string studyDate;
    std::string studyID;
    std::string modality;
    bool ybrFlag = false; // a viewer option, not a property of the file: survives every reset
    // YBR_FULL_422: uncompressed data holds Y1 Y2 Cb Cr for every two pixels.
    bool chroma422 = false;
    // Of 32-bit integer samples: two's complement unless the file says unsigned.
    bool signedSamples = true;
    // 8-bit samples in two's complement (TIFF SampleFormat 2); DICOM's bytes are unsigned.
    bool signedBytes = false;
    // One-bit samples as TIFF 6.0 packs them: every row starts on a byte, its first pixel in the
    // byte's highest bit. DICOM packs from the lowest bit, rows and frames without padding.
    bool paddedBitRows = false;
    // Milliseconds from one frame to the next for cine play: Frame Time, else the mean of Frame
    // Time Vector's increments, else Recommended Display Frame Rate. 0 when the file gives none.
    double frameTimeMs = 0.0;
    // Deflated DICOM: the file with its data set inflated. Every position above refers to these
    // bytes, not to the file's.
    std::shared_ptr<const std::vector<std::uint8_t>> inflatedFile;
    // How the bytes in memory came from the file's, for inspection: "deflate" (DICOM), or a
    // reader's steps joined by '+' ("gzip", "reoriented", "gzip+reoriented").
    std::string inMemoryAs = "deflate";
    // How each stored slice turns into the one shown (a research volume put on the display's
    // axes without a copy): its columns or rows reversed, its rows and columns swapped (xDim and
    // yDim are then the shown ones), and the slices of each volume taken last to first.
    struct SliceFlips {
        bool columns = false;
        bool rows = false;
        bool transposed = false;
        bool slices = false;
    } flips;
    // Real values given per slice or per volume (MINC's image-min and image-max, AFNI's factor
    // of each sub-brick): slices (k - 1) × slicesPerRescale + 1 .. k × slicesPerRescale take
    // entry k - 1, later slices the last entry. Empty when slope and intercept hold throughout.
    std::vector<Rescale> sliceRescales;
    std::int64_t slicesPerRescale = 1;
    // The grey image's Modality LUT; slope and intercept are then 1 and 0. Shared: the record
    // is copied often.
    std::shared_ptr<const ModalityLut> modalityLut;
    // What places a DICOM slice in its series, as the data set's top level gives it (values
    // of the same elements inside sequences, such as per-frame positions, are not taken; the
    // viewer's reader takes an enhanced image's position, orientation and spacings from the
    // functional groups of its first frame).
    std::string seriesInstanceUID;
    std::string seriesDescription;
    // Image Position Patient: the centre of the first pixel sent, mm in patient coordinates.
    std::optional<std::array<double, 3>> imagePositionPatient;
    // Image Orientation Patient: the direction cosines of the first row, then the first column.
    std::optional<std::array<double, 6>> imageOrientationPatient;
    // Of an enhanced multi-frame image whose frames stand in one stack, in order along its
    // normal either way: the last frame's position, which with the first gives the frames' step.
    std::optional<std::array<double, 3>> lastFramePosition;
    std::int32_t echoNumbers = 0;                // 0: not given
    std::int32_t temporalPositionIdentifier = 0; // 0: not given
    // Volumes stored one after another in the pixel data, each of zDim slices; the loader's
    // slice (v - 1) × zDim + k is slice k of volume v.
    std::int32_t volumeCount = 1;
    // A start window in real values finer than the whole numbers of windowWidth and
    // windowCenter (NIfTI's cal_min..cal_max of a float map): taken in their place when the width
    // is above 0.
    double realWindowWidth = 0.0;
    double realWindowCenter = 0.0;
    // What a research file says of itself (NIfTI's description and units), shown by the overlay
    // in place of the patient and study of DICOM files when there is any: label and value.
    std::vector<std::pair<std::string, std::string>> imageNotes;
    // Voxel index (column, row, slice; from 0) to RAS+ millimetres, as a 3 x 4 matrix row after
    // row, and the transform it came from ("sform", "qform" or "none"); empty when the format
    // gives none.
    std::optional<std::array<double, 12>> voxelToRas;
    std::string orientationSource;
    // A DICOM file that gives no Pixel Spacing: xMM and yMM are then the reset's 1.0, not
    // millimetres (the other formats always give their voxel sizes).
    bool pixelSpacingMissing = false;
};

// More rescales than this (a million slices or volumes) are not believed.
constexpr std::size_t mostSliceRescales = 1 << 20;

// The rescale the file gives for a slice (1-based), before the loader fits the samples to 16
// bits; whole is that of the whole image.
Rescale fileRescaleOfSlice(const DICOMdata& data, std::int32_t slice, Rescale whole);

// Every slice the pixel data hold: zDim slices (at least one) in each volume.
std::int32_t storedSliceCount(const DICOMdata& data);

// volumeCount := volumes, at least 1 and at most what keeps every stored slice numbered in 32
// bits; for readers, once zDim is set.
void setVolumeCount(DICOMdata& data, std::int64_t volumes);

// 8-bit grey images whose file gives real values are windowed in those values, like deeper
// samples; other 8-bit images are windowed in display levels.
bool windowedInRealValues(const DICOMdata& data);

// Three 8-bit lookup tables of palette-colour images; an empty table means "no table".
struct PaletteTables {
    std::vector<std::uint8_t> redLut;
    std::vector<std::uint8_t> greenLut;
    std::vector<std::uint8_t> blueLut;

    void clear();
};

// Where a piece of a file lies: its offset and byte length.
struct ByteRange {
    std::int64_t offset = 0;
    std::int64_t size = 0;

    bool operator==(const ByteRange&) const = default;
};

// The pieces of each frame that encapsulated pixel data split into several fragments (PS3.5
// A.4), in order; a frame in one piece has an empty list. Empty when no frame is split.
using FrameFragments = std::vector<std::vector<ByteRange>>;

// File offset and byte length of each frame: a compressed frame starts at its first fragment's
// value and its length is that of all its fragments, whose places frameFragments keeps.
struct FrameTable {
    std::vector<std::int64_t> frameOffsets;
    std::vector<std::int64_t> frameSizes;
    FrameFragments frameFragments;

    std::size_t frameOffsetCount() const { return frameOffsets.size(); }
    void resize(std::size_t count);
    void clear();
};

// The most entries of a frame table that the viewer takes over.
constexpr std::size_t mostFrameTableEntries = 5120;

// Filled by the readers, taken over and emptied by the viewer.
extern PaletteTables paletteTables;
extern FrameTable frameTable;

// Every field to its default and the palette tables emptied; ybrFlag and the frame table stay.
void resetDICOMdata(DICOMdata& data);
