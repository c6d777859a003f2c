/*
 * Turns points and regions drawn on a slice into lengths, angles, areas, volumes and value
 * statistics, in millimetres where the file gives a pixel spacing and in pixels otherwise.
 * pixelSpacing sets the scale that every other measure multiplies by. sliceSamples takes the
 * viewer's grey samples and rescale, and regionStatistics feeds them to a RegionAccumulator.
 * There, add picks the pixels whose centres lie in the region, take folds each rescaled value into
 * running sums, and statistics reads those sums. Calling add on one accumulator for several slices
 * before statistics gathers a region across slices.
 */
#include "Measurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

PixelSpacing pixelSpacing(const DICOMdata& data) {
    // A NaN or infinite spacing fails isfinite, and a zero or negative one fails the comparisons;
    // either way the default {1, 1, false} stands, so measures come out in pixels.
    const bool known = !data.pixelSpacingMissing && std::isfinite(data.xMM) &&
                       std::isfinite(data.yMM) && data.xMM > 0.0 && data.yMM > 0.0;
    if (!known) return {};
    return {data.xMM, data.yMM, true};
}

double distance(SlicePoint a, SlicePoint b, PixelSpacing spacing) {
    // Each axis is scaled before hypot, so pixels that are not square count correctly: (0,0) to
    // (3,4) at spacing 0.5 × 1 gives hypot(1.5, 4) ≈ 4.27.
    return std::hypot((b.x - a.x) * spacing.x, (b.y - a.y) * spacing.y);
}

double angleDegrees(SlicePoint vertex, SlicePoint a, SlicePoint b, PixelSpacing spacing) {
    const double ax = (a.x - vertex.x) * spacing.x;
    const double ay = (a.y - vertex.y) * spacing.y;
    const double bx = (b.x - vertex.x) * spacing.x;
    const double by = (b.y - vertex.y) * spacing.y;
    // An arm of no length has no direction, so the angle is 0 by rule; abs folds clockwise and
    // counter-clockwise into 0 to 180, and with spacing 1 × 2 the arms to (1,0) and (1,1) meet at
    // atan2(2, 1) ≈ 63.4°, not 45°.
    if ((ax == 0.0 && ay == 0.0) || (bx == 0.0 && by == 0.0)) return 0.0;
    // atan2 of the cross and dot products stays exact near 0 and 180 degrees, where acos does not.
    return std::abs(std::atan2(ax * by - ay * bx, ax * bx + ay * by)) * 180.0 / std::numbers::pi;
}

SliceSamples sliceSamples(const ViewerState& state) {
    SliceSamples slice;
    // The product is taken in 64 bits so that a large width times height cannot overflow 32 bits.
    const std::int64_t count = std::int64_t{state.displayWidth} * state.displayHeight;
    if (state.displayWidth <= 0 || state.displayHeight <= 0 || !state.pixelsRGB.empty())
        return slice;
    // 16-bit samples come first; a buffer shorter than the slice is refused, and a longer one is
    // cut to its first width × height samples.
    if (!state.pixels16.empty() && static_cast<std::int64_t>(state.pixels16.size()) >= count)
        slice.samples16 = std::span(state.pixels16).first(static_cast<std::size_t>(count));
    else if (!state.pixels8.empty() && static_cast<std::int64_t>(state.pixels8.size()) >= count)
        slice.samples8 = std::span(state.pixels8).first(static_cast<std::size_t>(count));
    else
        return slice;
    slice.width = state.displayWidth;
    slice.height = state.displayHeight;
    // The loader folds the fitting of deeper samples into 16 bits into this rescale.
    slice.slope = state.DICOMdata.slope;
    slice.intercept = state.DICOMdata.intercept;
    const std::string& modality = state.DICOMdata.modality;
    // Only a modality beginning with "CT" gets "HU"; any other leaves the unit empty.
    if (modality.starts_with("CT")) slice.unit = "HU";
    return slice;
}

namespace {

// The first pixel whose centre is at or past position, and the first past the limit, within
// [0, size).
std::pair<std::int64_t, std::int64_t> pixelSpan(double from, double to, std::int32_t size) {
    const auto first = [&](double position) {
        // ceil(position − 0.5) is the first pixel whose centre i + 0.5 is at or past position: 2.5
        // gives 2 and 2.6 gives 3. The clamp cuts a region off at the slice's edges, and one
        // wholly outside gets an empty span.
        return std::clamp<double>(std::ceil(position - 0.5), 0.0, size);
    };
    return {static_cast<std::int64_t>(first(from)), static_cast<std::int64_t>(first(to))};
}

} // namespace

std::optional<RegionStatistics> regionStatistics(const SliceSamples& slice, const Region& region,
                                                 PixelSpacing spacing) {
    RegionAccumulator pixels;
    // A refused add gives none, and so does a region that covers no pixel, because statistics then
    // finds the accumulator empty.
    if (!pixels.add(slice, region)) return std::nullopt;
    return pixels.statistics(spacing);
}

bool RegionAccumulator::add(const SliceSamples& slice, const Region& region) {
    if (slice.empty() || slice.width <= 0 || slice.height <= 0) return false;
    const double left = std::min(region.corner.x, region.opposite.x);
    const double right = std::max(region.corner.x, region.opposite.x);
    const double top = std::min(region.corner.y, region.opposite.y);
    const double bottom = std::max(region.corner.y, region.opposite.y);
    // The sum is not finite when any coordinate is NaN or infinite.
    if (!std::isfinite(left + right + top + bottom)) return false;
    // Half-open on the far sides, so that the rectangle (X, Y) to (X + W, Y + H) holds W × H
    // pixels.
    const auto [x0, x1] = pixelSpan(left, right, slice.width);
    // Corners 1.0 to 4.0 give first(1.0) = 1 and first(4.0) = 4, so pixels 1 to 3: three pixels
    // for a width of 3.
    const auto [y0, y1] = pixelSpan(top, bottom, slice.height);
    const double centreX = (left + right) / 2.0;
    const double centreY = (top + bottom) / 2.0;
    const double radiusX = (right - left) / 2.0;
    const double radiusY = (bottom - top) / 2.0;
    const bool ellipse = region.shape == RegionShape::ellipse;
    // The ellipse test divides by the radii, so they must be positive; a flat rectangle just gets
    // an empty span.
    if (ellipse && (radiusX <= 0.0 || radiusY <= 0.0)) return false;
    for (std::int64_t y = y0; y < y1; ++y) {
        const double dy = (static_cast<double>(y) + 0.5 - centreY) / radiusY;
        for (std::int64_t x = x0; x < x1; ++x) {
            if (ellipse) {
                const double dx = (static_cast<double>(x) + 0.5 - centreX) / radiusX;
                // The centre is inside when its distance from the middle, in radii, is at most 1;
                // pixels on the boundary count.
                if (dx * dx + dy * dy > 1.0) continue;
            }
            const std::size_t index = static_cast<std::size_t>(y * slice.width + x);
            // When a slice has both kinds of samples, the 16-bit ones win, as in sliceSamples.
            const double stored =
                slice.samples16.empty() ? slice.samples8[index] : slice.samples16[index];
            // Each slice's own slope and intercept apply, so slices rescaled differently still
            // combine in calibrated units.
            take(stored * slice.slope + slice.intercept);
        }
    }
    return true;
}

void RegionAccumulator::take(double value) {
    // The first value seeds minimum and maximum, since their starting zeros would otherwise stand
    // as bounds.
    if (pixels_ == 0) minimum_ = maximum_ = value;
    minimum_ = std::min(minimum_, value);
    maximum_ = std::max(maximum_, value);
    ++pixels_;
    const double change = value - mean_;
    mean_ += change / static_cast<double>(pixels_);
    // One factor uses the old mean and the other the new one: for 10 and then 12, the mean becomes
    // 11 and the sum 2 × 1 = 2, giving an SD of √(2/2) = 1.
    squaredDifferences_ += change * (value - mean_);
}

std::optional<RegionStatistics> RegionAccumulator::statistics(PixelSpacing spacing) const {
    if (pixels_ == 0) return std::nullopt;
    const auto count = static_cast<double>(pixels_);
    return RegionStatistics{pixels_,  mean_,    std::sqrt(squaredDifferences_ / count),
                            minimum_, maximum_, count * spacing.x * spacing.y};
}

std::optional<double> volumeMillilitres(std::int64_t voxels, PixelSpacing spacing,
                                        double sliceSpacingMM) {
    if (!spacing.known || !std::isfinite(sliceSpacingMM) || !(sliceSpacingMM > 0.0))
        return std::nullopt;
    // 1000 mm³ make a millilitre: 1000 voxels of 0.5 × 0.5 × 2 mm give 0.5 ml.
    return static_cast<double>(voxels) * spacing.x * spacing.y * sliceSpacingMM / 1000.0;
}

double scaleBarLength(double longest) {
    // The negated comparison also turns away NaN.
    if (!(longest > 0.0) || !std::isfinite(longest)) return 0.0;
    // power is the largest power of ten not above longest; trying 5, 2 and then 1 times it, 37
    // gives power 10 and then 20.
    const double power = std::pow(10.0, std::floor(std::log10(longest)));
    for (const double step : {5.0, 2.0, 1.0})
        if (step * power <= longest) return step * power;
    return power;
}
