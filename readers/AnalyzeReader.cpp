// Analyze 7.5 header (Mayo Clinic): sizeof_hdr 348 at offset 0 tells the byte order; the
// image dimensions, bit depth, voxel sizes, voxel offset and a scale factor follow at fixed
// offsets.
#include "AnalyzeReader.h"

#include "ByteCursor.h"
#include "FileNames.h"
#include "MappedFile.h"
#include "Messages.h"
#include "Numbers.h"

namespace {

constexpr std::int64_t analyzeHeaderSize = 348;

struct HeaderFields {
    ByteCursor cursor;
    ByteOrder order;

    template <class T> T at(std::int64_t offset) {
        cursor.seek(offset);
        return cursor.read<T>(order);
    }
};

} // namespace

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
    const MappedFile file(fileName);
    HeaderFields header{ByteCursor(file.bytes()), ByteOrder::little};
    if (header.at<std::int32_t>(0) != analyzeHeaderSize) {
        header.order = ByteOrder::big;
        if (header.at<std::int32_t>(0) != analyzeHeaderSize) {
            showMessage("This software can not read this header file.The header file is not in "
                        "Analyze format.");
            return false;
        }
        image.littleEndian = 0;
    }
    headerOK = true;
    imageOK = true;
    image.xDim = header.at<std::int16_t>(42);
    image.yDim = header.at<std::int16_t>(44);
    image.zDim = header.at<std::int16_t>(46);
    image.slope = header.at<float>(112); // funused1: the scale factor of mapping packages
    image.xMM = header.at<float>(80);
    image.yMM = header.at<float>(84);
    image.zMM = header.at<float>(88);
    const std::int16_t bitsPerPixel = header.at<std::int16_t>(72);
    image.allocBits = bitsPerPixel;
    image.storedBits = bitsPerPixel;
    if (bitsPerPixel > 16) {
        imageOK = false;
        showMessage("This software can only read 8/16-bit Analyze images.");
    }
    image.imageStart = roundToInt32(header.at<float>(108));
    const std::string folder = fileFolder(fileName);
    const std::string dataName = stripExtension(bareFileName(fileName)) + ".img";
    fileName = folder.empty() ? dataName : joinPath(folder, dataName);
    return true;
}
