// AFNI dataset header (.HEAD): attributes of three lines each (type = ..., name = ...,
// count = ...) followed by their values, numbers separated by blanks or a quoted text. The
// voxels lie in the .BRIK file of the same name from its first byte, the sub-bricks (volumes)
// one after another.
// Short voxels are signed; BRICK_FLOAT_FACS gives each sub-brick a factor to its real values
// (0 meaning none).
#include "AfniReader.h"

#include "AnalyzeReader.h"
#include "AsciiText.h"
#include "DisplayLayout.h"
#include "FileNames.h"
#include "HeaderText.h"
#include "MappedFile.h"
#include "Messages.h"
#include "Numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace {

const KeyRule afniKeys{"", "=_", ""};

bool isBlank(char character) {
    return character == ' ' || character == '\t';
}
bool isLineEnd(char character) {
    return character == '\r' || character == '\n';
}

// Moves past the LF of a CR LF pair whose CR ended the line just read, so that such a pair
// counts as one line end.
void skipRestOfLineEnd(HeaderText& header) {
    const std::string_view text = header.text;
    if (header.position > 0 && header.position < text.size() && text[header.position - 1] == '\r' &&
        text[header.position] == '\n')
        ++header.position;
}

// The count line that follows an attribute's name line.
void skipCountLine(HeaderText& header) {
    skipRestOfLineEnd(header);
    skipHeaderLine(header);
    skipRestOfLineEnd(header);
}

// The next number of the values: other characters before it are passed over, line ends
// included, so values run on over several lines; a blank or a line end after it ends it.
double readAfniNumber(HeaderText& header) {
    const std::string_view text = header.text;
    std::string number;
    for (; header.position < text.size(); ++header.position) {
        const char character = text[header.position];
        if (isNumberCharacter(character))
            number += character;
        else if (!number.empty() && (isBlank(character) || isLineEnd(character)))
            break;
    }
    return toNumber(number);
}

// The number of values that the count line (count = n) announces; the count line is passed.
std::int64_t readCountLine(HeaderText& header) {
    skipRestOfLineEnd(header);
    const std::string_view text = header.text;
    const std::size_t lineEnd = std::min(text.find_first_of("\r\n", header.position), text.size());
    const std::string_view line = text.substr(header.position, lineEnd - header.position);
    skipCountLine(header);
    std::size_t digits = line.find('=');
    digits =
        digits == std::string_view::npos ? line.size() : line.find_first_not_of(' ', digits + 1);
    std::int64_t count = 0;
    if (digits != std::string_view::npos)
        std::from_chars(line.data() + digits, line.data() + line.size(), count);
    return count;
}

// The values of an attribute, one per sub-brick: as many as the count line says (at most one
// per possible rescale) and the attribute holds before the next one's type line.
std::vector<double> readValues(HeaderText& header) {
    const std::int64_t count = std::min<std::int64_t>(readCountLine(header), mostSliceRescales);
    const std::string_view text = header.text;
    const std::size_t end = std::min(text.find("type", header.position), text.size());
    std::vector<double> values;
    while (static_cast<std::int64_t>(values.size()) < count) {
        while (header.position < end && !isNumberCharacter(text[header.position]))
            ++header.position;
        if (header.position >= end) break;
        values.push_back(readAfniNumber(header));
    }
    return values;
}

// The factor of each sub-brick; 0 means none.
std::vector<double> readFactors(HeaderText& header) {
    std::vector<double> factors = readValues(header);
    std::replace(factors.begin(), factors.end(), 0.0, 1.0);
    return factors;
}

// What places the voxels in the patient: IJK_TO_DICOM_REAL, or the axes of ORIENT_SPECIFIC
// stepped by DELTA from ORIGIN, all in DICOM's LPS millimetres.
struct AfniPlacement {
    std::vector<double> indexToDicom;
    std::vector<double> orientCodes;
    std::optional<std::array<double, 3>> origin;
    std::optional<std::array<double, 3>> delta;
};

std::array<double, 3> readThree(HeaderText& header) {
    skipCountLine(header);
    std::array<double, 3> values{};
    for (double& value : values) value = readAfniNumber(header);
    return values;
}

// Voxel index to LPS from ORIENT_SPECIFIC's codes (0 R to L, 1 L to R, 2 P to A, 3 A to P, 4 I
// to S, 5 S to I): each axis runs along its patient axis by its signed DELTA, ORIGIN being
// the first voxel's coordinate on each. Nothing unless the codes name three different axes.
std::optional<std::array<double, 12>> axesToDicom(const AfniPlacement& p) {
    if (p.orientCodes.size() != 3 || !p.origin || !p.delta) return std::nullopt;
    std::array<double, 12> m{};
    std::array<bool, 3> taken{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double code = p.orientCodes[axis];
        if (!(code >= 0 && code <= 5) || code != std::floor(code)) return std::nullopt;
        const auto patient = static_cast<std::size_t>(code) / 2;
        if (taken[patient]) return std::nullopt;
        taken[patient] = true;
        m[4 * patient + axis] = (*p.delta)[axis];
        m[4 * patient + 3] = (*p.origin)[axis];
    }
    return m;
}

// nibabel's transform: IJK_TO_DICOM_REAL (the index-to-LPS matrix AFNI keeps, obliquity
// included), with its x and y rows negated into RAS. Older headers without it are placed by
// their axes.
std::optional<std::array<double, 12>> voxelToRas(const AfniPlacement& p) {
    std::optional<std::array<double, 12>> lps = axesToDicom(p);
    if (p.indexToDicom.size() == 12) {
        lps.emplace();
        std::copy(p.indexToDicom.begin(), p.indexToDicom.end(), lps->begin());
    }
    if (!lps || !std::all_of(lps->begin(), lps->end(), [](double v) { return std::isfinite(v); }))
        return std::nullopt;
    for (std::size_t column = 0; column < 8; ++column) (*lps)[column] = -(*lps)[column];
    return lps;
}

std::int32_t originVoxel(std::optional<double> origin, std::int32_t dimension, double voxelSize) {
    if (!origin) return roundToInt32((static_cast<double>(dimension) + 1.0) / 2.0);
    return voxelSize != 0.0 ? roundToInt32(*origin / voxelSize) : 0;
}

} // namespace

void readAfniHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    headerOK = false;
    imageOK = true;
    resetDICOMdata(image);
    if (upperCaseText(fileExtension(fileName)) != ".HEAD") return;
    std::optional<double> origin[3];
    std::vector<double> factors;
    AfniPlacement placement;
    bool sameTypes = true;
    HeaderText header = loadHeaderText(fileName);
    bool stop = false;
    do {
        const std::string key = headerKey(nextHeaderLine(header), afniKeys).key;
        if (key == "NAME=DATASET_DIMENSIONS") {
            headerOK = true;
            imageOK = true;
            // The header names its data file .BRIK; written lower-case here, matched on disk.
            fileName = findFileIgnoringCase(stripExtension(fileName) + ".brik");
            skipCountLine(header);
            image.xDim = roundToInt32(readAfniNumber(header));
            image.yDim = roundToInt32(readAfniNumber(header));
            image.zDim = roundToInt32(readAfniNumber(header));
        } else if (key == "NAME=DATASET_RANK") {
            skipCountLine(header);
            readAfniNumber(header);
            image.tDim = roundToInt32(readAfniNumber(header));
        } else if (key == "NAME=BRICK_TYPES") {
            // One type per sub-brick: the first describes the voxels; the sub-bricks are shown
            // as volumes only when they all share it.
            const std::vector<double> types = readValues(header);
            const std::int32_t type =
                roundToInt32(types.empty() ? readAfniNumber(header) : types.front());
            sameTypes = std::all_of(types.begin(), types.end(),
                                    [&](double other) { return roundToInt32(other) == type; });
            if (type == 0) {
                image.allocBits = 8;
                image.signedSamples = false;
            } else if (type == 1) {
                image.allocBits = 16;
            } else if (type == 3) {
                image.allocBits = 32;
                image.floatData = true;
            } else {
                showMessage("Unsupported AFNI BRICK_TYPES: " + std::to_string(type));
                stop = true;
            }
        } else if (key == "NAME=BYTEORDER_STRING") {
            // The value line is a quoted text: 'LSB_FIRST~ or 'MSB_FIRST~.
            skipCountLine(header);
            if (header.position + 3 < header.text.size()) {
                if (header.text[header.position + 1] == 'L') image.littleEndian = 1;
                header.position += 2;
            }
        } else if (key == "NAME=BRICK_FLOAT_FACS") {
            factors = readFactors(header);
        } else if (key == "NAME=ORIGIN") {
            placement.origin = readThree(header);
            for (std::size_t axis = 0; axis < 3; ++axis)
                origin[axis] = std::fabs((*placement.origin)[axis]);
        } else if (key == "NAME=DELTA") {
            placement.delta = readThree(header);
            image.xMM = std::fabs((*placement.delta)[0]);
            image.yMM = std::fabs((*placement.delta)[1]);
            image.zMM = std::fabs((*placement.delta)[2]);
        } else if (key == "NAME=ORIENT_SPECIFIC") {
            placement.orientCodes = readValues(header);
        } else if (key == "NAME=IJK_TO_DICOM_REAL") {
            placement.indexToDicom = readValues(header);
        }
    } while (header.moreLines() && !stop);
    image.storedBits = image.allocBits;
    if (sameTypes) setVolumeCount(image, image.tDim);
    if (std::any_of(factors.begin(), factors.end(), [](double f) { return f != 1.0; })) {
        for (const double factor : factors) image.sliceRescales.push_back({factor, 0.0});
        image.slicesPerRescale = std::max(image.zDim, 1);
        image.slope = static_cast<float>(factors.front());
    }
    image.originX = originVoxel(origin[0], image.xDim, image.xMM);
    image.originY = originVoxel(origin[1], image.yDim, image.yMM);
    image.originZ = originVoxel(origin[2], image.zDim, image.zMM);
    image.voxelToRas = voxelToRas(placement);
    image.orientationSource = image.voxelToRas ? "afni" : "none";
    if (headerOK && image.voxelToRas && fileExists(fileName))
        showInDisplayLayout(image, MappedFile(fileName).bytes(), "AFNI");
}
