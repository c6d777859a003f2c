#include "DICOMdata.h"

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
}

void resetDICOMdata(DICOMdata& data) {
    paletteTables.clear();
    const bool ybrFlag = data.ybrFlag;
    data = DICOMdata{};
    data.ybrFlag = ybrFlag;
}
