#include "DisplayLayout.h"

#include "ByteCursor.h"
#include "MemoryBudget.h"
#include "Messages.h"
#include "Numbers.h"
#include "Orientation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The dimensions and voxel sizes of the display layout; rescales given a volume (AFNI's
// sub-brick factors) then count the display's slices.
void takeDisplayLayout(DICOMdata& image, const Reorientation& plan) {
    if (!image.sliceRescales.empty() && image.slicesPerRescale % image.zDim == 0)
        image.slicesPerRescale = image.slicesPerRescale / image.zDim * plan.dims[2];
    image.xDim = static_cast<std::int32_t>(plan.dims[0]);
    image.yDim = static_cast<std::int32_t>(plan.dims[1]);
    image.zDim = static_cast<std::int32_t>(plan.dims[2]);
    image.xMM = plan.voxelSizes[0];
    image.yMM = plan.voxelSizes[1];
    image.zMM = plan.voxelSizes[2];
}

std::int64_t bytesPerVoxel(const DICOMdata& image) {
    return image.allocBits / 8 * std::max(image.samplesPerPixel, 1);
}

// The bytes of one stored slice and of one stored volume; nothing when they would not fit in
// 64 bits.
std::optional<std::array<std::int64_t, 2>> sliceAndVolumeBytes(const DICOMdata& image) {
    std::int64_t slice = bytesPerVoxel(image);
    for (const std::int64_t size : {image.xDim, image.yDim})
        if (__builtin_mul_overflow(slice, size, &slice)) return std::nullopt;
    std::int64_t volume = 0;
    if (__builtin_mul_overflow(slice, std::int64_t{image.zDim}, &volume)) return std::nullopt;
    return std::array{slice, volume};
}

// The stored volumes as the data hold them whole: one after another from imageStart, or, where
// the reader left a frame table (images of a PAR/REC file out of order), each slice at its
// table offset, gathered.
class StoredVolumes {
  public:
    StoredVolumes(const DICOMdata& image, std::span<const std::uint8_t> data,
                  std::array<std::int64_t, 2> bytes)
        : data_(data), slices_(image.zDim), sliceBytes_(bytes[0]), volumeBytes_(bytes[1]) {
        const auto size = static_cast<std::int64_t>(data.size());
        start_ = std::clamp<std::int64_t>(image.imageStart, 0, size);
        count_ = std::min<std::int64_t>((size - start_) / volumeBytes_, image.volumeCount);
        if (frameTable.frameOffsets.empty()) return;
        const auto& offsets = frameTable.frameOffsets;
        const auto inData = [&](std::int64_t offset) {
            return offset >= 0 && offset <= size - sliceBytes_;
        };
        const auto listed = static_cast<std::int64_t>(offsets.size()) / slices_;
        count_ = 0;
        while (count_ < std::min<std::int64_t>(listed, image.volumeCount) &&
               std::all_of(offsets.begin() + count_ * slices_,
                           offsets.begin() + (count_ + 1) * slices_, inData))
            ++count_;
    }

    std::int64_t count() const { return count_; }

    std::span<const std::uint8_t> volume(std::int64_t index) {
        const auto length = static_cast<std::size_t>(volumeBytes_);
        if (frameTable.frameOffsets.empty())
            return data_.subspan(static_cast<std::size_t>(start_ + index * volumeBytes_), length);
        gathered_.resize(length);
        for (std::int64_t k = 0; k < slices_; ++k) {
            const auto offset = static_cast<std::size_t>(
                frameTable.frameOffsets[static_cast<std::size_t>(index * slices_ + k)]);
            std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset), sliceBytes_,
                        gathered_.begin() + k * sliceBytes_);
        }
        return gathered_;
    }

  private:
    std::span<const std::uint8_t> data_;
    std::int64_t slices_, sliceBytes_, volumeBytes_;
    std::int64_t start_ = 0, count_ = 0;
    std::vector<std::uint8_t> gathered_;
};

// Whether slices of one volume carry rescales of their own (MINC's image-min and image-max a
// slice): a turned slice would mix them, so their real values are turned instead.
bool rescalesVaryWithinVolumes(const DICOMdata& image) {
    return image.sliceRescales.size() > 1 && image.slicesPerRescale % image.zDim != 0 &&
           !image.floatData && image.samplesPerPixel <= 1 &&
           (image.allocBits == 8 || image.allocBits == 16 || image.allocBits == 32);
}

// One slice's stored samples of type T through its rescale.
template <class T>
void realSlice(std::span<const std::uint8_t> stored, ByteOrder order, Rescale rescale,
               std::span<float> values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = toSingle(static_cast<double>(decodeBytes<T>(
                                 stored.subspan(i * sizeof(T)).first<sizeof(T)>(), order)) *
                                 rescale.slope +
                             rescale.intercept);
}

// Volume index's real values as 32-bit floats, each slice through its rescale; the samples
// typed as the loader types them.
std::vector<float> realValues(const DICOMdata& image, std::span<const std::uint8_t> stored,
                              std::int64_t volume) {
    const ByteOrder order = image.littleEndian == 1 ? ByteOrder::little : ByteOrder::big;
    const auto sampleBytes = static_cast<std::size_t>(image.allocBits / 8);
    const auto sliceSamples = static_cast<std::size_t>(image.xDim) * image.yDim;
    std::vector<float> values(stored.size() / sampleBytes);
    for (std::int64_t k = 0; k < image.zDim; ++k) {
        const Rescale rescale =
            fileRescaleOfSlice(image, static_cast<std::int32_t>(volume * image.zDim + k + 1),
                               {double{image.slope}, double{image.intercept}});
        const auto from = stored.subspan(static_cast<std::size_t>(k) * sliceSamples * sampleBytes,
                                         sliceSamples * sampleBytes);
        const auto into =
            std::span(values).subspan(static_cast<std::size_t>(k) * sliceSamples, sliceSamples);
        if (image.allocBits == 8 && image.signedSamples)
            realSlice<std::int8_t>(from, order, rescale, into);
        else if (image.allocBits == 8)
            realSlice<std::uint8_t>(from, order, rescale, into);
        else if (image.allocBits == 16 && image.maxIntensity > 32767)
            realSlice<std::uint16_t>(from, order, rescale, into);
        else if (image.allocBits == 16)
            realSlice<std::int16_t>(from, order, rescale, into);
        else if (image.signedSamples)
            realSlice<std::int32_t>(from, order, rescale, into);
        else
            realSlice<std::uint32_t>(from, order, rescale, into);
    }
    return values;
}

// The voxels are now the real values themselves.
void takeRealValues(DICOMdata& image) {
    image.allocBits = image.storedBits = 32;
    image.floatData = true;
    image.littleEndian = 1;
    image.slope = 1.0f;
    image.intercept = 0.0f;
    image.sliceRescales.clear();
    image.slicesPerRescale = 1;
}

// The volumes turned into the display layout in memory, as far as the data hold whole volumes;
// false when they would take more than the memory budget.
bool reorientVolumes(DICOMdata& image, std::span<const std::uint8_t> data,
                     const Reorientation& plan) {
    const auto bytes = sliceAndVolumeBytes(image);
    if (!bytes || (*bytes)[1] < 1) return true;
    StoredVolumes stored(image, data, *bytes);
    const std::int64_t volumes = stored.count();
    if (volumes < 1) return true; // the loader reports the missing data
    const bool real = rescalesVaryWithinVolumes(image);
    const std::int64_t displayVoxelBytes = real ? 4 : bytesPerVoxel(image);
    const std::int64_t volumeBytes = (*bytes)[1] / bytesPerVoxel(image) * displayVoxelBytes;
    if (volumes > memoryBudget() / volumeBytes) return false;
    auto display = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(volumes * volumeBytes));
    for (std::int64_t volume = 0; volume < volumes; ++volume) {
        const auto into = std::span(*display).subspan(
            static_cast<std::size_t>(volume * volumeBytes), static_cast<std::size_t>(volumeBytes));
        if (real) {
            const std::vector<float> values = realValues(image, stored.volume(volume), volume);
            reorientVolume({reinterpret_cast<const std::uint8_t*>(values.data()),
                            values.size() * sizeof(float)},
                           into, plan, 4);
        } else
            reorientVolume(stored.volume(volume), into, plan, static_cast<int>(displayVoxelBytes));
    }
    if (real) takeRealValues(image);
    // The steps that brought the bytes into memory before, if any, come first.
    const bool inMemory = image.inflatedFile && !image.inMemoryAs.empty();
    image.inMemoryAs = inMemory ? image.inMemoryAs + "+reoriented" : "reoriented";
    image.inflatedFile = std::move(display);
    image.imageStart = 0;
    frameTable.clear(); // the volumes now follow each other in memory
    takeDisplayLayout(image, plan);
    return true;
}

// A volume stored in axial slices (any in-plane order, either way up) is turned slice by slice
// as the loader reads it: no copy of the volume.
void flipOnReading(DICOMdata& image, const Reorientation& plan) {
    const bool transposed = plan.storedAxis[0] == 1;
    image.flips.transposed = transposed;
    image.flips.columns = plan.reversed[transposed ? 1 : 0];
    image.flips.rows = plan.reversed[transposed ? 0 : 1];
    image.flips.slices = plan.reversed[2];
    takeDisplayLayout(image, plan);
}

} // namespace

void showInDisplayLayout(DICOMdata& image, std::span<const std::uint8_t> data,
                         std::string_view formatName) {
    const auto mapping = image.voxelToRas ? nearestAxes(*image.voxelToRas) : std::nullopt;
    if (!mapping || image.xDim < 1 || image.yDim < 1 || image.zDim < 1) return;
    const Reorientation plan =
        planReorientation(*mapping, {image.xDim, image.yDim, image.zDim},
                          {std::abs(image.xMM), std::abs(image.yMM), std::abs(image.zMM)});
    if (!isIdentity(plan) && plan.storedAxis[2] == 2) {
        flipOnReading(image, plan);
    } else if (!isIdentity(plan) && !reorientVolumes(image, data, plan)) {
        showMessage("This " + std::string(formatName) +
                    " image is too large to turn to the radiological display in memory: it is "
                    "shown as stored.");
        return;
    }
    image.imageOrientationPatient = orientationPatient(displayVoxelToRas(plan, *image.voxelToRas));
    image.imagePositionPatient = firstVoxelLps(plan, *image.voxelToRas);
}
