// MINC 1 on netCDF classic (CDF-1, 32-bit offsets): a big-endian header of three lists
// (dimensions, global attributes, variables), each a tag and a count or two zero words when
// absent. The variable "image" gives the sample type and data offset; its dimensions, listed
// slowest first, give the image geometry, and the coordinate variables of the same names carry
// "step" (voxel size) and "start" (position of the first voxel) attributes.
#include "MincReader.h"

#include "ByteCursor.h"
#include "FileNames.h"
#include "IoError.h"
#include "MappedFile.h"
#include "Messages.h"
#include "Numbers.h"

#include <array>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t netCdfMagic = 0x43444601; // "CDF" and version 1
constexpr std::int64_t smallestFile = 77;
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
};

struct Dimension {
    std::string name;
    std::int32_t length = 0;
};

struct ImageVariable {
    std::vector<std::int32_t> dimensionIds; // slowest first
    std::int32_t type = 0;
    std::int64_t dataOffset = 0;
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

    // Skips an attribute's values; the first of them when the attribute is a double.
    std::optional<double> attributeValues(std::int32_t type, std::int32_t count) {
        const std::int64_t size = valueSize(type);
        if (count < 0) throw damaged("a negative number of values");
        const auto values = padded(size * count);
        if (type != doubleType || count < 1) return std::nullopt;
        return decodeBytes<double>(values.first<sizeof(double)>(), ByteOrder::big);
    }

  private:
    // count bytes and the padding to the next multiple of 4, all of which must be in the file.
    std::span<const std::uint8_t> padded(std::int64_t count) {
        const std::int64_t withPadding = (count + 3) / 4 * 4;
        if (!cursor_.fits(withPadding))
            throw IoError("Read beyond end of file: the netCDF/MINC header ends inside a list.");
        return cursor_.take(withPadding).first(static_cast<std::size_t>(count));
    }

    static std::int64_t valueSize(std::int32_t type) {
        static constexpr std::array<std::int64_t, 6> sizes{1, 1, 2, 4, 4, 8};
        if (type < 1 || type > 6) throw damaged("the unknown type " + std::to_string(type));
        return sizes[static_cast<std::size_t>(type - 1)];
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

// An attribute list; step and start of a spatial coordinate variable go to axes.
void readAttributes(NetCdfHeader& header, std::optional<std::size_t> axis,
                    std::array<Axis, 3>& axes) {
    const std::int32_t count = header.listCount(attributeBytes);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string name = header.readNcName();
        const std::int32_t type = header.word();
        const std::int32_t valueCount = header.word();
        const std::optional<double> value = header.attributeValues(type, valueCount);
        if (!axis) continue;
        const bool wanted = type != doubleType || value; // a double without values says nothing
        Axis& target = axes[*axis];
        if (name == "step" && !target.step && wanted) target.step = axisValue(value);
        if (name == "start" && !target.start && wanted) target.start = axisValue(value);
    }
}

// The voxel at the world origin, counted from 1; 0 when the start or voxel size says nothing.
std::int32_t originVoxel(double start, double voxelSize) {
    if (start == 0 || voxelSize == 0) return 0;
    return clampToInt32(std::int64_t{roundToInt32(-start / voxelSize)} + 1);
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

    std::optional<ImageVariable> imageVariable;
    const std::int32_t variableCount = header.listCount(variableBytes);
    for (std::int32_t i = 0; i < variableCount; ++i) {
        const std::string name = header.readNcName();
        std::vector<std::int32_t> dimensionIds(
            static_cast<std::size_t>(header.count(sizeof(std::int32_t))));
        for (auto& id : dimensionIds) id = header.word();
        readAttributes(header, spatialAxis(name), axes);
        const std::int32_t type = header.word();
        header.word(); // size of the variable's data
        const auto dataOffset = static_cast<std::uint32_t>(header.word());
        if (name == "image")
            imageVariable = ImageVariable{std::move(dimensionIds), type, dataOffset};
    }

    // The image's dimensions, fastest first, are its columns, rows and slices; a further
    // (slower) dimension such as time is not shown.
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
    }
    headerOK = true;
    // Without an image variable there are no voxels to show.
    imageOK = imageVariable.has_value();
}
