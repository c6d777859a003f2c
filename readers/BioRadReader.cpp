// BioRad PIC (confocal microscopy): a 76-byte little-endian header, the 8- or 16-bit voxels
// slice after slice, then a chain of 96-byte notes whose axis notes give the voxel sizes.
#include "BioRadReader.h"

#include "AsciiText.h"
#include "ByteCursor.h"
#include "FileNames.h"
#include "IoError.h"
#include "MappedFile.h"
#include "Numbers.h"

namespace {

constexpr std::int64_t headerBytes = 76;
constexpr std::int64_t smallestFile = 77;
constexpr std::int64_t noteBytes = 96;
constexpr std::int64_t noteTextBytes = 80;
constexpr std::uint16_t fileIdentifier = 12345;

struct PicFields {
    ByteCursor cursor;

    template <class T> T at(std::int64_t offset) {
        cursor.seek(offset);
        return cursor.read<T>(ByteOrder::little);
    }
};

// The printable characters from the start of a note's text up to the first other character.
std::string noteText(std::span<const std::uint8_t> text) {
    std::string printable;
    for (const std::uint8_t c : text) {
        if (c < 32 || c > 126) break;
        printable.push_back(static_cast<char>(c));
    }
    return printable;
}

// An axis note reads "AXIS_2 001 0.000000e+00 2.000000e-01 microns": the fourth word is the
// distance between neighbouring voxels along that axis.
void readAxisNote(const std::string& text, DICOMdata& image) {
    if (text.size() <= 6) return;
    const std::string key = upperCaseText(text.substr(0, 6));
    std::size_t valueStart = 0;
    for (int spaces = 0; spaces < 3; ++spaces) {
        valueStart = text.find(' ', valueStart);
        if (valueStart == std::string::npos) return;
        ++valueStart;
    }
    const std::string value = text.substr(valueStart, text.find(' ', valueStart) - valueStart);
    if (value.empty()) return;
    double* target = key == "AXIS_2"   ? &image.xMM
                     : key == "AXIS_3" ? &image.yMM
                     : key == "AXIS_4" ? &image.zMM
                                       : nullptr;
    if (!target) return;
    const auto number = parseReal(value);
    if (!number) throw IoError("\"" + value + "\" is not a valid floating point value");
    *target = *number;
}

} // namespace

void readBioRadHeader(const std::string& fileName, DICOMdata& image, bool& headerOK,
                      bool& imageOK) {
    resetDICOMdata(image);
    imageOK = true;
    headerOK = false;
    if (!fileExists(fileName)) {
        imageOK = false;
        return;
    }
    const MappedFile file(fileName);
    PicFields fields{ByteCursor(file.bytes())};
    const std::int64_t size = fields.cursor.size();
    if (size < smallestFile || fields.at<std::uint16_t>(54) != fileIdentifier) return;

    image.littleEndian = 1;
    image.xDim = fields.at<std::uint16_t>(0);
    image.yDim = fields.at<std::uint16_t>(2);
    image.zDim = fields.at<std::uint16_t>(4);
    image.allocBits = fields.at<std::uint16_t>(14) == 1 ? 8 : 16;
    image.storedBits = image.allocBits;
    image.imageStart = headerBytes;

    std::int32_t more = fields.at<std::int32_t>(10);
    std::int64_t note =
        headerBytes + std::int64_t{image.xDim} * image.yDim * image.zDim * (image.allocBits / 8);
    while (more != 0 && note + noteBytes <= size) {
        more = fields.at<std::int32_t>(note + 2);
        readAxisNote(noteText(*fields.cursor.bytesAt(note + 16, noteTextBytes)), image);
        note += noteBytes;
    }
    headerOK = true;
}
