#include "RegionOverSlices.h"

RegionVolume regionOverSlices(const VolumeRequest& volume, const Region& region, std::int32_t first,
                              std::int32_t last, PixelSpacing spacing) {
    const std::int64_t slices = volume.dims[2];
    if (first < 1 || last < first || last > slices)
        return {std::nullopt, std::nullopt,
                "Slices " + std::to_string(first) + "-" + std::to_string(last) +
                    " are not within the image's " + std::to_string(slices) + "."};
    if (!volume.source) return {std::nullopt, std::nullopt, "The image's file cannot be read."};
    const std::int64_t area = volume.dims[0] * volume.dims[1];
    RegionAccumulator voxels;
    for (std::int32_t slice = first; slice <= last; ++slice) {
        const std::optional<PreparedSlice> prepared =
            volume.source->read(volume.firstSlice + slice - 1, prepareSlice);
        SliceSamples samples;
        samples.width = static_cast<std::int32_t>(volume.dims[0]);
        samples.height = static_cast<std::int32_t>(volume.dims[1]);
        if (prepared && prepared->pixelsRGB.empty()) {
            if (static_cast<std::int64_t>(prepared->pixels16.size()) >= area)
                samples.samples16 = prepared->pixels16;
            else if (static_cast<std::int64_t>(prepared->pixels8.size()) >= area)
                samples.samples8 = prepared->pixels8;
            samples.slope = prepared->slope;
            samples.intercept = prepared->intercept;
        }
        if (voxels.add(samples, region)) continue;
        if (!prepared || (samples.empty() && prepared->pixelsRGB.empty()))
            return {std::nullopt, std::nullopt,
                    "Slice " + std::to_string(slice) + " could not be read whole."};
        return {std::nullopt, std::nullopt,
                samples.empty() ? "A colour image has no single value a pixel."
                                : "The region has no extent."};
    }
    RegionVolume outcome;
    outcome.statistics = voxels.statistics(spacing);
    if (outcome.statistics)
        outcome.volumeMl =
            volumeMillilitres(outcome.statistics->pixels, spacing, volume.geometry.voxelSizes[2]);
    return outcome;
}
