// GE Genesis Signa: an image header labelled "IMGF" (at 0, or at 3228 or 3240 behind a block of
// other data) or a Signa DAT tape record whose patient and series fields come before the image
// header (at 3180 for MR, 3178 for CT). Every number is big-endian; the 16-bit pixels may be
// stored plain, packed (rows without their blank margins), compressed, or both.
#include "GenesisReader.h"

#include "FileNames.h"
#include "MappedFile.h"
#include "Messages.h"
#include "PositionedReads.h"

#include <cstring>
#include <span>

namespace {

constexpr std::int64_t smallestFile = 3240;
constexpr std::int64_t mrTapeImageHeader = 3180;
constexpr std::int64_t ctTapeImageHeader = 3178;
constexpr std::int64_t tapeModality = 419;
// Where the tape header, and a plain file without an image header whose pixels start at 8432,
// keep the slice geometry; the slice gap lies at 118 in both.
constexpr std::int64_t tapeGeometry = 2168;
constexpr std::int64_t headerlessGeometry = 2320;
constexpr std::int64_t sliceGap = 118;
// The image header of a file whose "IMGF" lies at 3228 or 3240.
constexpr std::int64_t offsetImageHeader = 2186;
constexpr std::int32_t headerlessPixelStart = 8432;

constexpr std::int32_t packed = 2;
constexpr std::int32_t compressed = 3;
constexpr std::int32_t compressedAndPacked = 4;

bool labelAt(std::span<const std::uint8_t> file, std::int64_t offset) {
    return offset >= 0 && offset + 4 <= static_cast<std::int64_t>(file.size()) &&
           std::memcmp(file.data() + offset, "IMGF", 4) == 0;
}

std::int32_t int32At(std::span<const std::uint8_t> file, std::int64_t offset) {
    return readI32At(file, offset, true);
}

std::int16_t int16At(std::span<const std::uint8_t> file, std::int64_t offset) {
    return static_cast<std::int16_t>(readU16At(file, offset, true));
}

float floatAt(std::span<const std::uint8_t> file, std::int64_t offset) {
    return readF32At(file, offset, true);
}

// Image number, slice thickness, pixel spacing and slice gap, laid out alike in the tape
// header, the image header and the header-less layout: the gap widens the slice distance, an
// overlap (a negative gap) leaves it at the thickness.
struct GeometryOffsets {
    std::int64_t imageNumber, thickness, xMM, yMM, gap;
};

void readGeometry(std::span<const std::uint8_t> file, const GeometryOffsets& at, DICOMdata& image) {
    image.imageNumber = int16At(file, at.imageNumber);
    image.zMM = floatAt(file, at.thickness);
    image.xMM = floatAt(file, at.xMM);
    image.yMM = floatAt(file, at.yMM);
    const float gap = floatAt(file, at.gap);
    if (gap > 0) image.zMM += gap;
}

GeometryOffsets fixedGeometry(std::int64_t start) {
    return {start, start + 16, start + 40, start + 44, sliceGap};
}

GeometryOffsets imageHeaderGeometry(std::int64_t start) {
    return {start + 10, start + 26, start + 50, start + 54, start + 118};
}

} // namespace

void readGenesisHeader(DICOMdata& image, bool& headerOK, bool& imageOK,
                       const std::string& fileName) {
    imageOK = true;
    headerOK = false;
    if (!fileExists(fileName)) {
        imageOK = false;
        return;
    }
    const MappedFile mapped(fileName);
    const std::span<const std::uint8_t> file = mapped.bytes();
    const auto size = static_cast<std::int64_t>(file.size());
    resetDICOMdata(image);
    if (size < smallestFile) {
        showMessage("This file is too small to be a Genesis DAT format image.");
        return;
    }

    std::int64_t h = 0;
    bool labelAtStart = false;
    bool tape = false;
    if (labelAt(file, 3228)) {
        h = 3228;
    } else if (labelAt(file, 3240)) {
        h = 3240;
    } else if (labelAt(file, 0)) {
        labelAtStart = true;
    } else {
        tape = true;
        const std::string modality(reinterpret_cast<const char*>(file.data() + tapeModality), 3);
        if (modality.starts_with("MR")) {
            h = mrTapeImageHeader;
        } else if (modality.starts_with("CT")) {
            h = ctTapeImageHeader;
        } else {
            showMessage("Is this a Genesis DAT image? The modality is " + modality +
                        ". Expected 'MR' or 'CT'.");
            return;
        }
        if (!labelAt(file, h)) {
            showMessage("This image does not have the required label 'IMGF'. This is not a "
                        "Genesis DAT image.");
            return;
        }
        readGeometry(file, fixedGeometry(tapeGeometry), image);
    }

    // The tape record's pixel data offset counts from just past the label.
    image.imageStart = h + (tape ? 4 : 0) + int32At(file, h + 4);
    image.xDim = int32At(file, h + 8);
    image.yDim = int32At(file, h + 12);
    image.allocBits = int32At(file, h + 16);
    image.storedBits = image.allocBits;
    const std::int32_t compression = int32At(file, h + 20);
    const std::int32_t examHeaderLength = int32At(file, h + 136);
    const std::int32_t imageHeaderLength = int32At(file, h + 152);

    if (imageHeaderLength == 0 && image.imageStart == headerlessPixelStart) {
        readGeometry(file, fixedGeometry(headerlessGeometry), image);
    } else if (!tape) {
        std::int64_t i = 0;
        if (labelAtStart && examHeaderLength != 0) i = int32At(file, h + 148);
        if (!labelAtStart) i = offsetImageHeader;
        if (i + 58 < size && imageHeaderLength != 0)
            readGeometry(file, imageHeaderGeometry(i), image);
    }

    image.genesisCompressed = compression == compressed || compression == compressedAndPacked;
    image.genesisPackOffset =
        compression == packed || compression == compressedAndPacked ? int32At(file, h + 64) : 0;
    headerOK = true;
}
