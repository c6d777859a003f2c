// NIfTI-1 (348-byte header, magic "n+1"/"ni1" at 344) and NIfTI-2 (540-byte header, magic
// "n+2"/"ni2" at 4), as the Neuroimaging Informatics Technology Initiative defines them. The
// header size at offset 0 tells the byte order. Voxels are stored x fastest, then y, z and the
// dimensions beyond (time, then others), so every volume lies after the one before.
#include "NiftiReader.h"

#include "AnalyzeReader.h"
#include "DisplayLayout.h"
#include "FileNames.h"
#include "Inflate.h"
#include "MappedFile.h"
#include "MemoryBudget.h"
#include "Messages.h"
#include "Numbers.h"
#include "PositionedReads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace {

constexpr std::size_t nifti1HeaderSize = 348;
constexpr std::size_t nifti2HeaderSize = 540;
// A single file keeps a four-byte extension flag after the header; its voxels start later.
constexpr std::int64_t extensionFlagBytes = 4;

// The header's fields, whichever version and byte order they came in.
struct NiftiHeader {
    int version = 1;
    bool singleFile = true; // "n+1"/"n+2"; a pair says "ni1"/"ni2"
    ByteOrder order = ByteOrder::little;
    std::array<std::int64_t, 8> dim{};
    std::int32_t datatype = 0;
    std::array<double, 8> pixdim{};
    double voxOffset = 0;
    double sclSlope = 0;
    double sclInter = 0;
    double calMax = 0;
    double calMin = 0;
    std::int32_t xyztUnits = 0;
    std::string descrip;
    std::int32_t qformCode = 0;
    std::int32_t sformCode = 0;
    std::array<double, 6> quaternion{}; // b, c, d, then the offsets x, y, z
    std::array<double, 12> srow{};
};

bool magicAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<long>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The byte order in which the first four bytes read size; nothing in neither.
std::optional<ByteOrder> orderOfSize(std::span<const std::uint8_t> bytes, std::size_t size) {
    for (const ByteOrder order : {ByteOrder::little, ByteOrder::big})
        if (fieldAt<std::int32_t>(bytes, 0, order) == static_cast<std::int32_t>(size)) return order;
    return std::nullopt;
}

// Reads fields of one header in its byte order; the header's size was checked first.
class Fields {
  public:
    Fields(std::span<const std::uint8_t> bytes, ByteOrder order) : bytes_(bytes), order_(order) {}

    template <class T> T at(std::int64_t offset) const {
        return fieldAt<T>(bytes_, offset, order_).value_or(T{});
    }
    template <class T, std::size_t count>
    void fill(std::array<double, count>& values, std::int64_t offset) const {
        for (std::size_t i = 0; i < count; ++i)
            values[i] = at<T>(offset + static_cast<std::int64_t>(i * sizeof(T)));
    }
    // Text up to its first NUL, without trailing spaces; bytes outside printable ASCII become '?'.
    std::string text(std::size_t offset, std::size_t length) const {
        std::string value;
        for (std::size_t i = offset; i < std::min(offset + length, bytes_.size()); ++i) {
            if (bytes_[i] == 0) break;
            value += bytes_[i] >= 32 && bytes_[i] < 127 ? static_cast<char>(bytes_[i]) : '?';
        }
        return value.substr(0, value.find_last_not_of(' ') + 1);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    ByteOrder order_;
};

NiftiHeader readNifti1(const Fields& f) {
    NiftiHeader h;
    h.version = 1;
    for (std::size_t i = 0; i < 8; ++i)
        h.dim[i] = f.at<std::int16_t>(40 + 2 * static_cast<std::int64_t>(i));
    h.datatype = f.at<std::int16_t>(70);
    f.fill<float>(h.pixdim, 76);
    h.voxOffset = f.at<float>(108);
    h.sclSlope = f.at<float>(112);
    h.sclInter = f.at<float>(116);
    h.xyztUnits = f.at<std::uint8_t>(123);
    h.calMax = f.at<float>(124);
    h.calMin = f.at<float>(128);
    h.descrip = f.text(148, 80);
    h.qformCode = f.at<std::int16_t>(252);
    h.sformCode = f.at<std::int16_t>(254);
    f.fill<float>(h.quaternion, 256);
    f.fill<float>(h.srow, 280);
    return h;
}

NiftiHeader readNifti2(const Fields& f) {
    NiftiHeader h;
    h.version = 2;
    h.datatype = f.at<std::int16_t>(12);
    for (std::size_t i = 0; i < 8; ++i)
        h.dim[i] = f.at<std::int64_t>(16 + 8 * static_cast<std::int64_t>(i));
    f.fill<double>(h.pixdim, 104);
    h.voxOffset = static_cast<double>(f.at<std::int64_t>(168));
    h.sclSlope = f.at<double>(176);
    h.sclInter = f.at<double>(184);
    h.calMax = f.at<double>(192);
    h.calMin = f.at<double>(200);
    h.descrip = f.text(240, 80);
    h.qformCode = f.at<std::int32_t>(344);
    h.sformCode = f.at<std::int32_t>(348);
    f.fill<double>(h.quaternion, 352);
    f.fill<double>(h.srow, 400);
    h.xyztUnits = f.at<std::int32_t>(500);
    return h;
}

std::optional<NiftiHeader> parseHeader(std::span<const std::uint8_t> bytes) {
    if (const auto order = orderOfSize(bytes, nifti1HeaderSize);
        order && bytes.size() >= nifti1HeaderSize &&
        (magicAt(bytes, 344, {"n+1\0", 4}) || magicAt(bytes, 344, {"ni1\0", 4}))) {
        NiftiHeader h = readNifti1(Fields(bytes, *order));
        h.singleFile = magicAt(bytes, 344, "n+1");
        h.order = *order;
        return h;
    }
    if (const auto order = orderOfSize(bytes, nifti2HeaderSize);
        order && bytes.size() >= nifti2HeaderSize &&
        (magicAt(bytes, 4, {"n+2\0", 4}) || magicAt(bytes, 4, {"ni2\0", 4}))) {
        NiftiHeader h = readNifti2(Fields(bytes, *order));
        h.singleFile = magicAt(bytes, 4, "n+2");
        h.order = *order;
        return h;
    }
    return std::nullopt;
}

// Enough of a file for either header.
constexpr std::size_t headerBytes = nifti2HeaderSize + extensionFlagBytes;

// The first bytes of a file, inflated when it is gzip-compressed.
std::vector<std::uint8_t> headBytes(std::span<const std::uint8_t> bytes) {
    if (isGzip(bytes)) return inflateHead(bytes, headerBytes);
    return {bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), headerBytes))};
}

// How the loader reads a data type: bits per sample, floating point, sign, colour channels.
struct SampleType {
    std::int32_t bits = 0;
    bool floating = false;
    bool isSigned = false;
    std::int32_t channels = 1; // 3 RGB, 4 RGBA
};

// The sample type of a NIfTI data type code, or why it cannot be shown.
std::optional<SampleType> sampleType(std::int32_t datatype, std::string& refusal) {
    switch (datatype) {
    case 2:
        return SampleType{8, false, false};
    case 256:
        return SampleType{8, false, true};
    case 4:
        return SampleType{16, false, true};
    case 512:
        return SampleType{16, false, false};
    case 8:
        return SampleType{32, false, true};
    case 768:
        return SampleType{32, false, false};
    case 1024:
        return SampleType{64, false, true};
    case 1280:
        return SampleType{64, false, false};
    case 16:
        return SampleType{32, true, true};
    case 64:
        return SampleType{64, true, true};
    case 128:
        return SampleType{8, false, false, 3};
    case 2304:
        return SampleType{8, false, false, 4};
    case 32:
    case 1792:
    case 2048:
        refusal = "This NIfTI file holds complex values, which cannot be shown.";
        return std::nullopt;
    case 1536:
        refusal = "This NIfTI file holds 128-bit floating-point values, which cannot be shown.";
        return std::nullopt;
    case 1:
        refusal = "This NIfTI file holds 1-bit values, which cannot be shown.";
        return std::nullopt;
    default:
        refusal = "This NIfTI file has a data type this software can not read: " +
                  std::to_string(datatype) + ".";
        return std::nullopt;
    }
}

void setSampleType(DICOMdata& image, const SampleType& type) {
    image.allocBits = image.storedBits = type.bits;
    image.floatData = type.floating;
    image.signedSamples = type.isSigned;
    image.samplesPerPixel = std::min(type.channels, 3);
    image.planarConfig = 0; // colour voxels keep their channels together
    image.photometric = type.channels > 1 ? 3 : 2;
    if (type.bits == 16 && !type.isSigned) image.maxIntensity = 65535;
}

// dim[1..3] and the volumes of dim[4..7]; false when the header's dimensions cannot be true.
bool setDimensions(DICOMdata& image, const NiftiHeader& h) {
    const std::int64_t used = h.dim[0];
    if (used < 1 || used > 7) return false;
    const auto size = [&](std::size_t axis) -> std::int64_t {
        return static_cast<std::int64_t>(axis) <= used ? h.dim[axis] : 1;
    };
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    for (std::size_t axis = 1; axis <= 3; ++axis)
        if (size(axis) < 1 || size(axis) > largest) return false;
    image.xDim = static_cast<std::int32_t>(size(1));
    image.yDim = static_cast<std::int32_t>(size(2));
    image.zDim = static_cast<std::int32_t>(size(3));
    // Every dimension beyond the third is shown as further volumes, in stored order.
    std::int64_t volumes = 1;
    for (std::size_t axis = 4; axis <= 7; ++axis)
        if (__builtin_mul_overflow(volumes, std::max<std::int64_t>(size(axis), 1), &volumes))
            volumes = std::numeric_limits<std::int64_t>::max();
    setVolumeCount(image, volumes);
    return true;
}

double voxelSize(double pixdim) {
    const double size = std::abs(pixdim);
    return std::isfinite(size) && size > 0 ? size : 1.0;
}

// The rotation of the quaternion (b, c, d) with a = sqrt(1 - b² - c² - d²), after the NIfTI-1
// header's description of qform; a negative a² (rounding) is taken as 0, (b, c, d) normalised.
std::array<double, 9> quaternionRotation(double b, double c, double d) {
    double a2 = 1.0 - (b * b + c * c + d * d);
    if (a2 < 0) {
        const double norm = std::sqrt(b * b + c * c + d * d);
        if (norm > 0) b /= norm, c /= norm, d /= norm;
        a2 = 0;
    }
    const double a = std::sqrt(a2);
    return {a * a + b * b - c * c - d * d, 2 * (b * c - a * d),
            2 * (b * d + a * c),           2 * (b * c + a * d),
            a * a + c * c - b * b - d * d, 2 * (c * d - a * b),
            2 * (b * d - a * c),           2 * (c * d + a * b),
            a * a + d * d - c * c - b * b};
}

bool allFinite(const std::array<double, 12>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// nibabel's choice: the sform when its code is set, else the qform, else the voxel sizes alone
// about the volume's centre, x reversed: Analyze's radiological order, as nibabel takes it.
void setOrientation(DICOMdata& image, const NiftiHeader& h) {
    if (h.sformCode > 0 && allFinite(h.srow)) {
        image.voxelToRas = h.srow;
        image.orientationSource = "sform";
        return;
    }
    const std::array<double, 3> sizes{std::abs(h.pixdim[1]), std::abs(h.pixdim[2]),
                                      std::abs(h.pixdim[3])};
    if (h.qformCode > 0) {
        const auto& q = h.quaternion;
        const std::array<double, 9> r = quaternionRotation(q[0], q[1], q[2]);
        // As the reference library (nifti1_io) takes a qform: a size that is not above 0 is 1,
        // and any negative pixdim[0] is a qfac of -1.
        const auto size = [&](std::size_t axis) {
            return h.pixdim[axis] > 0 ? h.pixdim[axis] : 1.0;
        };
        const double qfac = h.pixdim[0] < 0 ? -1.0 : 1.0;
        const std::array<double, 3> scale{size(1), size(2), size(3) * qfac};
        std::array<double, 12> m{};
        for (std::size_t row = 0; row < 3; ++row) {
            for (std::size_t column = 0; column < 3; ++column)
                m[4 * row + column] = r[3 * row + column] * scale[column];
            m[4 * row + 3] = q[3 + row];
        }
        if (allFinite(m)) {
            image.voxelToRas = m;
            image.orientationSource = "qform";
            return;
        }
    }
    const std::array<std::int64_t, 3> dims{image.xDim, image.yDim, image.zDim}; // already set
    std::array<double, 12> m{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double size =
            (axis == 0 ? -1.0 : 1.0) * (std::isfinite(sizes[axis]) ? sizes[axis] : 1.0);
        m[5 * axis] = size;
        m[4 * axis + 3] = -size * static_cast<double>(dims[axis] - 1) / 2;
    }
    image.voxelToRas = m;
    image.orientationSource = "none";
}

std::string spaceUnit(std::int32_t units) {
    switch (units & 0x07) {
    case 1:
        return "m";
    case 2:
        return "mm";
    case 3:
        return "\u00B5m";
    default:
        return {};
    }
}

std::string timeUnit(std::int32_t units) {
    switch (units & 0x38) {
    case 8:
        return "s";
    case 16:
        return "ms";
    case 24:
        return "\u00B5s";
    case 32:
        return "Hz";
    case 40:
        return "ppm";
    case 48:
        return "rad/s";
    default:
        return {};
    }
}

void setNotes(DICOMdata& image, const NiftiHeader& h) {
    image.imageNotes.emplace_back("Format", h.version == 1 ? "NIfTI-1" : "NIfTI-2");
    image.imageNotes.emplace_back("Description", h.descrip);
    std::string units = spaceUnit(h.xyztUnits);
    if (const std::string time = timeUnit(h.xyztUnits); !time.empty())
        units += (units.empty() ? "" : ", ") + time;
    image.imageNotes.emplace_back("Units", units);
}

// scl_slope and scl_inter give real values unless the slope is 0 or not finite; colour is shown
// as stored. 8-bit samples with real values (or signed ones) are windowed in those values. False
// when the scaling does not fit the single-precision rescale: the real values cannot be shown.
bool setValues(DICOMdata& image, const NiftiHeader& h) {
    if (image.samplesPerPixel == 1 && h.sclSlope != 0 && std::isfinite(h.sclSlope)) {
        const double intercept = std::isfinite(h.sclInter) ? h.sclInter : 0.0;
        if (!fitsSingle(h.sclSlope) || !fitsSingle(intercept)) return false;
        image.slope = static_cast<float>(h.sclSlope);
        image.intercept = static_cast<float>(intercept);
    }
    const bool realValues = image.slope != 1.0f || image.intercept != 0.0f;
    if (image.samplesPerPixel == 1 && image.allocBits == 8 && (realValues || image.signedSamples))
        image.sliceRescales = {Rescale{image.slope, image.intercept}};
    const double calibratedWidth = h.calMax - h.calMin;
    if (image.samplesPerPixel == 1 && std::isfinite(calibratedWidth) && calibratedWidth > 0) {
        image.realWindowWidth = calibratedWidth;
        image.realWindowCenter = h.calMin + image.realWindowWidth / 2;
        image.windowWidth = std::max(roundToInt32(image.realWindowWidth), 1);
        image.windowCenter = roundToInt32(image.realWindowCenter);
    }
    return true;
}

// RGBA voxels as RGB, for the loader's three-channel path: only what the data hold is converted.
// False when even that exceeds the memory budget.
bool dropAlpha(DICOMdata& image, std::span<const std::uint8_t> data) {
    const std::int64_t start =
        std::clamp<std::int64_t>(image.imageStart, 0, static_cast<std::int64_t>(data.size()));
    std::int64_t voxels = (static_cast<std::int64_t>(data.size()) - start) / 4;
    std::int64_t described = 1;
    for (const std::int64_t size : {image.xDim, image.yDim, image.zDim, image.volumeCount})
        if (__builtin_mul_overflow(described, size, &described)) described = voxels;
    voxels = std::min(voxels, described);
    if (voxels * 3 > memoryBudget()) return false;
    auto rgb = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(voxels * 3));
    const std::uint8_t* in = data.data() + start;
    for (std::int64_t voxel = 0; voxel < voxels; ++voxel)
        std::copy_n(in + 4 * voxel, 3, rgb->begin() + 3 * voxel);
    image.inflatedFile = std::move(rgb);
    image.inMemoryAs = image.inMemoryAs.empty() ? "rgb" : image.inMemoryAs + "+rgb";
    image.imageStart = 0;
    return true;
}

// Where the voxels start; nothing when the header's offset cannot be true. A single file's
// voxels cannot start inside its header: an offset there is read as the first place they can.
std::optional<std::int64_t> voxelStart(const NiftiHeader& h) {
    // Beyond 2^53 bytes no file can reach; below, every position sum stays inside 64 bits.
    if (!std::isfinite(h.voxOffset) || h.voxOffset < 0 || h.voxOffset > 0x1p53) return std::nullopt;
    const std::int64_t offset = std::llround(h.voxOffset);
    if (!h.singleFile) return offset;
    const auto headerSize =
        static_cast<std::int64_t>(h.version == 1 ? nifti1HeaderSize : nifti2HeaderSize);
    return std::max(offset, headerSize + extensionFlagBytes);
}

// Where the voxels of every volume end, as the header describes them; nothing beyond 64 bits.
std::optional<std::int64_t> voxelsEnd(const DICOMdata& image, const SampleType& type,
                                      std::int64_t start) {
    std::int64_t end = type.bits / 8 * type.channels;
    for (const std::int64_t size : {image.xDim, image.yDim, image.zDim, image.volumeCount})
        if (__builtin_mul_overflow(end, size, &end)) return std::nullopt;
    if (__builtin_add_overflow(end, start, &end)) return std::nullopt;
    return end;
}

void refuse(bool& imageOK, const std::string& message) {
    imageOK = false;
    showMessage(message);
}

} // namespace

bool isNiftiHeader(std::span<const std::uint8_t> head) {
    return parseHeader(headBytes(head)).has_value();
}

bool isNiftiHeaderFile(const std::string& fileName) {
    if (!fileExists(fileName)) return false;
    return isNiftiHeader(readFileHead(fileName, headerBytes).bytes);
}

void readNiftiHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    headerOK = false;
    imageOK = false;
    resetDICOMdata(image);
    image.littleEndian = 1;
    const MappedFile file(fileName);
    // A compressed file is inflated as far as its header, then as far as its voxels: a stream
    // that inflates further holds nothing the image needs.
    std::optional<Inflater> inflater;
    std::shared_ptr<std::vector<std::uint8_t>> inflated;
    if (isGzip(file.bytes())) {
        inflater.emplace(file.bytes());
        inflated = std::make_shared<std::vector<std::uint8_t>>();
        inflater->inflateUntil(*inflated, headerBytes);
    }
    const auto header = parseHeader(inflated ? std::span(*inflated) : file.bytes());
    if (!header) {
        showMessage("This file is not in NIfTI format.");
        return;
    }
    headerOK = true;
    const NiftiHeader& h = *header;
    image.littleEndian = h.order == ByteOrder::little ? 1 : 0;
    std::string refusal;
    const auto type = sampleType(h.datatype, refusal);
    if (!type) return refuse(imageOK, refusal);
    const auto start = voxelStart(h);
    if (!setDimensions(image, h) || !start)
        return refuse(imageOK, "This NIfTI header is damaged: its dimensions or voxel offset "
                               "cannot be true.");
    if (inflated && h.singleFile) {
        const auto end = voxelsEnd(image, *type, *start);
        if (!end || *end > memoryBudget())
            return refuse(imageOK, "This compressed NIfTI file is too large to read.");
        inflater->inflateUntil(*inflated, static_cast<std::size_t>(*end));
    }
    imageOK = true;
    setSampleType(image, *type);
    image.imageStart = *start;
    image.xMM = voxelSize(h.pixdim[1]);
    image.yMM = voxelSize(h.pixdim[2]);
    image.zMM = voxelSize(h.pixdim[3]);
    if (!setValues(image, h))
        return refuse(imageOK, "This NIfTI file's scl_slope and scl_inter give values too large "
                               "to show (beyond 3.4e38 in magnitude).");
    setOrientation(image, h);
    setNotes(image, h);
    // A pair's voxels lie in its data file, whatever the header file was.
    if (h.singleFile) image.inflatedFile = inflated;
    image.inMemoryAs = image.inflatedFile ? "gzip" : "";
    if (!h.singleFile) {
        const std::string folder = fileFolder(fileName);
        const std::string dataName = stripExtension(bareFileName(fileName)) + ".img";
        fileName = findFileIgnoringCase(folder.empty() ? dataName : joinPath(folder, dataName));
    }
    // A missing data file is left for the loader to report.
    if (!h.singleFile && !fileExists(fileName)) return;
    std::optional<MappedFile> pairData;
    if (!h.singleFile) pairData.emplace(fileName);
    const std::span<const std::uint8_t> data = pairData   ? pairData->bytes()
                                               : inflated ? std::span(*inflated)
                                                          : file.bytes();
    if (type->channels == 4 && !dropAlpha(image, data))
        return refuse(imageOK, "This NIfTI colour image is too large to display.");
    showInDisplayLayout(image, image.inflatedFile ? *image.inflatedFile : data, "NIfTI");
}
