// Philips PAR/REC. The PAR file opens with "# === DATA DESCRIPTION FILE", then general lines
// (". name : value"), comment lines ("#") and one line of numbers per image stored in the REC
// file. Version 3 keeps the recon resolution and pixel size in general lines; versions 4, 4.1
// and 4.2 (named in the "Research image export tool V4.x" comment) moved them, with the slice
// thickness and gap, into columns of each image line. Every version opens an image line with
// the slice, echo, dynamic, cardiac phase, image type and sequence it belongs to and its index
// in the REC file, which may hold the images slice by slice or volume by volume.
#include "ParRecReader.h"

#include "AsciiText.h"
#include "DisplayLayout.h"
#include "FileNames.h"
#include "HeaderText.h"
#include "MappedFile.h"
#include "Messages.h"
#include "Numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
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
    std::size_t sliceOrientation; // 1 transverse, 2 sagittal, 3 coronal
};

constexpr ImageColumns version3Columns{24, 0, 0, 0, 9, 0, 0, 23, 24, 0};
// Shared by 4, 4.1 and 4.2: the later versions only add columns after these.
constexpr ImageColumns version4Columns{30, 8, 10, 11, 13, 23, 24, 29, 30, 26};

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

// Columns shared by every version.
constexpr std::size_t sliceColumn = 1;
constexpr std::size_t echoColumn = 2;
constexpr std::size_t dynamicColumn = 3;
constexpr std::size_t phaseColumn = 4;
constexpr std::size_t typeColumn = 5;
constexpr std::size_t sequenceColumn = 6;
constexpr std::size_t recIndexColumn = 7;

// What places an image line's image: its slice, the volume it belongs to, its index in the REC
// file (in images) and, where the lines give them, its columns, rows and bits.
struct ImageLine {
    std::int32_t slice = 0;
    std::array<std::int32_t, 5> volume{}; // image type, sequence, echo, dynamic, cardiac phase
    std::int64_t recIndex = 0;
    std::array<std::int32_t, 3> size{};
};

// How the images lie in the scanner: the slice orientation and voxel spacing every image line
// gives (spacing across and down, thickness, gap), which must be the same in all, and the
// angulation and off-centre of the middle slice, in degrees and mm along (ap, fh, rl).
struct ParPlacement {
    std::optional<std::int32_t> sliceOrientation;
    std::array<float, 4> spacing{};
    bool varies = false;
    std::optional<std::array<double, 3>> angulation;
    std::optional<std::array<double, 3>> offCentre;
};

struct ParScan {
    ImageColumns columns = version3Columns;
    std::vector<ImageLine> images;
    bool firstImage = true;
    float previousSlope = 0.0f;
    float thickness = 1.0f;
    float gap = 0.0f;
    ParPlacement placement;
};

// Keeps the first image's orientation and spacing, and whether a later image differs.
void notePlacement(ParPlacement& placement, std::int32_t orientation,
                   const std::array<float, 4>& spacing) {
    if (!placement.sliceOrientation) {
        placement.sliceOrientation = orientation;
        placement.spacing = spacing;
    } else if (*placement.sliceOrientation != orientation || placement.spacing != spacing) {
        placement.varies = true;
    }
}

// False when the slope differs from the previous image's: the images cannot share one scale.
bool readImageLine(const std::string& line, ParScan& scan, DICOMdata& image) {
    std::vector<float> numbers(scan.columns.count + 1);
    std::size_t position = 0;
    for (std::size_t column = 1; column <= scan.columns.count; ++column)
        numbers[column] = readParNumber(line, position);
    const ImageColumns& at = scan.columns;
    const auto whole = [&](std::size_t column) { return roundToInt32(numbers[column]); };
    scan.images.push_back(
        {whole(sliceColumn),
         {whole(typeColumn), whole(sequenceColumn), whole(echoColumn), whole(dynamicColumn),
          whole(phaseColumn)},
         whole(recIndexColumn),
         {at.reconX != 0 ? whole(at.reconX) : 0, at.reconY != 0 ? whole(at.reconY) : 0,
          at.bits != 0 ? whole(at.bits) : 0}});
    image.xMM = numbers[at.spacingX];
    image.yMM = numbers[at.spacingY];
    if (at.bits != 0) image.allocBits = roundToInt32(numbers[at.bits]);
    if (at.reconX != 0) image.xDim = roundToInt32(numbers[at.reconX]);
    if (at.reconY != 0) image.yDim = roundToInt32(numbers[at.reconY]);
    if (at.thickness != 0) scan.thickness = numbers[at.thickness];
    if (at.gap != 0) scan.gap = numbers[at.gap];
    if (at.sliceOrientation != 0)
        notePlacement(scan.placement, whole(at.sliceOrientation),
                      {numbers[at.spacingX], numbers[at.spacingY], scan.thickness, scan.gap});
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
    } else if (key.key == "ANGULATIONMIDSLICE(APFHRL)[DEGR]") {
        scan.placement.angulation = {number(), number(), number()};
    } else if (key.key == "OFFCENTREMIDSLICE(APFHRL)[MM]") {
        scan.placement.offCentre = {number(), number(), number()};
    }
}

// Where each image lies in the REC file, counted in images: the index column where it numbers
// the images 0 .. n - 1 once each, else the order of the lines.
std::vector<std::int64_t> recPlaces(const std::vector<ImageLine>& images) {
    const auto count = static_cast<std::int64_t>(images.size());
    std::vector<std::int64_t> places(images.size());
    std::vector<bool> taken(images.size());
    for (std::size_t line = 0; line < images.size(); ++line) {
        const std::int64_t index = images[line].recIndex;
        if (index < 0 || index >= count || taken[static_cast<std::size_t>(index)]) {
            std::iota(places.begin(), places.end(), 0);
            return places;
        }
        taken[static_cast<std::size_t>(index)] = true;
        places[line] = index;
    }
    return places;
}

template <class T> std::vector<T> sortedUnique(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

template <class T> std::size_t indexIn(const std::vector<T>& sorted, const T& value) {
    return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), value) -
                                    sorted.begin());
}

// Volumes are the images of one type, sequence, echo, dynamic and cardiac phase, in that order
// of precedence, each holding an image of every one of the zDim slices once, slices in the
// order of their numbers: the frame table then points stored slice (v - 1) × zDim + k at its
// image. Lines that do not make such a grid (an image missing or repeated, as with diffusion
// directions, or images of different sizes) leave the REC read in order as one volume.
void orderImages(const std::vector<ImageLine>& images, DICOMdata& image) {
    if (images.empty() || image.zDim < 1) return;
    const auto sameSize = [&](const ImageLine& line) { return line.size == images[0].size; };
    if (!std::all_of(images.begin(), images.end(), sameSize)) return;
    std::vector<std::int32_t> slices;
    std::vector<std::array<std::int32_t, 5>> volumes;
    for (const ImageLine& line : images) {
        slices.push_back(line.slice);
        volumes.push_back(line.volume);
    }
    slices = sortedUnique(std::move(slices));
    volumes = sortedUnique(std::move(volumes));
    const auto sliceCount = static_cast<std::int64_t>(slices.size());
    if (sliceCount != image.zDim || sliceCount * static_cast<std::int64_t>(volumes.size()) !=
                                        static_cast<std::int64_t>(images.size()))
        return;
    const std::vector<std::int64_t> places = recPlaces(images);
    std::vector<std::int64_t> order(images.size(), -1); // the REC place of each stored slice
    for (std::size_t line = 0; line < images.size(); ++line) {
        std::int64_t& stored = order[indexIn(volumes, images[line].volume) * slices.size() +
                                     indexIn(slices, images[line].slice)];
        if (stored >= 0) return;
        stored = places[line];
    }
    std::vector<std::int64_t> inOrder(order.size());
    std::iota(inOrder.begin(), inOrder.end(), 0);
    if (order == inOrder) {
        setVolumeCount(image, static_cast<std::int64_t>(volumes.size()));
        return;
    }
    std::int64_t imageBits = 0;
    if (image.xDim < 1 || image.yDim < 1 || image.allocBits < 1 ||
        __builtin_mul_overflow(std::int64_t{image.xDim} * image.yDim, image.allocBits, &imageBits))
        return;
    const std::int64_t imageBytes = imageBits / 8 + (imageBits % 8 != 0);
    if (imageBytes >
        std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(order.size()))
        return;
    // The viewer takes a table of at most so many slices; past that only the first volume is
    // put in order.
    if (order.size() <= mostFrameTableEntries)
        setVolumeCount(image, static_cast<std::int64_t>(volumes.size()));
    else if (slices.size() <= mostFrameTableEntries)
        order.resize(slices.size());
    else
        return;
    frameTable.frameOffsets.clear();
    for (const std::int64_t place : order) frameTable.frameOffsets.push_back(place * imageBytes);
    frameTable.frameSizes.assign(order.size(), 0);
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 product(const Matrix3& a, const Matrix3& b) {
    Matrix3 m{};
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t column = 0; column < 3; ++column)
            for (std::size_t k = 0; k < 3; ++k) m[row][column] += a[row][k] * b[k][column];
    return m;
}

// A counter-clockwise rotation by degrees about axis 0, 1 or 2.
Matrix3 rotation(std::size_t axis, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const std::size_t a = (axis + 1) % 3, b = (axis + 2) % 3;
    Matrix3 m{};
    m[axis][axis] = 1;
    m[a][a] = c, m[a][b] = -s, m[b][a] = s, m[b][b] = c;
    return m;
}

// nibabel's transform of a version 4 PAR file. Philips gives angulation and off-centre along
// (ap, fh, rl), that is in PSL axes (+x posterior, +y superior, +z left); the slice orientation
// says how the stored columns, rows and slices run in them. About the volume's centre, scaled
// by the spacing, the axes are permuted to PSL, rotated about fh, then ap, then rl, moved by
// the off-centre and at last taken from PSL to RAS. The preparation
// direction says only which in-plane axis was phase-encoded, not where the axes run.
std::optional<std::array<double, 12>> voxelToRas(const ParPlacement& p, const DICOMdata& image) {
    static constexpr std::array<Matrix3, 3> storedToPsl{{
        {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},   // transverse
        {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, // sagittal
        {{{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}},  // coronal
    }};
    if (!p.sliceOrientation || p.varies || !p.angulation || !p.offCentre ||
        *p.sliceOrientation < 1 || *p.sliceOrientation > 3)
        return std::nullopt;
    const auto& [ap, fh, rl] = *p.angulation;
    const Matrix3 pslToRas{{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
    const Matrix3 turn = product(rotation(2, rl), product(rotation(0, ap), rotation(1, fh)));
    const Matrix3 m = product(
        pslToRas, product(turn, storedToPsl[static_cast<std::size_t>(*p.sliceOrientation - 1)]));
    const std::array<double, 3> spacing{p.spacing[0], p.spacing[1],
                                        double{p.spacing[2]} + p.spacing[3]};
    const std::array<double, 3> centre{(image.xDim - 1.0) / 2, (image.yDim - 1.0) / 2,
                                       (image.zDim - 1.0) / 2};
    std::array<double, 12> affine{};
    for (std::size_t row = 0; row < 3; ++row) {
        double offCentre = 0;
        for (std::size_t k = 0; k < 3; ++k) offCentre += pslToRas[row][k] * (*p.offCentre)[k];
        affine[4 * row + 3] = offCentre;
        for (std::size_t column = 0; column < 3; ++column) {
            affine[4 * row + column] = m[row][column] * spacing[column];
            affine[4 * row + 3] -= m[row][column] * spacing[column] * centre[column];
        }
    }
    if (!std::all_of(affine.begin(), affine.end(), [](double v) { return std::isfinite(v); }))
        return std::nullopt;
    return affine;
}

} // namespace

void readParHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    headerOK = false;
    imageOK = true;
    resetDICOMdata(image);
    frameTable.clear();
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
    orderImages(scan.images, image);
    imageOK = true;
    image.voxelToRas = voxelToRas(scan.placement, image);
    image.orientationSource = image.voxelToRas ? "par" : "none";
    if (image.voxelToRas && fileExists(fileName))
        showInDisplayLayout(image, MappedFile(fileName).bytes(), "PAR/REC");
}
