// Philips PAR/REC. The PAR file opens with "# === DATA DESCRIPTION FILE", then general lines
// (". name : value"), comment lines ("#") and one line of numbers per image stored in the REC
// file. Version 3 keeps the recon resolution and pixel size in general lines; versions 4, 4.1
// and 4.2 (named in the "Research image export tool V4.x" comment) moved them, with the slice
// thickness and gap, into columns of each image line.
#include "ParRecReader.h"

#include "AsciiText.h"
#include "FileNames.h"
#include "HeaderText.h"
#include "Messages.h"
#include "Numbers.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// 1-based columns of an image-definition line; 0 for a value the layout keeps elsewhere.
struct ImageColumns {
    std::size_t count; // numbers read from each line
    std::size_t bits;
    std::size_t reconX;
    std::size_t reconY;
    std::size_t slope;
    std::size_t thickness;
    std::size_t gap;
    std::size_t spacingX;
    std::size_t spacingY;
};

constexpr ImageColumns version3Columns{24, 0, 0, 0, 9, 0, 0, 23, 24};
// Shared by 4, 4.1 and 4.2: the later versions only add columns after these.
constexpr ImageColumns version4Columns{30, 8, 10, 11, 13, 23, 24, 29, 30};

// A comment such as "# CLINICAL TRYOUT   Research image export tool   V4.2" tells the version.
bool namesVersion4(const std::string& comment) {
    constexpr std::string_view tool = "IMAGE EXPORT TOOL";
    const std::string upper = upperCaseText(comment);
    const auto toolAt = upper.find(tool);
    if (toolAt == std::string::npos) return false;
    const auto version = upper.find_first_not_of(' ', toolAt + tool.size());
    return version != std::string::npos && upper.compare(version, 2, "V4") == 0 &&
           (version + 2 == upper.size() || upper[version + 2] == '.' || upper[version + 2] == ' ');
}

// Number characters are collected and everything else is passed over; a space after at least
// one collected character, or the end of the line, ends the number.
float readParNumber(const std::string& line, std::size_t& position) {
    std::string collected;
    while (position < line.size()) {
        const char character = line[position++];
        if (isNumberCharacter(character))
            collected += character;
        else if (character == ' ' && !collected.empty())
            break;
    }
    return toSingle(toNumber(collected));
}

struct ParScan {
    ImageColumns columns = version3Columns;
    bool firstImage = true;
    float previousSlope = 0.0f;
    float thickness = 1.0f;
    float gap = 0.0f;
};

// False when the slope differs from the previous image's: the images cannot share one scale.
bool readImageLine(const std::string& line, ParScan& scan, DICOMdata& image) {
    std::vector<float> numbers(scan.columns.count + 1);
    std::size_t position = 0;
    for (std::size_t column = 1; column <= scan.columns.count; ++column)
        numbers[column] = readParNumber(line, position);
    const ImageColumns& at = scan.columns;
    image.xMM = numbers[at.spacingX];
    image.yMM = numbers[at.spacingY];
    if (at.bits != 0) image.allocBits = roundToInt32(numbers[at.bits]);
    if (at.reconX != 0) image.xDim = roundToInt32(numbers[at.reconX]);
    if (at.reconY != 0) image.yDim = roundToInt32(numbers[at.reconY]);
    if (at.thickness != 0) scan.thickness = numbers[at.thickness];
    if (at.gap != 0) scan.gap = numbers[at.gap];
    const float slope = numbers[at.slope];
    if (!scan.firstImage && slope != scan.previousSlope) {
        showMessage("Warning: PAR file conversion is being aborted: scaling slope varies between "
                    "slices.");
        return false;
    }
    scan.firstImage = false;
    scan.previousSlope = slope;
    image.slope = slope;
    return true;
}

void applyGeneralLine(const std::string& line, const HeaderKey& key, ParScan& scan,
                      std::string& fileName, DICOMdata& image, bool& headerOK) {
    std::size_t position = key.valueStart;
    const auto number = [&] { return readParNumber(line, position); };
    if (key.key == "DATADESCRIPTIONFILE") {
        headerOK = true;
        image.littleEndian = 1;
        fileName = findFileIgnoringCase(replaceExtension(fileName, ".rec"));
    } else if (key.key == "MAXNUMBEROFSLICES/LOCATIONS") {
        image.zDim = roundToInt32(number());
    } else if (key.key == "SLICETHICKNESS[MM]") {
        scan.thickness = number();
    } else if (key.key == "SLICEGAP[MM]") {
        scan.gap = number();
    } else if (key.key == "RECONRESOLUTION(XY)") {
        image.xDim = roundToInt32(number());
        image.yDim = roundToInt32(number());
    } else if (key.key == "MAXNUMBEROFDYNAMICS") {
        image.tDim = roundToInt32(number());
    } else if (key.key == "IMAGEPIXELSIZE[8OR16BITS]") {
        image.allocBits = roundToInt32(number());
    }
}

} // namespace

void readParHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    headerOK = false;
    imageOK = true;
    resetDICOMdata(image);
    HeaderText header = loadHeaderText(fileName);
    ParScan scan;
    const KeyRule beforeRecognised{":", "", ""};
    const KeyRule afterRecognised{":#", "", ""};
    while (header.moreLines()) {
        const std::string line = nextHeaderLine(header);
        if (line.empty()) continue;
        if (headerOK && line[0] == '#') {
            if (namesVersion4(line)) scan.columns = version4Columns;
            continue;
        }
        if (headerOK && line[0] != '.') {
            if (!readImageLine(line, scan, image)) return;
            continue;
        }
        const HeaderKey key = headerKey(line, headerOK ? afterRecognised : beforeRecognised);
        applyGeneralLine(line, key, scan, fileName, image, headerOK);
        if (!headerOK) return; // the first line must be the data description line
    }
    image.zMM = scan.gap + scan.thickness;
    image.storedBits = image.allocBits;
    image.floatData = image.allocBits == 32; // 32-bit REC data are floating-point values
    imageOK = true;
}
