/*
 * Writes one slice of a chosen plane of the volume the viewer shows. writePlane reads the whole
 * volume, checks the 1-based slice against the plane's slice count, then either dumps the resliced
 * voxels through writeGrid or windows the slice into colours and resamples it through
 * writeStretched to a size that keeps the voxels' millimetre proportions, streaming rows to
 * writePng. Failures print one line on standard error and return false.
 */
#include "ExportPlane.h"

#include "PngWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

const char* planeName(Plane plane) {
    return plane == Plane::axial ? "axial" : plane == Plane::coronal ? "coronal" : "sagittal";
}

bool writeGrid(const std::vector<std::int16_t>& values, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(values.size() * 2);
    for (const std::int16_t value : values) {
        // Each 16-bit value goes out low byte first, keeping the bit pattern of negatives: -2
        // becomes the bytes 0xFE, 0xFF.
        const auto bits = static_cast<std::uint16_t>(value);
        bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    // The stream is checked after close, so a failed final flush is also reported.
    if (!file) std::cerr << "error: cannot write " << path << '\n';
    return static_cast<bool>(file);
}

// One channel of two colours mixed: weight of the second in 1/256.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    // Alpha is always opaque; blue, green and red are blended with rounding: 0 and 255 at weight
    // 128 give (0 + 32640 + 128) >> 8 = 128.
    std::uint32_t mixed = 0xFF000000;
    for (const int shift : {0, 8, 16}) {
        const std::uint32_t x = (a >> shift) & 0xFF;
        const std::uint32_t y = (b >> shift) & 0xFF;
        mixed |= ((x * (256 - weight) + y * weight + 128) >> 8) << shift;
    }
    return mixed;
}

// The slice's picture stretched to width × height: bilinear when smooth, else nearest.
bool writeStretched(const std::vector<std::uint32_t>& picture, const PlaneGrid& grid,
                    std::int32_t width, std::int32_t height, bool smooth, const std::string& path) {
    const auto sourceAt = [&](std::int64_t x, std::int64_t y) {
        // Samples outside the grid repeat the edge pixel, which bilinear sampling needs at the
        // borders.
        x = std::clamp<std::int64_t>(x, 0, grid.width - 1);
        y = std::clamp<std::int64_t>(y, 0, grid.height - 1);
        return picture[static_cast<std::size_t>(y * grid.width + x)];
    };
    const double scaleX = static_cast<double>(grid.width) / width;
    const double scaleY = static_cast<double>(grid.height) / height;
    const bool written =
        writePng(path, width, height, PngColour::rgb, [&](std::int32_t y, std::uint32_t* row) {
            // Pixel centres line up: a 2-wide grid stretched to 4 maps x = 0 to sx = -0.25, which
            // clamps to the first column, and x = 1 to sx = 0.25.
            const double sy = (y + 0.5) * scaleY - 0.5;
            for (std::int32_t x = 0; x < width; ++x) {
                const double sx = (x + 0.5) * scaleX - 0.5;
                if (!smooth) {
                    row[x] = sourceAt(static_cast<std::int64_t>(std::floor(sx + 0.5)),
                                      static_cast<std::int64_t>(std::floor(sy + 0.5)));
                    continue;
                }
                const auto x0 = static_cast<std::int64_t>(std::floor(sx));
                const auto y0 = static_cast<std::int64_t>(std::floor(sy));
                // The fractional offset becomes a weight out of 256 for mix; sx = 0.25 gives x0 =
                // 0 and wx = 64.
                const auto wx = static_cast<std::uint32_t>(std::lround((sx - x0) * 256));
                const auto wy = static_cast<std::uint32_t>(std::lround((sy - y0) * 256));
                // Blends along x on the two neighbouring rows, then between those two results
                // along y.
                row[x] = mix(mix(sourceAt(x0, y0), sourceAt(x0 + 1, y0), wx),
                             mix(sourceAt(x0, y0 + 1), sourceAt(x0 + 1, y0 + 1), wx), wy);
            }
        });
    if (!written) std::cerr << "error: cannot write " << path << '\n';
    return written;
}

} // namespace

bool writePlane(const Viewer& viewer, const Options& options, const std::string& output) {
    const std::optional<VolumeRequest> request = viewer.shownVolume();
    // When no volume is shown, false is returned without a message from this function.
    if (!request) return false;
    std::atomic<bool> cancel{false};
    std::atomic<std::int64_t> done{0};
    const VolumeRead read =
        readVoxelVolume(*request, cancel, done, std::max(1u, std::thread::hardware_concurrency()));
    if (!read.volume) {
        std::cerr << "error: " << read.failure << '\n';
        return false;
    }
    const VoxelVolume& volume = *read.volume;
    const Plane plane = *options.plane;
    const PlaneGrid grid = planeGrid(volume, plane);
    // options.slice counts from 1; the check below refuses 0, negatives and anything past the
    // plane's slice count before slice - 1 is used as an index.
    const std::int64_t slice = options.slice.value_or(1);
    if (slice < 1 || slice > grid.slices) {
        std::cerr << "error: the " << planeName(plane) << " plane has no slice " << slice
                  << " (it has " << grid.slices << ")\n";
        return false;
    }
    // --raw writes the voxel values as stored, without window or colour scheme.
    if (options.verb == Verb::raw) return writeGrid(reslice(volume, plane, slice - 1), output);
    const ViewerState& state = viewer.state();
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(grid.width * grid.height));
    windowPlane(volume, plane, slice - 1,
                planeColours(volume, state.DCMwinCenter, state.DCMwinWidth, state), picture);
    // The smaller of the pixel's sides is one picture pixel (at zoom 100).
    const double unit =
        std::min(grid.pixelWidthMM, grid.pixelHeightMM) * 100.0 / options.zoom.value_or(100);
    const double width = std::round(static_cast<double>(grid.width) * grid.pixelWidthMM / unit);
    const double height = std::round(static_cast<double>(grid.height) * grid.pixelHeightMM / unit);
    // The sizes are checked as doubles before narrowing to 32 bits, so a zero or oversized picture
    // is refused rather than wrapped.
    if (const auto refusal = pictureRefusal(width, height)) {
        std::cerr << "error: " << *refusal << '\n';
        return false;
    }
    return writeStretched(picture, grid, static_cast<std::int32_t>(width),
                          static_cast<std::int32_t>(height), options.smooth.value_or(true), output);
}
