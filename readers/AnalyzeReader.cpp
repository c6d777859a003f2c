// Analyze 7.5 header (Mayo Clinic): sizeof_hdr 348 at offset 0 tells the byte order; the
// image dimensions, bit depth, voxel sizes, voxel offset and a scale factor follow at fixed
// offsets. A fourth dimension (and any beyond) stores whole volumes one after another.
#include "AnalyzeReader.h"

#include "FileNames.h"
#include "IoError.h"
#include "MappedFile.h"
#include "Messages.h"
#include "Numbers.h"
#include "PositionedReads.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::int64_t analyzeHeaderSize = 348;

std::int16_t signed16(std::span<const std::uint8_t> header, std::int64_t offset) {
    return static_cast<std::int16_t>(readU16At(header, offset, false));
}

} // namespace

void swapAnalyzeHeader(std::span<std::uint8_t, 348> header) {
    for (std::size_t offset : {0, 32}) swap32(header, offset);
    swap16(header, 36);
    for (std::size_t offset = 40; offset <= 54; offset += 2) swap16(header, offset); // dim[0..7]
    for (std::size_t offset : {68, 70, 72, 74}) swap16(header, offset);
    for (std::size_t offset : {76, 80, 84, 88}) swap32(header, offset); // pixdim[0..3]
    for (std::size_t offset = 108; offset <= 144; offset += 4) swap32(header, offset);
    for (std::size_t offset = 253; offset <= 261; offset += 2) swap16(header, offset); // originator
    for (std::size_t offset = 316; offset <= 344; offset += 4) swap32(header, offset);
}

std::string stripExtension(const std::string& name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

bool readAnalyzeHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    headerOK = false;
    imageOK = false;
    resetDICOMdata(image);
    image.planarConfig = 1;
    image.littleEndian = 1;
    if (!fileExists(fileName)) return false;
    const std::int64_t size = fileSize(fileName);
    if (size != analyzeHeaderSize) {
        showMessage("This header file is the wrong size to be in Analyze format. Required: 348  "
                    "Selected:" +
                    std::to_string(size));
        return false;
    }
    std::array<std::uint8_t, analyzeHeaderSize> header{};
    {
        const MappedFile file(fileName);
        const auto bytes = file.bytes();
        if (bytes.size() != header.size()) throw IoError("Unable to read " + fileName);
        std::copy(bytes.begin(), bytes.end(), header.begin());
    }
    if (readI32At(header, 0, false) != analyzeHeaderSize) {
        swapAnalyzeHeader(header);
        if (readI32At(header, 0, false) != analyzeHeaderSize) {
            showMessage("This software can not read this header file.The header file is not in "
                        "Analyze format.");
            return false;
        }
        image.littleEndian = 0;
    }
    headerOK = true;
    imageOK = true;
    image.xDim = signed16(header, 42);
    image.yDim = signed16(header, 44);
    image.zDim = signed16(header, 46);
    // dim[0] counts the dimensions in use. The data are stored with x fastest, so whatever the
    // dimensions beyond the third mean (time, then others), the volumes lie one after another.
    std::int64_t volumes = 1;
    const std::int16_t dimensionsUsed = std::min<std::int16_t>(signed16(header, 40), 7);
    for (std::int16_t dimension = 4; dimension <= dimensionsUsed; ++dimension)
        volumes *= std::max<std::int16_t>(signed16(header, 40 + 2 * dimension), 1);
    setVolumeCount(image, volumes);
    image.slope = readF32At(header, 112, false); // funused1: the scale factor of mapping packages
    image.xMM = readF32At(header, 80, false);
    image.yMM = readF32At(header, 84, false);
    image.zMM = readF32At(header, 88, false);
    const std::int16_t bitsPerPixel = signed16(header, 72);
    image.allocBits = bitsPerPixel;
    image.storedBits = bitsPerPixel;
    // Data types 8 (32-bit integers), 16 (floats) and 64 (doubles) are read beside 8 and 16 bits.
    const std::int16_t dataType = signed16(header, 70);
    const bool deepSamples = (bitsPerPixel == 32 && (dataType == 8 || dataType == 16)) ||
                             (bitsPerPixel == 64 && dataType == 64);
    image.floatData = deepSamples && dataType != 8;
    if (bitsPerPixel > 16 && !deepSamples) {
        imageOK = false;
        showMessage("This software can only read 8/16-bit Analyze images.");
    }
    image.imageStart = roundToInt32(readF32At(header, 108, false));
    const std::string folder = fileFolder(fileName);
    const std::string dataName = stripExtension(bareFileName(fileName)) + ".img";
    fileName = findFileIgnoringCase(folder.empty() ? dataName : joinPath(folder, dataName));
    return true;
}
