// Interfile 3.3: "!key := value" lines, the first one "!INTERFILE :=", ended by "!END OF
// INTERFILE :=". Keys keep their letters, digits and brackets, upper-cased; the data are
// big-endian unless the header says LITTLEENDIAN, in the file the header names.
#include "InterfileReader.h"

#include "AsciiText.h"
#include "FileNames.h"
#include "HeaderText.h"
#include "Messages.h"
#include "Numbers.h"

namespace {

const KeyRule interfileKeys{";=", "", "INTERFILE"};

// The part of the line up to ";" (npos - start still reaches the end of the line).
std::string valuePart(const std::string& line, std::size_t start) {
    return line.substr(start, line.find(';', start) - start);
}

// Spaces skipped, then the value upper-cased; inner and trailing spaces stay.
std::string textValue(const std::string& line, std::size_t start) {
    while (start < line.size() && line[start] == ' ') ++start;
    return upperCaseText(valuePart(line, start));
}

// Only the number characters of the value count.
double numberValue(const std::string& line, std::size_t start) {
    return toNumber(keepNumberCharacters(valuePart(line, start)));
}

// Interfile 3.3 spells its number formats "short float", "unsigned integer"; older writers
// joined the words. Either names the same format.
std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

bool isAnyOf(const std::string& key, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (key == name) return true;
    return false;
}

} // namespace

void readInterfileHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    headerOK = false;
    imageOK = true;
    bool unsignedData = false;
    bool floatingPoint = false;
    resetDICOMdata(image);
    HeaderText header = loadHeaderText(fileName);
    bool endOfHeader = false;
    do {
        const std::string line = nextHeaderLine(header);
        const HeaderKey key = headerKey(line, interfileKeys);
        const auto number = [&] { return numberValue(line, key.valueStart); };
        const auto text = [&] { return textValue(line, key.valueStart); };
        std::string refusedFormat;
        if (key.key == "INTERFILE") {
            headerOK = true;
            image.littleEndian = 0;
        } else if (key.key == "DATASTARTINGBLOCK") {
            image.imageStart = clampToInt32(std::int64_t{roundToInt32(number())} * 2048);
        } else if (key.key == "DATAOFFSETINBYTES") {
            image.imageStart = roundToInt32(number());
        } else if (isAnyOf(key.key, {"MATRIXSIZE[1]", "MATRIXSIZE[X]"})) {
            image.xDim = roundToInt32(number());
        } else if (isAnyOf(key.key, {"MATRIXSIZE[2]", "MATRIXSIZE[Y]"})) {
            image.yDim = roundToInt32(number());
        } else if (isAnyOf(key.key, {"MATRIXSIZE[3]", "MATRIXSIZE[Z]", "NUMBEROFSLICES",
                                     "TOTALNUMBEROFIMAGES"})) {
            image.zDim = roundToInt32(number());
        } else if (key.key == "IMAGEDATABYTEORDER") {
            if (text() == "LITTLEENDIAN") image.littleEndian = 1;
        } else if (key.key == "NUMBERFORMAT") {
            const std::string format = text();
            const std::string name = withoutSpaces(format);
            if (name == "ASCII" || name == "BIT") refusedFormat = format;
            if (name == "UNSIGNEDINTEGER") unsignedData = true;
            if (isAnyOf(name, {"FLOAT", "SHORTFLOAT", "LONGFLOAT"})) floatingPoint = true;
        } else if (key.key == "NAMEOFDATAFILE") {
            // The value comes upper-cased; the file on disk may be named in any case.
            const std::string folder = fileFolder(fileName);
            fileName = findFileIgnoringCase(folder.empty() ? text() : joinPath(folder, text()));
        } else if (key.key == "NUMBEROFBYTESPERPIXEL") {
            image.allocBits = clampToInt32(std::int64_t{roundToInt32(number())} * 8);
        } else if (isAnyOf(key.key, {"SCALINGFACTOR(MM/PIXEL)[1]", "SCALINGFACTOR(MM/PIXEL)[X]"})) {
            image.xMM = number();
        } else if (isAnyOf(key.key, {"SCALINGFACTOR(MM/PIXEL)[2]", "SCALINGFACTOR(MM/PIXEL)[Y]"})) {
            image.yMM = number();
        } else if (isAnyOf(key.key, {"SCALINGFACTOR(MM/PIXEL)[3]", "SCALINGFACTOR(MM/PIXEL)[Z]",
                                     "SLICETHICKNESS"})) {
            image.zMM = number();
        } else if (key.key == "ENDOFINTERFILE") {
            endOfHeader = true;
        }
        if (!refusedFormat.empty()) {
            headerOK = false;
            showMessage("This software can not convert " + refusedFormat + " data type.");
            return;
        }
        // The first line must be "!INTERFILE :=".
        if (!headerOK) return;
    } while (header.moreLines() && !endOfHeader);

    image.storedBits = image.allocBits;
    imageOK = true;
    if (!floatingPoint && unsignedData && image.storedBits == 16) {
        showMessage("Warning: this Interfile image uses UNSIGNED 16-bit data [values 0..65535]. "
                    "Analyze specifies SIGNED 16-bit data [-32768..32767]. Some images may not "
                    "transfer well. [Future versions of Voxtrel should fix this].");
        imageOK = false;
    } else if (!floatingPoint && image.storedBits > 16) {
        const std::string bits = std::to_string(image.storedBits);
        showMessage("WARNING: The image " + fileName + " is a " + bits +
                    "-bit integer data type. This software may display this as SIGNED data. Bits "
                    "per voxel: " +
                    bits);
        imageOK = false;
    } else if (floatingPoint) {
        image.floatData = true;
    }
}
