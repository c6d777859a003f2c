// Sun VFF volume: the line "ncaa", then "name=value;" lines; a form feed and a line feed end
// the header within its first 2047 bytes, and big-endian voxels follow.
#include "VffReader.h"

#include "HeaderText.h"
#include "Messages.h"
#include "Numbers.h"

#include <array>

namespace {

constexpr std::size_t vffHeaderLimit = 2047;
const KeyRule vffKeys{";=", "", "NCAA"};

// Up to three values separated by spaces and ended by ";": an empty one keeps its preset; one
// that is no number ends the reading, and it and the values after it keep their presets.
std::array<double, 3> readVffTriple(const std::string& line, std::size_t start,
                                    std::array<double, 3> values) {
    std::size_t index = start;
    for (double& value : values) {
        while (index < line.size() && line[index] == ' ') ++index;
        const std::size_t wordStart = index;
        while (index < line.size() && line[index] != ';' && line[index] != ' ') ++index;
        const std::string number = keepNumberCharacters(line.substr(wordStart, index - wordStart));
        if (number.empty()) continue;
        const auto converted = parseReal(number);
        if (!converted) {
            showMessage("Unable to convert the string " + number + " to a number");
            break;
        }
        value = *converted;
    }
    return values;
}

} // namespace

void readVffHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    headerOK = false;
    imageOK = true;
    resetDICOMdata(image);
    image.littleEndian = 0;
    HeaderText header = loadHeaderText(fileName, vffHeaderLimit);
    const std::size_t formFeed = header.text.find('\f');
    // The form feed is followed by a line feed; the voxels begin after both.
    if (formFeed == std::string_view::npos || formFeed < 10 || formFeed + 2 >= header.text.size())
        return;
    image.imageStart = static_cast<std::int32_t>(formFeed + 2);
    header.text = header.text.substr(0, formFeed + 1);
    do {
        const std::string line = nextHeaderLine(header);
        const HeaderKey key = headerKey(line, vffKeys);
        if (key.key == "NCAA") {
            headerOK = true;
        } else if (key.key == "BITS") {
            image.allocBits = roundToInt32(readVffTriple(line, key.valueStart, {8, 1, 1})[0]);
        } else if (key.key == "SIZE") {
            const auto size = readVffTriple(line, key.valueStart, {1, 1, 1});
            image.xDim = roundToInt32(size[0]);
            image.yDim = roundToInt32(size[1]);
            image.zDim = roundToInt32(size[2]);
        } else if (key.key == "ASPECT") {
            const auto aspect = readVffTriple(line, key.valueStart, {1, 1, 1});
            image.xMM = aspect[0];
            image.yMM = aspect[1];
            image.zMM = aspect[2];
        }
        // The first line must be "ncaa".
        if (!headerOK) return;
    } while (header.moreLines());
    image.storedBits = image.allocBits;
    imageOK = true;
}
