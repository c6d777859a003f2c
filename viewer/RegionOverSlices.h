#pragma once
// The statistics of a region drawn on one slice, taken over a run of slices of the volume
// shown (or of a plane of it): the same pixels of every slice, each read as the viewer shows it
// and through its own rescale, and the volume they fill.
#include "Measurement.h"
#include "VolumeReading.h"

#include <cstdint>
#include <optional>
#include <string>

struct RegionVolume {
    std::optional<RegionStatistics> statistics; // none when the region holds no voxel
    std::optional<double> volumeMl;             // none without pixel or slice spacing
    std::string failure;                        // why there are no figures
};

// Slices first to last (1-based, inclusive, as the viewer counts them in the volume shown).
RegionVolume regionOverSlices(const VolumeRequest& volume, const Region& region, std::int32_t first,
                              std::int32_t last, PixelSpacing spacing);
// The same over slices of a plane of a volume held whole (through its one rescale), the spacing
// that of the plane's pixels.
RegionVolume regionOverPlaneSlices(const VoxelVolume& volume, Plane plane, const Region& region,
                                   std::int32_t first, std::int32_t last, PixelSpacing spacing);
