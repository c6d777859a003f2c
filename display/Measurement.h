#pragma once
// What a user measures on a slice: distances and angles between points, and the statistics of
// the calibrated values (Hounsfield units for CT) inside a rectangle or an ellipse. Points are in
// the slice's pixel coordinates: pixel (i, j) covers [i, i + 1) × [j, j + 1), its centre at
// (i + 0.5, j + 0.5). A pixel belongs to a region when its centre lies inside the shape.
#include "ViewerState.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct SlicePoint {
    double x = 0.0;
    double y = 0.0;
};

// Millimetres between pixel centres, along the rows (x) and down the columns (y); a file
// without them measures in pixels.
struct PixelSpacing {
    double x = 1.0;
    double y = 1.0;
    bool known = false;
    const char* unit() const { return known ? "mm" : "px"; }
};
PixelSpacing pixelSpacing(const DICOMdata& data);

// The length between two points, in millimetres (or pixels where the spacing is not known).
double distance(SlicePoint a, SlicePoint b, PixelSpacing spacing);
// The angle at vertex between the arms to a and b, in degrees from 0 to 180, measured on the
// patient (pixels need not be square); 0 when an arm has no length.
double angleDegrees(SlicePoint vertex, SlicePoint a, SlicePoint b, PixelSpacing spacing);

// The grey samples of a slice and how they become calibrated values.
struct SliceSamples {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::span<const std::int16_t> samples16; // one of the two, row after row
    std::span<const std::uint8_t> samples8;
    double slope = 1.0;
    double intercept = 0.0;
    std::string unit; // "HU" for CT, else empty
    bool empty() const { return samples16.empty() && samples8.empty(); }
};
// The loaded slice of the viewer; empty for colour frames, which have no single value a pixel.
SliceSamples sliceSamples(const ViewerState& state);

enum class RegionShape { rectangle, ellipse };
// A rectangle, or the ellipse inscribed in it, given by two opposite corners.
struct Region {
    RegionShape shape = RegionShape::rectangle;
    SlicePoint corner;
    SlicePoint opposite;
};

struct RegionStatistics {
    std::int64_t pixels = 0;
    double mean = 0.0;
    double standardDeviation = 0.0; // of the pixels themselves (divided by their count)
    double minimum = 0.0;
    double maximum = 0.0;
    double area = 0.0; // pixels × the pixel's area: mm² (or pixels where the spacing is unknown)
};
// The statistics of the pixels of the slice inside the region; none when it holds no pixel of
// the slice or the slice has no grey values.
std::optional<RegionStatistics> regionStatistics(const SliceSamples& slice, const Region& region,
                                                 PixelSpacing spacing);

// The pixels of a region gathered slice after slice, for the statistics of a region drawn over
// several slices: the same pixels of each slice, each through its own rescale.
class RegionAccumulator {
  public:
    // False when the slice has no grey values or the region is an ellipse without extent.
    bool add(const SliceSamples& slice, const Region& region);
    // None while no pixel was gathered; the area is that of every pixel gathered.
    std::optional<RegionStatistics> statistics(PixelSpacing spacing) const;

  private:
    void take(double value);

    std::int64_t pixels_ = 0;
    // Welford's running mean and sum of squared differences: no cancellation where the values
    // are large beside their spread (thousands of units, varying by a few).
    double mean_ = 0.0;
    double squaredDifferences_ = 0.0;
    double minimum_ = 0.0;
    double maximum_ = 0.0;
};

// Millilitres of voxels of the pixel spacing and the spacing between slices (mm); none where
// either is not known.
std::optional<double> volumeMillilitres(std::int64_t voxels, PixelSpacing spacing,
                                        double sliceSpacingMM);

// The length of a scale bar at most longest (in the spacing's unit): 1, 2 or 5 times a power of
// ten; 0 when longest is not above 0.
double scaleBarLength(double longest);
