// Siemens Magnetom Vision MR images: a fixed 6144-byte header of big-endian numbers at set
// offsets, then 16-bit big-endian samples. A file holding 4, 9, ... 64 images of the header's
// matrix is a mosaic: the images tiled in a square, read as one large picture.
#include "VisionReader.h"

#include "FileNames.h"
#include "MappedFile.h"
#include "Messages.h"
#include "PositionedReads.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::int64_t headerBytes = 6144;
constexpr bool bigEndianFields = true; // the swap flag of the positioned reads

// Tiles along one side of a mosaic held in dataBytes, or 1 for a single image.
std::int64_t mosaicSide(std::int64_t dataBytes, std::int32_t matrix) {
    // In 64 unsigned bits the tile size cannot overflow, whatever the matrix.
    const std::uint64_t magnitude = static_cast<std::uint64_t>(std::abs(std::int64_t{matrix}));
    const std::uint64_t tileBytes = magnitude * magnitude * 2;
    if (tileBytes == 0 || static_cast<std::uint64_t>(dataBytes) % tileBytes != 0) return 1;
    const std::uint64_t tiles = static_cast<std::uint64_t>(dataBytes) / tileBytes;
    for (std::int64_t side = 2; side <= 8; ++side)
        if (tiles == static_cast<std::uint64_t>(side * side)) return side;
    return 1;
}

} // namespace

void readVisionHeader(DICOMdata& image, bool& headerOK, bool& imageOK,
                      const std::string& fileName) {
    imageOK = true;
    headerOK = false;
    if (!fileExists(fileName)) {
        imageOK = false;
        return;
    }
    const MappedFile file(fileName);
    const auto bytes = file.bytes();
    const auto size = static_cast<std::int64_t>(bytes.size());
    resetDICOMdata(image);
    if (size < headerBytes) {
        showMessage("This file is to small to be a Siemens Magnetom Vision image.");
        return;
    }
    const std::string_view manufacturer(reinterpret_cast<const char*>(bytes.data()) + 96, 4);
    if (manufacturer != "SIEM") {
        showMessage("Is this a Siemens Magnetom Vision image [Manufacturer tag should be "
                    "'SIEMENS'].");
        return;
    }
    const double thickness = readF64At(bytes, 1544, bigEndianFields);
    const std::int32_t matrix = readI32At(bytes, 2864, bigEndianFields);
    const std::int32_t imageIndex = readI32At(bytes, 3212, bigEndianFields);
    const double rowsFieldOfView = readF64At(bytes, 3744, bigEndianFields);
    const double columnsFieldOfView = readF64At(bytes, 3752, bigEndianFields);
    const std::int32_t mosaicSlices = readI32At(bytes, 4004, bigEndianFields);
    const double gapFraction = readF64At(bytes, 4136, bigEndianFields);

    image.zMM = thickness;
    image.acquisitionNumber = imageIndex;
    image.mosaicSlices = mosaicSlices;
    // A mosaic needs at least four tiles, so its side stays far inside 32 bits.
    const std::int64_t side = mosaicSide(size - headerBytes, matrix);
    image.xDim = static_cast<std::int32_t>(matrix * side);
    image.yDim = image.xDim;
    if (matrix != 0) {
        image.yMM = rowsFieldOfView / matrix;
        image.xMM = columnsFieldOfView / matrix;
        image.mosaicX = static_cast<std::int32_t>(side);
        image.mosaicY = static_cast<std::int32_t>(side);
    }
    // The gap is stored as a fraction of the thickness; these two values mean "no gap".
    if (gapFraction != -1.0 && gapFraction != -19222.0)
        image.zMM = std::fabs(gapFraction * image.zMM + image.zMM);
    image.imageStart = static_cast<std::int32_t>(headerBytes);
    image.allocBits = 16;
    image.storedBits = 16;
    image.genesisCompressed = false;
    image.genesisPackOffset = 0;
    headerOK = true;
}
