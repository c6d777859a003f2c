// Picker CT images: an 8192-byte header, then one square image of 16-bit big-endian samples
// whose side (256, 512 or 1024) follows from the file size. The header holds a small keyword
// database: "dbrec" marks it, "recsz" and "nrecs" give its record size and count. The record
// table starts at byte 280; each record names a value stored in the data area after the table.
#include "PickerReader.h"

#include "FileNames.h"
#include "IoError.h"
#include "MappedFile.h"
#include "Messages.h"
#include "PositionedReads.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr std::int64_t headerBytes = 8192;
constexpr std::int64_t tableStart = 280;
constexpr std::int64_t recordFieldBytes = 12; // name, a spare byte, value offset and length
constexpr bool bigEndianFields = true;        // the swap flag of the positioned reads

// The image side that a file of this size holds, or 0.
std::int32_t imageSide(std::int64_t size) {
    for (const std::int32_t side : {1024, 512, 256})
        if (size == headerBytes + std::int64_t{side} * side * 2) return side;
    return 0;
}

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// The position just past the first occurrence of keyword at or after from, or nothing.
std::optional<std::int64_t> findKeyword(std::span<const std::uint8_t> header, std::int64_t from,
                                        std::string_view keyword) {
    const auto found =
        std::search(header.begin() + from, header.end(), keyword.begin(), keyword.end());
    if (found == header.end()) return std::nullopt;
    return (found - header.begin()) + static_cast<std::int64_t>(keyword.size());
}

// The first run of digits at or after from, as a number. A keyword with no number behind it,
// or one too large for 32 bits, is a conversion error that ends the read.
std::int64_t numberAfter(std::span<const std::uint8_t> header, std::int64_t from) {
    const auto first = std::find_if(header.begin() + from, header.end(), isDigit);
    const auto last = std::find_if_not(first, header.end(), isDigit);
    const std::string digits(first, last);
    std::int64_t value = 0;
    for (const char digit : digits) {
        value = value * 10 + (digit - '0');
        if (value > INT32_MAX) break;
    }
    if (digits.empty() || value > INT32_MAX)
        throw IoError("\"" + digits + "\" is not a valid integer value");
    return value;
}

// A record's value as a number made of its decimal digits alone: "25.0" counts as 250, a value
// without digits as 0.
double digitsValue(std::span<const std::uint8_t> value) {
    double number = 0;
    for (const std::uint8_t c : value)
        if (isDigit(c)) number = number * 10 + (c - '0');
    return number;
}

struct NamedValues {
    double fieldSize = 0;       // RCNFSIZ, the reconstruction field size in mm
    double thicknessScale = 0;  // SCNTHKM
    double thicknessNumber = 0; // SCNTHKN; the thickness is SCNTHKN / SCNTHKM mm
};

// Walks the record table up to the first record without a value inside the header.
NamedValues readRecords(std::span<const std::uint8_t> header, std::int64_t recordSize,
                        std::int64_t recordCount) {
    NamedValues values;
    const std::int64_t dataArea = tableStart + recordSize * recordCount;
    // Records of size 0 all lie at the table's start: one of them says what all of them say.
    if (recordSize == 0) recordCount = 1;
    for (std::int64_t i = 0; i < recordCount; ++i) {
        const std::int64_t record = tableStart + i * recordSize;
        // Records shorter than their fields can put the last one past the header's end.
        if (record + recordFieldBytes > headerBytes) break;
        std::string name;
        for (std::int64_t k = 0; k < 7; ++k)
            if (const auto c = readU8At(header, record + k); c != 0) name.push_back(char(c));
        const std::int64_t valueStart = dataArea + readU16At(header, record + 8, bigEndianFields);
        const std::int64_t length = readU16At(header, record + 10, bigEndianFields);
        if (length == 0 || valueStart + length > headerBytes) break;
        const double number = digitsValue(header.subspan(valueStart, length));
        if (name == "RCNFSIZ") values.fieldSize = number;
        if (name == "SCNTHKM") values.thicknessScale = number;
        if (name == "SCNTHKN") values.thicknessNumber = number;
    }
    return values;
}

} // namespace

void readPickerHeader(DICOMdata& image, bool& headerOK, bool& imageOK,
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
        showMessage("This file is to small to be a Picker image.");
        return;
    }
    const auto header = bytes.first(headerBytes);
    if (std::string_view(reinterpret_cast<const char*>(header.data()), 4) != "*** ") {
        showMessage("Is this a Picker image? Expected '*** ' at the start of the file.");
        return;
    }
    const std::int32_t side = imageSide(size);
    if (side == 0) {
        showMessage("This file is the incorrect size to be a Picker image.");
        return;
    }
    image.xDim = side;
    image.yDim = side;
    image.zDim = 1;
    image.imageStart = static_cast<std::int32_t>(headerBytes);

    if (const auto tableMarker = findKeyword(header, 0, "dbrec")) {
        const auto sizeKeyword = findKeyword(header, *tableMarker, "recsz");
        const std::int64_t recordSize = sizeKeyword ? numberAfter(header, *sizeKeyword) : 0;
        const auto countKeyword = findKeyword(header, *tableMarker, "nrecs");
        const std::int64_t recordCount = countKeyword ? numberAfter(header, *countKeyword) : 0;
        if (sizeKeyword && countKeyword && recordCount != 0 &&
            tableStart - 1 + recordSize * recordCount <= headerBytes) {
            const NamedValues values = readRecords(header, recordSize, recordCount);
            if (values.fieldSize != 0) {
                image.xMM = values.fieldSize / image.xDim;
                image.yMM = values.fieldSize / image.yDim;
            }
            if (values.thicknessScale != 0 && values.thicknessNumber != 0)
                image.zMM = values.thicknessNumber / values.thicknessScale;
        }
    }
    headerOK = true;
}
