// VoxBo CUB1 volume: the lines "VB98" and "CUB1", then "Name: value" lines; a form feed and a
// line feed end the header and the voxels follow at once, big-endian unless ByteOrder says
// lsbfirst.
#include "VoxBoReader.h"

#include "AsciiText.h"
#include "HeaderText.h"
#include "Messages.h"
#include "Numbers.h"

#include <array>

namespace {

const KeyRule voxBoKeys{":", "", ""};

bool isBlank(char character) {
    return character == ' ' || character == '\t';
}

std::size_t skipBlanks(const std::string& line, std::size_t index) {
    while (index < line.size() && isBlank(line[index])) ++index;
    return index;
}

// Blanks skipped, then the rest of the line, upper-cased.
std::string voxBoTextValue(const std::string& line, std::size_t start) {
    return upperCaseText(line.substr(skipBlanks(line, start)));
}

// Three blank-separated reals; a word that is no number ends the reading, and it and the
// values after it stay 1.
std::array<double, 3> readVoxBoTriple(const std::string& line, std::size_t start) {
    // Values the line does not supply stay at this preset, so "64 64" gives a 64 by 64 by 1
    // volume.
    std::array<double, 3> values{1.0, 1.0, 1.0};
    std::size_t index = start;
    for (double& value : values) {
        index = skipBlanks(line, index);
        // Reaching the line's end stops the reading, and the values not yet read keep their preset
        // 1.
        if (index >= line.size()) break;
        const std::size_t wordStart = index;
        while (index < line.size() && !isBlank(line[index])) ++index;
        const std::string word = upperCaseText(line.substr(wordStart, index - wordStart));
        const auto number = parseReal(word);
        if (!number) {
            showMessage("Unable to convert the string " + word + " to a real number");
            break;
        }
        value = *number;
    }
    return values;
}

} // namespace

// The first line must be VB98 and the second CUB1; otherwise the function returns with headerOK
// false. After that, every header line is matched against the upper-case names below, and a name
// repeated later overwrites what an earlier line set.
void readVoxBoHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    headerOK = false;
    bool floatingPoint = false;
    imageOK = true;
    resetDICOMdata(image);
    HeaderText header = loadHeaderText(fileName);
    bool cub1Seen = false;
    bool stop = false;
    do {
        const std::string line = nextHeaderLine(header);
        const HeaderKey key = headerKey(line, voxBoKeys);
        // This test comes before the VB98 branch, so the VB98 line itself, which sets headerOK, is
        // not taken as the kind line; the line after it is.
        if (headerOK && !cub1Seen) {
            // Only volumes: the line after "VB98" names the kind of file.
            if (key.key == "CUB1") {
                cub1Seen = true;
            } else {
                showMessage("This software can not read this kind of VoxBo image. (Type:\"" +
                            key.key + "\")");
                stop = true;
                headerOK = false;
            }
        }
        // Only the first line can set headerOK here: a file whose first line is not VB98 reaches
        // the return below at once.
        if (!headerOK && !stop && key.key == "VB98") {
            image.littleEndian = 0;
            // The search starts after the VB98 line, so the first form feed and line feed after it
            // ends the header; a marker at byte 300 puts the voxels at 302.
            const std::size_t headerEnd = header.text.find("\f\n", header.position);
            if (headerEnd != std::string_view::npos) {
                image.imageStart = clampToInt32(static_cast<std::int64_t>(headerEnd) + 2);
                // The scan ends with the line feed, which no line includes.
                header.text = header.text.substr(0, headerEnd + 2);
                headerOK = true;
            } else {
                showMessage("Unable to find the end of the VoxBo header.");
                stop = true;
            }
        }
        // This return is reached with headerOK false when the first line is not VB98, the kind is
        // not CUB1, or the header end is missing.
        if (!headerOK) return;
        if (key.key == "BYTEORDER") {
            // Any other ByteOrder value leaves the big-endian order set at VB98.
            if (voxBoTextValue(line, key.valueStart) == "LSBFIRST") image.littleEndian = 1;
        } else if (key.key == "DATATYPE") {
            const std::string type = voxBoTextValue(line, key.valueStart);
            if (type == "BYTE") {
                image.allocBits = 8;
            } else if (type == "INTEGER" || type == "INT16") {
                image.allocBits = 16;
            } else if (type == "LONG" || type == "INT32") {
                image.allocBits = 32;
            } else if (type == "FLOAT") {
                image.allocBits = 32;
                floatingPoint = true;
            } else if (type == "DOUBLE") {
                image.allocBits = 64;
                floatingPoint = true;
            } else {
                // An unknown type leaves allocBits and floatingPoint as they were.
                showMessage("Unknown VoxBo data format: " + type);
            }
        } else if (key.key == "VOXDIMS(XYZ)") {
            const auto dims = readVoxBoTriple(line, key.valueStart);
            image.xDim = roundToInt32(dims[0]);
            image.yDim = roundToInt32(dims[1]);
            image.zDim = roundToInt32(dims[2]);
        } else if (key.key == "VOXSIZES(XYZ)") {
            const auto sizes = readVoxBoTriple(line, key.valueStart);
            image.xMM = sizes[0];
            image.yMM = sizes[1];
            image.zMM = sizes[2];
        } else if (key.key == "ORIGIN(XYZ)") {
            const auto origin = readVoxBoTriple(line, key.valueStart);
            image.originX = roundToInt32(origin[0]);
            image.originY = roundToInt32(origin[1]);
            image.originZ = roundToInt32(origin[2]);
        }
    } while (header.moreLines() && !stop);
    // Each sample uses all of its allocated bits.
    image.storedBits = image.allocBits;
    image.bigEndianSource = true;
    imageOK = true;
    // This function only ever sets floatData; for integer data it keeps the value resetDICOMdata
    // gave it.
    if (floatingPoint) image.floatData = true;
}
