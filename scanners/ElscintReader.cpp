// Elscint CT and MR images: a little-endian header that starts with the word 0xFACE, with the
// pixel data from byte 396 as 16-bit little-endian samples, stored plainly or compressed by one
// of Elscint's own schemes. Compressed files are recognised here; nothing decodes them.
#include "ElscintReader.h"

#include "FileNames.h"
#include "MappedFile.h"
#include "Messages.h"
#include "PositionedReads.h"

#include <cstdint>

namespace {

constexpr std::int64_t smallestFile = 3240;
constexpr std::uint16_t signature = 0xFACE;
constexpr std::int32_t pixelDataStart = 396;
constexpr bool bigEndianFields = false; // the swap flag of the positioned reads

} // namespace

void readElscintHeader(DICOMdata& image, bool& headerOK, bool& imageOK,
                       const std::string& fileName) {
    imageOK = true;
    headerOK = false;
    if (!fileExists(fileName)) {
        imageOK = false;
        return;
    }
    const MappedFile file(fileName);
    const auto bytes = file.bytes();
    resetDICOMdata(image);
    if (static_cast<std::int64_t>(bytes.size()) < smallestFile) {
        showMessage("This file is too small to be a Elscint format image.");
        return;
    }
    if (readU16At(bytes, 0, bigEndianFields) != signature) {
        showMessage("Unable to read this file: it does start with the Elscint signature.");
        return;
    }
    image.littleEndian = 1;
    image.acquisitionNumber = readU16At(bytes, 38, bigEndianFields); // the study number
    image.imageNumber = readU8At(bytes, 40);
    image.zMM = readU16At(bytes, 200, bigEndianFields) * 0.1; // tenths of a millimetre
    image.xDim = readU16At(bytes, 370, bigEndianFields);
    image.yDim = readU16At(bytes, 372, bigEndianFields);
    image.xMM = readU16At(bytes, 374, bigEndianFields) / 256.0; // 1/256 mm
    image.yMM = image.xMM;
    // 0 none; 1 the old scheme, 2 the 2400 Elite's, 22 the Twin's.
    image.elscintCompressed = readU8At(bytes, 376) != 0;
    image.windowCenter = readU16At(bytes, 398, bigEndianFields);
    image.windowWidth = readU16At(bytes, 400, bigEndianFields);
    image.imageStart = pixelDataStart;
    image.allocBits = 16;
    image.storedBits = 16;
    headerOK = true;
    imageOK = true;
}
