// ECAT 7 (CTI/Siemens PET): 512-byte blocks numbered from 1. Block 1 is the main header, block 2
// the first matrix directory block; each matrix is a subheader block followed by its planes of
// 16-bit voxels. Numbers are big-endian unless the file type word says otherwise.
#include "EcatReader.h"

#include "ByteCursor.h"
#include "FileNames.h"
#include "MappedFile.h"
#include "Messages.h"
#include "PositionedReads.h"

#include <vector>

namespace {

constexpr std::int64_t blockSize = 512;
constexpr std::int64_t smallestFile = 2048;
constexpr std::size_t mostPlanes = 6000;
constexpr int entriesPerBlock = 31;

// Fields in the file's byte order. Directory words are block numbers that may point anywhere,
// so a field that does not lie wholly inside the file reads as 0 rather than raising.
struct EcatFields {
    std::span<const std::uint8_t> bytes;
    ByteOrder order = ByteOrder::big;

    std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }
    template <class T> T at(std::int64_t offset) const {
        return fieldAt<T>(bytes, offset, order).value_or(T{});
    }
};

struct Matrices {
    std::vector<std::int64_t> planeOffsets;
    std::int32_t read = 0;
    std::int64_t sliceBytes = 0; // of the last matrix read
};

// The main header's file type and counts; false ends the read with nothing shown.
bool acceptMainHeader(const EcatFields& fields) {
    std::uint16_t fileType = fields.at<std::uint16_t>(50);
    const auto planes = fields.at<std::uint16_t>(352);
    const auto frames = fields.at<std::uint16_t>(354);
    const auto gates = fields.at<std::uint16_t>(356);
    if (planes == 0 || frames == 0 || gates == 0) {
        const std::string counts =
            std::to_string(planes) + "/" + std::to_string(frames) + "/" + std::to_string(gates);
        if (!askOkAbort("Warning: on of the planes/frames/gates values is less than 1 [" + counts +
                        "]. Is this file really ECAT 7 format? Press abort to cancel conversion. "))
            return false;
    }
    if (fileType == 9) fileType = 7;
    if (fileType != 1 && fileType != 2 && fileType != 3 && fileType != 4 && fileType != 7) {
        showMessage("This software does not recognize the ECAT file type. Selected filetype: " +
                    std::to_string(fileType));
        return false;
    }
    if (fileType != 7) {
        showMessage("Unusual ECAT filetype. Please contact the author.");
        return false;
    }
    return true;
}

// One matrix from its subheader; false when it has no planes or the plane list is full.
bool readMatrix(const EcatFields& fields, std::int64_t subheader, std::int64_t dataStart,
                DICOMdata& image, Matrices& matrices) {
    const auto width = fields.at<std::uint16_t>(subheader + 4);
    const auto height = fields.at<std::uint16_t>(subheader + 6);
    const auto planes = fields.at<std::uint16_t>(subheader + 8);
    // Sizes are stored in centimetres.
    const float pixelWidth = fields.at<float>(subheader + 34) * 10.0f;
    const float pixelHeight = fields.at<float>(subheader + 38) * 10.0f;
    const float planeSpacing = fields.at<float>(subheader + 42) * 10.0f;
    matrices.sliceBytes = std::int64_t{width} * height * 2;
    if (planes < 1) return false;
    image.xDim = width;
    image.yDim = height;
    image.zDim = planes;
    image.xMM = pixelWidth;
    image.yMM = pixelHeight;
    image.zMM = planeSpacing;
    image.allocBits = 16;
    for (std::int64_t plane = 0; plane < planes; ++plane) {
        if (matrices.planeOffsets.size() >= mostPlanes) return false;
        matrices.planeOffsets.push_back(dataStart + plane * matrices.sliceBytes);
    }
    ++matrices.read;
    return true;
}

// Some writers store a last block beyond the end of a file that still holds every plane of the
// matrix; such a matrix is read for its planes.
bool planesInsideFile(const EcatFields& fields, std::int64_t dataStart) {
    const std::int64_t subheader = dataStart - blockSize;
    const std::int64_t planeBytes = std::int64_t{fields.at<std::uint16_t>(subheader + 4)} *
                                    fields.at<std::uint16_t>(subheader + 6) * 2;
    return dataStart + planeBytes * fields.at<std::uint16_t>(subheader + 8) <= fields.size();
}

// Walks the chain of directory blocks; false when a matrix stopped the walk as unreadable.
// Every entry ends the walk once its data would start after, or end at or after, the end of the
// file; a chain that does not move forward ends it too, so the walk always ends.
bool walkDirectory(const EcatFields& fields, DICOMdata& image, Matrices& matrices) {
    std::int64_t position = blockSize;
    for (;;) {
        const std::int64_t nextBlock = fields.at<std::int32_t>(position + 4);
        for (int entry = 1; entry <= entriesPerBlock; ++entry) {
            position += 16;
            const std::int64_t firstBlock = fields.at<std::int32_t>(position + 4);
            const std::int64_t lastBlock = fields.at<std::int32_t>(position + 8);
            const std::int32_t status = fields.at<std::int32_t>(position + 12);
            const std::int64_t dataStart = firstBlock * blockSize;
            const std::int64_t dataEnd = lastBlock * blockSize;
            const bool inside = dataEnd <= fields.size() || planesInsideFile(fields, dataStart);
            if (status == 1 && dataStart < fields.size() && inside &&
                !readMatrix(fields, dataStart - blockSize, dataStart, image, matrices))
                return false;
            if (dataStart > fields.size() || dataEnd >= fields.size()) return true;
        }
        const std::int64_t nextPosition = (nextBlock - 1) * blockSize;
        if (nextPosition <= position) return true;
        position = nextPosition;
    }
}

// True when some plane does not follow the one before it at one slice's distance.
bool planesStaggered(const std::vector<std::int64_t>& offsets, std::int64_t sliceBytes) {
    for (std::size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] != offsets[0] + static_cast<std::int64_t>(i) * sliceBytes) return true;
    return false;
}

} // namespace

void readEcatHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    resetDICOMdata(image);
    frameTable.clear();
    headerOK = false;
    imageOK = false;
    if (!fileExists(fileName)) {
        showMessage("Unable to find the image " + fileName);
        return;
    }
    const MappedFile file(fileName);
    EcatFields fields{file.bytes()};
    Matrices matrices;
    bool orderDecided = false;
    if (fields.size() < smallestFile) {
        showMessage("This file is to small to be a ECAT format image.");
    } else {
        // A big-endian file type is a small number; read the other way it is a multiple of 256.
        if (fields.at<std::uint16_t>(50) > 255) fields.order = ByteOrder::little;
        orderDecided = true;
        if (acceptMainHeader(fields)) {
            imageOK = true;
            headerOK = walkDirectory(fields, image, matrices);
        }
    }

    const auto& offsets = matrices.planeOffsets;
    image.zDim = static_cast<std::int32_t>(offsets.size());
    image.tDim = matrices.read;
    if (orderDecided) image.littleEndian = fields.order == ByteOrder::little ? 1 : 0;
    if (!offsets.empty() && headerOK) {
        image.imageStart = offsets.front();
        if (planesStaggered(offsets, matrices.sliceBytes)) {
            frameTable.frameOffsets = offsets;
            frameTable.frameSizes.assign(offsets.size(), 0);
        }
    }
    // A directory that lists no readable matrix leaves nothing to show.
    if (offsets.empty()) imageOK = false;
    image.storedBits = image.allocBits;
}
