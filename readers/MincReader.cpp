// MINC 1 on netCDF classic (CDF-1, 32-bit offsets): a big-endian header of three lists
// (dimensions, global attributes, variables), each a tag and a count or two zero words when
// absent. The variable "image" gives the sample type and data offset; its dimensions, listed
// slowest first, give the image geometry, and the coordinate variables of the same names carry
// "step" (voxel size) and "start" (position of the first voxel) attributes. Integer samples
// map to real values through the variables "image-min" and "image-max" (one value per slice or
// volume) and the image's valid range: real = (stored - valid min) / (valid max - valid min) ×
// (image-max - image-min) + image-min.
#include "MincReader.h"

#include "ByteCursor.h"
#include "DisplayLayout.h"
#include "FileNames.h"
#include "IoError.h"
#include "MappedFile.h"
#include "Messages.h"
#include "Numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t netCdfMagic = 0x43444601; // "CDF" and version 1
constexpr std::int64_t smallestFile = 77;
constexpr std::int32_t charType = 2;
constexpr std::int32_t doubleType = 6;

// The least bytes one list item takes, so that a count from the file can be checked against
// the bytes that remain before anything is read.
constexpr std::int64_t dimensionBytes = 8;  // name length, length
constexpr std::int64_t attributeBytes = 12; // name length, type, number of values
constexpr std::int64_t variableBytes =
    28; // name length, dimensions, attributes, type, size, offset

struct Axis {
    std::optional<double> step;
    std::optional<double> start;
    std::optional<std::array<double, 3>> directionCosines;
};

struct Dimension {
    std::string name;
    std::int32_t length = 0;
};

// What the reader keeps of an attribute's values: the first three numbers, or the start of a
// text.
struct AttributeValues {
    std::vector<double> numbers;
    std::string text;
};

struct Variable {
    std::vector<std::int32_t> dimensionIds; // slowest first
    std::int32_t type = 0;
    std::int64_t dataOffset = 0;
    std::optional<std::pair<double, double>> validRange;
    std::optional<double> validMin, validMax;
    std::string signType;
};

// The header read in order. A header that ends before its lists do raises IoError.
class NetCdfHeader {
  public:
    explicit NetCdfHeader(std::span<const std::uint8_t> bytes) : cursor_(bytes) {}

    std::uint32_t magic() { return cursor_.read<std::uint32_t>(ByteOrder::big); }
    std::int32_t word() { return cursor_.read<std::int32_t>(ByteOrder::big); }

    // A list's tag and count (an absent list is two zero words, so a count of 0).
    std::int32_t listCount(std::int64_t leastItemBytes) {
        word();
        return count(leastItemBytes);
    }

    // A count of items that take at least leastItemBytes each; more than the rest of the file
    // can hold means a damaged header.
    std::int32_t count(std::int64_t leastItemBytes) {
        const std::int32_t value = word();
        if (value < 0 || value > cursor_.remaining() / leastItemBytes)
            throw IoError("The netCDF/MINC header is damaged: it lists " + std::to_string(value) +
                          " items where the file holds fewer.");
        return value;
    }

    std::string readNcName() {
        const std::int32_t length = word();
        if (length < 1) {
            // A damaged header can hold many empty names; one message tells the user.
            if (!emptyNameShown_)
                showMessage("Terminal error reading netCDF/MINC header (String length < 1)");
            emptyNameShown_ = true;
            return {};
        }
        const auto text = padded(length);
        return {text.begin(), text.begin() + length};
    }

    // Moves past an attribute's values, keeping the first three numbers or the start of a text.
    AttributeValues attributeValues(std::int32_t type, std::int32_t count) {
        const std::int64_t size = valueSize(type);
        if (count < 0) throw damaged("a negative number of values");
        const auto values = padded(size * count);
        AttributeValues kept;
        if (type == charType) {
            kept.text.assign(values.begin(),
                             values.begin() + std::min<std::size_t>(values.size(), 16));
            return kept;
        }
        for (std::int32_t i = 0; i < std::min(count, 3); ++i)
            kept.numbers.push_back(numberAt(values, type, i));
        return kept;
    }

    static std::int64_t valueSize(std::int32_t type) {
        static constexpr std::array<std::int64_t, 6> sizes{1, 1, 2, 4, 4, 8};
        if (type < 1 || type > 6) throw damaged("the unknown type " + std::to_string(type));
        return sizes[static_cast<std::size_t>(type - 1)];
    }

    // Value index of big-endian values of a numeric type (netCDF bytes are signed).
    static double numberAt(std::span<const std::uint8_t> values, std::int32_t type,
                           std::int64_t index) {
        const auto at = values.subspan(static_cast<std::size_t>(index * valueSize(type)));
        switch (type) {
        case 1:
            return static_cast<std::int8_t>(at[0]);
        case 3:
            return decodeBytes<std::int16_t>(at.first<2>(), ByteOrder::big);
        case 4:
            return decodeBytes<std::int32_t>(at.first<4>(), ByteOrder::big);
        case 5:
            return decodeBytes<float>(at.first<4>(), ByteOrder::big);
        default:
            return decodeBytes<double>(at.first<8>(), ByteOrder::big);
        }
    }

  private:
    // count bytes and the padding to the next multiple of 4, all of which must be in the file.
    std::span<const std::uint8_t> padded(std::int64_t count) {
        const std::int64_t withPadding = (count + 3) / 4 * 4;
        if (!cursor_.fits(withPadding))
            throw IoError("Read beyond end of file: the netCDF/MINC header ends inside a list.");
        return cursor_.take(withPadding).first(static_cast<std::size_t>(count));
    }

    static IoError damaged(const std::string& what) {
        return IoError("The netCDF/MINC header is damaged: an attribute has " + what + ".");
    }

    ByteCursor cursor_;
    bool emptyNameShown_ = false;
};

// The axis a coordinate variable describes: 0 x, 1 y, 2 z, or none.
std::optional<std::size_t> spatialAxis(const std::string& name) {
    if (name == "xspace") return 0;
    if (name == "yspace") return 1;
    if (name == "zspace") return 2;
    return std::nullopt;
}

// The first value of a step or start attribute, which MINC stores as a double.
double axisValue(const std::optional<double>& value) {
    if (value) return *value;
    showMessage("Unknown data type: Voxtrel is unable to determine the voxel size.");
    return 1.0;
}

// An attribute list; step and start of a spatial coordinate variable go to axes, the valid
// range and sign of a variable to variable.
void readAttributes(NetCdfHeader& header, std::optional<std::size_t> axis,
                    std::array<Axis, 3>& axes, Variable* variable = nullptr) {
    const std::int32_t count = header.listCount(attributeBytes);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string name = header.readNcName();
        const std::int32_t type = header.word();
        const std::int32_t valueCount = header.word();
        const AttributeValues values = header.attributeValues(type, valueCount);
        if (variable && type != charType) {
            const auto& numbers = values.numbers;
            if (name == "valid_range" && numbers.size() == 2)
                variable->validRange = std::minmax(numbers[0], numbers[1]);
            if (name == "valid_min" && !numbers.empty()) variable->validMin = numbers[0];
            if (name == "valid_max" && !numbers.empty()) variable->validMax = numbers[0];
        }
        if (variable && name == "signtype" && type == charType) variable->signType = values.text;
        if (!axis) continue;
        const std::optional<double> value = type == doubleType && !values.numbers.empty()
                                                ? std::optional<double>(values.numbers.front())
                                                : std::nullopt;
        const bool wanted = type != doubleType || value; // a double without values says nothing
        Axis& target = axes[*axis];
        if (name == "step" && !target.step && wanted) target.step = axisValue(value);
        if (name == "start" && !target.start && wanted) target.start = axisValue(value);
        if (name == "direction_cosines" && values.numbers.size() == 3 && !target.directionCosines)
            target.directionCosines = {values.numbers[0], values.numbers[1], values.numbers[2]};
    }
}

// The voxel at the world origin, counted from 1; 0 when the start or voxel size says nothing.
std::int32_t originVoxel(double start, double voxelSize) {
    if (start == 0 || voxelSize == 0) return 0;
    return clampToInt32(std::int64_t{roundToInt32(-start / voxelSize)} + 1);
}

// The range of stored values that image-min and image-max stand for: the image's valid range,
// else the range of its type.
std::optional<std::pair<double, double>> validRange(const Variable& image, bool isSigned) {
    if (image.validRange) return image.validRange;
    if (image.validMin && image.validMax) return std::pair{*image.validMin, *image.validMax};
    switch (image.type) {
    case 1:
    case charType:
        return isSigned ? std::pair{-128.0, 127.0} : std::pair{0.0, 255.0};
    case 3:
        return isSigned ? std::pair{-32768.0, 32767.0} : std::pair{0.0, 65535.0};
    case 4:
        return isSigned ? std::pair{-2147483648.0, 2147483647.0} : std::pair{0.0, 4294967295.0};
    default:
        return std::nullopt;
    }
}

// The length of the dimension a variable names by its index; none for an index the header does
// not have.
std::optional<std::int64_t> dimensionLength(const std::vector<Dimension>& dimensions,
                                            std::int32_t id) {
    if (id < 0 || static_cast<std::size_t>(id) >= dimensions.size()) return std::nullopt;
    return dimensions[static_cast<std::size_t>(id)].length;
}

// The values of a variable that is not a record variable, when they all lie in the file.
std::optional<std::vector<double>> variableValues(std::span<const std::uint8_t> file,
                                                  const std::vector<Dimension>& dimensions,
                                                  const Variable& variable) {
    std::int64_t count = 1;
    for (const std::int32_t id : variable.dimensionIds) {
        const auto length = dimensionLength(dimensions, id);
        if (!length || *length < 1 || *length > static_cast<std::int64_t>(file.size()))
            return std::nullopt;
        count *= *length;
        if (count > static_cast<std::int64_t>(mostSliceRescales)) return std::nullopt;
    }
    if (variable.type < 1 || variable.type > 6 || variable.type == charType) return std::nullopt;
    const std::int64_t bytes = count * NetCdfHeader::valueSize(variable.type);
    if (variable.dataOffset + bytes > static_cast<std::int64_t>(file.size())) return std::nullopt;
    const auto data = file.subspan(static_cast<std::size_t>(variable.dataOffset),
                                   static_cast<std::size_t>(bytes));
    std::vector<double> values(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        values[static_cast<std::size_t>(i)] = NetCdfHeader::numberAt(data, variable.type, i);
    return values;
}

// The rescale of each slice from image-min and image-max. They hold one value for the whole
// image or one for each index of the image's slowest dimensions, never of its rows or columns;
// anything else, or values that give no finite rescale, leaves the stored values as they are.
void setRealValues(DICOMdata& image, std::span<const std::uint8_t> file,
                   const std::vector<Dimension>& dimensions, const Variable& imageVariable,
                   const Variable& imageMin, const Variable& imageMax) {
    const auto& ids = imageVariable.dimensionIds;
    const auto& scaleIds = imageMax.dimensionIds;
    if (ids.size() < 2 || scaleIds != imageMin.dimensionIds || scaleIds.size() > ids.size() - 2 ||
        !std::equal(scaleIds.begin(), scaleIds.end(), ids.begin()))
        return;
    const auto range = validRange(imageVariable, image.signedSamples);
    const auto minima = variableValues(file, dimensions, imageMin);
    const auto maxima = variableValues(file, dimensions, imageMax);
    if (!range || !minima || !maxima || range->second == range->first) return;
    // Slices are counted through every dimension but the last two; one value serves the
    // slices of the dimensions after the scale's.
    std::int64_t slicesPerValue = 1;
    for (std::size_t k = scaleIds.size(); k + 2 < ids.size(); ++k) {
        const auto length = dimensionLength(dimensions, ids[k]);
        if (!length) return;
        slicesPerValue = std::min<std::int64_t>(slicesPerValue * std::max<std::int64_t>(*length, 1),
                                                std::numeric_limits<std::int32_t>::max());
    }
    std::vector<Rescale> rescales;
    for (std::size_t i = 0; i < minima->size(); ++i) {
        const double slope = ((*maxima)[i] - (*minima)[i]) / (range->second - range->first);
        const double intercept = (*minima)[i] - range->first * slope;
        if (!std::isfinite(slope) || !std::isfinite(intercept)) return;
        rescales.push_back({slope, intercept});
    }
    image.slope = static_cast<float>(rescales.front().slope);
    image.intercept = static_cast<float>(rescales.front().intercept);
    image.sliceRescales = std::move(rescales);
    image.slicesPerRescale = slicesPerValue;
}

// nibabel's transform: each of the image's three fastest dimensions, which must be xspace,
// yspace and zspace in some order, runs along its direction cosines (world x, y or z by default)
// by its step (1 by default); the first voxel lies at the sum of the cosines times the starts
// (0 by default). MINC's world is RAS. Nothing for other dimensions or a repeated one.
std::optional<std::array<double, 12>> voxelToRas(const std::vector<Dimension>& dimensions,
                                                 const std::vector<std::int32_t>& ids,
                                                 const std::array<Axis, 3>& axes) {
    if (ids.size() < 3) return std::nullopt;
    std::array<double, 12> m{};
    std::array<bool, 3> taken{};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto axis =
            spatialAxis(dimensions[static_cast<std::size_t>(ids[ids.size() - 1 - k])].name);
        if (!axis || taken[*axis]) return std::nullopt;
        taken[*axis] = true;
        std::array<double, 3> cosines{};
        cosines[*axis] = 1.0;
        cosines = axes[*axis].directionCosines.value_or(cosines);
        const double step = axes[*axis].step.value_or(1.0);
        const double start = axes[*axis].start.value_or(0.0);
        for (std::size_t row = 0; row < 3; ++row) {
            m[4 * row + k] = cosines[row] * step;
            m[4 * row + 3] += cosines[row] * start;
        }
    }
    if (!std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); }))
        return std::nullopt;
    return m;
}

} // namespace

void readMincHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    resetDICOMdata(image);
    imageOK = true;
    headerOK = false;
    if (!fileExists(fileName)) {
        imageOK = false;
        return;
    }
    const MappedFile file(fileName);
    if (static_cast<std::int64_t>(file.bytes().size()) < smallestFile) return;
    NetCdfHeader header(file.bytes());
    const std::uint32_t magic = header.magic();
    if (magic != netCdfMagic) {
        showMessage("Problem with MINC signature: " +
                    std::to_string(static_cast<std::int32_t>(magic)));
        return;
    }
    image.bigEndianSource = true;
    header.word(); // number of records

    std::vector<Dimension> dimensions;
    const std::int32_t dimensionCount = header.listCount(dimensionBytes);
    for (std::int32_t i = 0; i < dimensionCount; ++i) {
        Dimension dimension;
        dimension.name = header.readNcName();
        dimension.length = header.word();
        dimensions.push_back(std::move(dimension));
    }

    std::array<Axis, 3> axes;
    readAttributes(header, std::nullopt, axes);

    std::optional<Variable> imageVariable, imageMin, imageMax;
    const std::int32_t variableCount = header.listCount(variableBytes);
    for (std::int32_t i = 0; i < variableCount; ++i) {
        const std::string name = header.readNcName();
        Variable variable;
        variable.dimensionIds.resize(static_cast<std::size_t>(header.count(sizeof(std::int32_t))));
        for (auto& id : variable.dimensionIds) id = header.word();
        readAttributes(header, spatialAxis(name), axes, &variable);
        variable.type = header.word();
        header.word(); // size of the variable's data
        variable.dataOffset = static_cast<std::uint32_t>(header.word());
        if (name == "image") imageVariable = std::move(variable);
        if (name == "image-min") imageMin = std::move(variable);
        if (name == "image-max") imageMax = std::move(variable);
    }

    // The image's dimensions, fastest first, are its columns, rows and slices; a fourth,
    // slowest, named time counts volumes stored one after another. Other dimensions beyond
    // three are not shown.
    if (imageVariable) {
        std::array<std::int32_t*, 3> lengths{&image.xDim, &image.yDim, &image.zDim};
        std::array<double*, 3> voxelSizes{&image.xMM, &image.yMM, &image.zMM};
        std::array<std::int32_t*, 3> origins{&image.originX, &image.originY, &image.originZ};
        const auto& ids = imageVariable->dimensionIds;
        for (std::size_t k = 0; k < 3 && k < ids.size(); ++k) {
            const std::int32_t id = ids[ids.size() - 1 - k];
            if (id < 0 || static_cast<std::size_t>(id) >= dimensions.size())
                throw IoError("The netCDF/MINC header is damaged: the image names dimension " +
                              std::to_string(id) + " of " + std::to_string(dimensions.size()) +
                              ".");
            const Dimension& dimension = dimensions[static_cast<std::size_t>(id)];
            *lengths[k] = dimension.length;
            const auto axis = spatialAxis(dimension.name);
            if (!axis) continue;
            if (axes[*axis].step) *voxelSizes[k] = *axes[*axis].step;
            *origins[k] = originVoxel(axes[*axis].start.value_or(0.0), *voxelSizes[k]);
        }
        // A time of length 0 is netCDF's record dimension, whose records interleave variables.
        const auto timeLength =
            ids.size() == 4 ? dimensionLength(dimensions, ids[0]) : std::nullopt;
        if (timeLength && dimensions[static_cast<std::size_t>(ids[0])].name == "time")
            setVolumeCount(image, *timeLength);
        switch (imageVariable->type) {
        case 1:
        case 2:
            image.allocBits = 8;
            break;
        case 3:
            image.allocBits = 16;
            break;
        case 4:
        case 5:
            image.allocBits = 32;
            break;
        case 6:
            image.allocBits = 64;
            break;
        default:
            break;
        }
        image.floatData = imageVariable->type == 5 || imageVariable->type == 6;
        image.storedBits = image.allocBits;
        image.imageStart = imageVariable->dataOffset;
        // MINC's integers are signed unless the image says otherwise; bytes are unsigned.
        const std::string& sign = imageVariable->signType;
        image.signedSamples =
            sign.starts_with("signed") ||
            (sign.empty() && imageVariable->type != 1 && imageVariable->type != charType);
        if (imageVariable->type == 3 && !image.signedSamples) image.maxIntensity = 65535;
        if (imageMin && imageMax && !image.floatData)
            setRealValues(image, file.bytes(), dimensions, *imageVariable, *imageMin, *imageMax);
        image.voxelToRas = voxelToRas(dimensions, ids, axes);
        image.orientationSource = image.voxelToRas ? "minc" : "none";
        showInDisplayLayout(image, file.bytes(), "MINC");
    }
    headerOK = true;
    // Without an image variable there are no voxels to show.
    imageOK = imageVariable.has_value();
}
