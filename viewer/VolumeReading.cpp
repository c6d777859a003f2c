/*
 * Reads a volume whole into one 16-bit buffer. readVoxelVolume checks the size against the memory
 * budget and allocates the buffer. Worker threads then take slice numbers from a shared counter,
 * decode each slice through the request's source and copy it into its place, noting each slice's
 * rescale and its lowest and highest stored value. The first failure stops every worker. Once all
 * workers have joined, unifyRescale brings the slices to one rescale, and the display layout and
 * obliqueness are set. VolumeReading runs this on its own thread with one worker per hardware
 * thread; its destructor cancels the reading and waits for it.
 */
#include "VolumeReading.h"

#include "CodecDecode.h"
#include "MemoryBudget.h"
#include "Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>

namespace {

// Each slice's own rescale, and its range of stored values, until one rescale for the whole
// volume is chosen.
struct SliceRescale {
    float slope = 1.0f;
    float intercept = 0.0f;
    // The stored range is kept so that unifyRescale can find the calibrated range of the whole
    // volume without reading every voxel a second time.
    std::int16_t lowest = 0;
    std::int16_t highest = 0;
};

// Copies a prepared grey slice into its place; false for a colour or short slice.
bool placeSlice(const PreparedSlice& prepared, std::span<std::int16_t> into,
                SliceRescale& rescale) {
    const std::size_t count = into.size();
    // 16-bit pixels are preferred; a buffer shorter than the slice's area is refused rather than
    // copied in part.
    if (!prepared.pixels16.empty() && prepared.pixels16.size() >= count) {
        std::copy_n(prepared.pixels16.begin(), count, into.begin());
    } else if (prepared.pixelsRGB.empty() && !prepared.pixels8.empty() &&
               prepared.pixels8.size() >= count) {
        // 8-bit pixels are taken only where there is no colour plane, copied value by value into
        // the 16-bit slice.
        std::copy_n(prepared.pixels8.begin(), count, into.begin());
    } else {
        return false;
    }
    const auto [lowest, highest] = std::minmax_element(into.begin(), into.end());
    // A slope of zero is taken as 1, so the slice's values are not all flattened to its intercept.
    rescale = {prepared.slope == 0.0f ? 1.0f : prepared.slope, prepared.intercept, *lowest,
               *highest};
    return true;
}

// Slices with rescales of their own (PET, or floating-point data mapped slice by slice) are
// brought to one rescale spanning all their calibrated values, in place. False when that rescale
// (or a slice's own) does not fit single precision: the values are too large to show.
bool unifyRescale(VoxelVolume& volume, const std::vector<SliceRescale>& slices) {
    const auto same = [&](const SliceRescale& s) {
        return s.slope == slices.front().slope && s.intercept == slices.front().intercept;
    };
    const auto finite = [](const SliceRescale& s) {
        return std::isfinite(s.slope) && std::isfinite(s.intercept);
    };
    // A single slice with a non-finite slope or intercept refuses the whole volume.
    if (!std::all_of(slices.begin(), slices.end(), finite)) return false;
    volume.slope = slices.front().slope;
    volume.intercept = slices.front().intercept;
    // Where every slice shares the first slice's rescale, the stored values stay as they are.
    if (std::all_of(slices.begin(), slices.end(), same)) return true;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    // The map is linear, so each slice's calibrated extremes come from its stored lowest and
    // highest values; taking both min and max of both ends also covers a negative slope.
    for (const SliceRescale& s : slices)
        for (const std::int16_t stored : {s.lowest, s.highest}) {
            const double value = static_cast<double>(stored) * s.slope + s.intercept;
            low = std::min(low, value);
            high = std::max(high, value);
        }
    // Each bound is divided before the difference is taken: the range itself may pass a double.
    const double slope = high > low ? high / 65535.0 - low / 65535.0 : 1.0;
    // The new rescale maps stored -32768 to low and 32767 to high. For example, low -1000 and high
    // 64535 give slope 65535/65535 = 1 and intercept -1000 + 32768 = 31768; stored -32768 then
    // reads -1000, and stored 32767 reads 64535. Equal bounds give slope 1.
    const double intercept = low + 32768.0 * slope;
    // The volume keeps its rescale in single precision, so a slope or intercept beyond it refuses
    // the volume.
    if (!fitsSingle(slope) || !fitsSingle(intercept)) return false;
    const auto area = static_cast<std::size_t>(volume.dims[0] * volume.dims[1]);
    for (std::size_t k = 0; k < slices.size(); ++k) {
        // Slice k starts k × area voxels into the buffer, in the order of the rescales.
        std::int16_t* slice = volume.voxels.data() + k * area;
        for (std::size_t i = 0; i < area; ++i) {
            // Each voxel is calibrated with its own slice's rescale, then requantised to the
            // shared rescale, rounded and clamped to the 16-bit range.
            const double value =
                static_cast<double>(slice[i]) * slices[k].slope + slices[k].intercept;
            slice[i] = static_cast<std::int16_t>(
                std::clamp(std::lround((value - intercept) / slope), -32768L, 32767L));
        }
    }
    volume.slope = static_cast<float>(slope);
    volume.intercept = static_cast<float>(intercept);
    return true;
}

std::string megabytes(double bytes) {
    char text[64];
    // Rounds up to whole mebibytes: 1.5 MiB reads "2 MB".
    std::snprintf(text, sizeof text, "%.0f MB", std::ceil(bytes / (1 << 20)));
    return text;
}

} // namespace

VolumeRead readVoxelVolume(const VolumeRequest& request, const std::atomic<bool>& cancel,
                           std::atomic<std::int64_t>& done, unsigned threads) {
    // Plain names, not a structured binding: the workers' lambda captures them.
    const std::int64_t columns = request.dims[0], rows = request.dims[1], slices = request.dims[2];
    // A single slice, an empty size or no source gives no volume to plane.
    if (!request.source || columns < 1 || rows < 1 || slices < 2)
        return {nullptr, "The planes need a volume of two slices or more."};
    // In floating point: three 32-bit sizes can multiply past what 64 bits hold.
    const double bytes = static_cast<double>(columns) * static_cast<double>(rows) *
                         static_cast<double>(slices) * 2.0;
    const auto budget = static_cast<double>(memoryBudget());
    if (bytes > budget)
        return {nullptr, "The volume needs " + megabytes(bytes) +
                             ", more than the memory budget of " + megabytes(budget) +
                             ": the planes are off."};
    auto volume = std::make_shared<VoxelVolume>();
    volume->dims = request.dims;
    volume->geometry = request.geometry;
    try {
        // An allocation that fails within the budget is reported, not thrown.
        volume->voxels.resize(static_cast<std::size_t>(columns * rows * slices));
    } catch (const std::bad_alloc&) {
        return {nullptr, "There is not enough memory for the volume (" + megabytes(bytes) +
                             "): the planes are off."};
    }
    // Each entry is written only by the worker that took its slice number, so it needs no lock.
    std::vector<SliceRescale> rescales(static_cast<std::size_t>(slices));
    // Each next++ hands out a distinct slice, so no slice is read twice.
    std::atomic<std::int64_t> next{0};
    std::mutex failureLock;
    std::string failure;
    const auto work = [&] {
        // The workers read slices side by side, so each one asks for a single codec thread.
        setCodecThreadsOfThisThread(1);
        for (std::int64_t k = next++; k < slices && !cancel; k = next++) {
            std::optional<PreparedSlice> prepared;
            try {
                // Slice k of the volume is slice firstSlice + k of the source.
                prepared = request.source->read(request.firstSlice + static_cast<std::int32_t>(k),
                                                prepareSlice);
            } catch (...) { // reported below as a slice that could not be read
            }
            const auto area = static_cast<std::size_t>(columns * rows);
            std::span<std::int16_t> into(volume->voxels.data() + static_cast<std::size_t>(k) * area,
                                         area);
            if (!prepared || !placeSlice(*prepared, into, rescales[static_cast<std::size_t>(k)])) {
                const std::lock_guard lock(failureLock);
                // A slice that was read but not placed is colour or short; one that was not read
                // at all failed to decode. Where several fail, the last message written stands.
                failure = prepared ? "The planes show grey images only."
                                   : "Slice " + std::to_string(k + 1) +
                                         " could not be read whole: the planes are off.";
                // Pushing the counter to the end makes every other worker's next++ yield at least
                // slices, so each one stops after the slice in hand.
                next = slices;
            }
            // done counts a failed slice too, so progress reaches the count on failure.
            ++done;
        }
    };
    std::vector<std::thread> workers;
    // The calling thread is one of the workers, so threads − 1 more are started; zero threads is
    // taken as one.
    for (unsigned t = 1; t < std::max(threads, 1u); ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    // A cancelled read returns no volume and no failure, even where a slice had failed.
    if (cancel) return {};
    if (!failure.empty()) return {nullptr, failure};
    if (!unifyRescale(*volume, rescales))
        return {nullptr, "The volume holds values too large to show (beyond 3.4e38 in magnitude): "
                         "the planes are off."};
    volume->layout = displayLayout(volume->dims, volume->geometry);
    volume->oblique = volume->geometry.oriented && isOblique(voxelToRas(volume->geometry));
    return {std::move(volume), ""};
}

// The slice count is known at once, so progress can be shown before any slice is read.
VolumeReading::VolumeReading(VolumeRequest request) : sliceCount_(request.dims[2]) {
    // The thread uses this object's members; the destructor joins it before they are destroyed.
    thread_ = std::thread([this, request = std::move(request)] {
        try {
            outcome_ = readVoxelVolume(request, cancel_, done_,
                                       std::max(1u, std::thread::hardware_concurrency()));
        } catch (...) {
            outcome_ = {nullptr, "The volume could not be read: the planes are off."};
        }
        // finished is set only after outcome_ is written, so outcome() can be read once finished()
        // is true.
        finished_ = true;
    });
}

VolumeReading::~VolumeReading() {
    // The workers check cancel before each slice, so the join waits for the slices in hand at
    // most.
    cancel_ = true;
    thread_.join();
}
