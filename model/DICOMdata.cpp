/*
 * Holds the palette and frame tables that readers fill, and the helpers that reset a DICOMdata
 * record and derive from it each slice's rescale, the stored slice count and a bounded volume
 * count, keeping every stored slice numbered within 32 bits.
 */
#include "DICOMdata.h"

#include <algorithm>
#include <limits>

PaletteTables paletteTables;
FrameTable frameTable;

void PaletteTables::clear() {
    redLut.clear();
    greenLut.clear();
    blueLut.clear();
}

void FrameTable::resize(std::size_t count) {
    frameOffsets.resize(count);
    frameSizes.resize(count);
}

void FrameTable::clear() {
    resize(0);
    frameFragments.clear();
}

void resetDICOMdata(DICOMdata& data) {
    paletteTables.clear();
    // The default record would set ybrFlag to false, so it is saved before the reset and put back
    // after.
    const bool ybrFlag = data.ybrFlag;
    data = DICOMdata{};
    data.ybrFlag = ybrFlag;
}

Rescale fileRescaleOfSlice(const DICOMdata& data, std::int32_t slice, Rescale whole) {
    if (data.sliceRescales.empty()) return whole;
    // Example: slice 7 with slicesPerRescale 3 gives group (7 - 1) / 3 = 2. A slice below 1 counts
    // as 1, and a slicesPerRescale of 0 or less counts as 1.
    const std::int64_t group =
        (std::int64_t{std::max(slice, 1)} - 1) / std::max<std::int64_t>(data.slicesPerRescale, 1);
    const auto last = static_cast<std::int64_t>(data.sliceRescales.size()) - 1;
    // Slices past the table take its last entry.
    return data.sliceRescales[static_cast<std::size_t>(std::min(group, last))];
}

std::int32_t storedSliceCount(const DICOMdata& data) {
    // The product is formed in 64 bits so it cannot overflow before being capped at the 32-bit
    // maximum; a zDim or volumeCount below 1 counts as 1.
    const std::int64_t slices =
        std::int64_t{std::max(data.zDim, 1)} * std::max(data.volumeCount, 1);
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(slices, std::numeric_limits<std::int32_t>::max()));
}

void setVolumeCount(DICOMdata& data, std::int64_t volumes) {
    // Example: zDim 1000 allows at most 2147483 volumes, so volumeCount × zDim stays within 32
    // bits.
    const std::int64_t most = std::numeric_limits<std::int32_t>::max() / std::max(data.zDim, 1);
    data.volumeCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(volumes, 1, most));
}

bool windowedInRealValues(const DICOMdata& data) {
    return data.allocBits > 8 || !data.sliceRescales.empty() || data.modalityLut;
}
