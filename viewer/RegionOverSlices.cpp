/*
 * Gathers a region's voxels over a run of slices into one accumulator and turns them into
 * statistics and a volume in millilitres. Both entry points hand gather a lambda that fills a
 * SliceSamples for one slice and adds it. Gather checks the range, stops at the first slice that
 * fails, and computes figures only after every slice was added, from the pixel spacing and the
 * slice spacing it is given.
 */
#include "RegionOverSlices.h"

namespace {

// The region's pixels of slices first to last of slices, each added by add (which says why a
// slice cannot be, or nothing), and the volume of the voxels gathered.
template <class AddSlice>
RegionVolume gather(std::int64_t slices, std::int32_t first, std::int32_t last,
                    PixelSpacing spacing, double sliceSpacingMM, AddSlice add) {
    // Slices count from 1: with 10 slices, first 3 and last 12 fail here before any slice is read,
    // as does first 0.
    if (first < 1 || last < first || last > slices)
        return {std::nullopt, std::nullopt,
                "Slices " + std::to_string(first) + "-" + std::to_string(last) +
                    " are not within the image's " + std::to_string(slices) + "."};
    RegionAccumulator voxels;
    // A failure from any slice drops everything gathered so far: the outcome then carries neither
    // statistics nor a volume, only the message.
    for (std::int32_t slice = first; slice <= last; ++slice)
        if (std::string failure = add(voxels, slice); !failure.empty())
            return {std::nullopt, std::nullopt, failure};
    RegionVolume outcome;
    outcome.statistics = voxels.statistics(spacing);
    // Without statistics (no voxel gathered) the volume is left empty too.
    if (outcome.statistics)
        outcome.volumeMl = volumeMillilitres(outcome.statistics->pixels, spacing, sliceSpacingMM);
    return outcome;
}

} // namespace

RegionVolume regionOverSlices(const VolumeRequest& volume, const Region& region, std::int32_t first,
                              std::int32_t last, PixelSpacing spacing) {
    if (!volume.source) return {std::nullopt, std::nullopt, "The image's file cannot be read."};
    // The pixels of one whole slice, e.g. 262144 for 512 × 512; a decoded buffer shorter than this
    // is not taken.
    const std::int64_t area = volume.dims[0] * volume.dims[1];
    const auto add = [&](RegionAccumulator& voxels, std::int32_t slice) -> std::string {
        // slice is 1-based within the volume shown and firstSlice is the source's number for its
        // slice 1, so slice 1 reads firstSlice itself.
        const std::optional<PreparedSlice> prepared =
            volume.source->read(volume.firstSlice + slice - 1, prepareSlice);
        SliceSamples samples;
        samples.width = static_cast<std::int32_t>(volume.dims[0]);
        samples.height = static_cast<std::int32_t>(volume.dims[1]);
        // Colour and unread slices leave samples empty; 16-bit samples are taken before 8-bit when
        // both are whole.
        if (prepared && prepared->pixelsRGB.empty()) {
            if (static_cast<std::int64_t>(prepared->pixels16.size()) >= area)
                samples.samples16 = prepared->pixels16;
            else if (static_cast<std::int64_t>(prepared->pixels8.size()) >= area)
                samples.samples8 = prepared->pixels8;
            samples.slope = prepared->slope;
            samples.intercept = prepared->intercept;
        }
        if (voxels.add(samples, region)) return {};
        // The reason is told from what was left: no decode, or a grey slice without a whole
        // buffer, is not read whole; empty samples of an RGB slice mean colour; otherwise the
        // region covered nothing.
        if (!prepared || (samples.empty() && prepared->pixelsRGB.empty()))
            return "Slice " + std::to_string(slice) + " could not be read whole.";
        return samples.empty() ? "A colour image has no single value a pixel."
                               : "The region has no extent.";
    };
    // The slice spacing is the geometry's third voxel size.
    return gather(volume.dims[2], first, last, spacing, volume.geometry.voxelSizes[2], add);
}

RegionVolume regionOverPlaneSlices(const VoxelVolume& volume, Plane plane, const Region& region,
                                   std::int32_t first, std::int32_t last, PixelSpacing spacing) {
    const PlaneGrid grid = planeGrid(volume, plane);
    const auto add = [&](RegionAccumulator& voxels, std::int32_t slice) -> std::string {
        // reslice counts slices from 0; every plane slice shares the grid's width and height and
        // the volume's one rescale.
        const std::vector<std::int16_t> values = reslice(volume, plane, slice - 1);
        SliceSamples samples;
        samples.width = static_cast<std::int32_t>(grid.width);
        samples.height = static_cast<std::int32_t>(grid.height);
        samples.samples16 = values;
        samples.slope = volume.slope;
        samples.intercept = volume.intercept;
        return voxels.add(samples, region) ? std::string() : "The region has no extent.";
    };
    return gather(grid.slices, first, last, spacing, grid.sliceSpacingMM, add);
}
