/*
 * Maps a volume kept in its stored layout onto the display layout by offset arithmetic alone.
 * displaySteps turns the Reorientation into a signed step per display axis plus a base offset,
 * planeGrid turns those into each plane's origin and row, column and slice steps, and forEachPixel
 * walks them for reslicing and windowing. The point conversions invert the same mapping;
 * stackGeometry, voxelToRas and displayLayout derive the layout from DICOM orientation and
 * positions.
 */
#include "Reslice.h"

#include "ViewerState.h"
#include "WindowLevel.h"

#include <stdexcept>

namespace {

// Where display axis a runs in the voxels: the offset step of one voxel along it, and the
// offset of the display layout's first voxel.
struct DisplaySteps {
    std::array<std::int64_t, 3> step{};
    std::int64_t base = 0;
};

DisplaySteps displaySteps(const VoxelVolume& volume) {
    const Reorientation& layout = volume.layout;
    // Stored strides: columns are contiguous, a row spans dims[0] voxels and a slice dims[0] ×
    // dims[1].
    const std::array<std::int64_t, 3> stride{1, volume.dims[0], volume.dims[0] * volume.dims[1]};
    DisplaySteps steps;
    for (std::size_t a = 0; a < 3; ++a) {
        const auto axis = static_cast<std::size_t>(layout.storedAxis[a]);
        const std::int64_t along = stride[axis];
        // A reversed axis starts at the far end of its stored axis: display axis 1 reversed onto
        // 256 stored rows with dims[0] = 512 gives step −512 and adds 255 × 512 to base, so
        // display row 0 reads stored row 255.
        if (layout.reversed[a]) {
            steps.step[a] = -along;
            steps.base += (layout.storedDims[axis] - 1) * along;
        } else {
            steps.step[a] = along;
        }
    }
    return steps;
}

// Calls visit(pixel index, voxel offset) for each pixel of a plane's slice, row by row.
template <class Visit>
void forEachPixel(const VoxelVolume& volume, Plane plane, std::int64_t slice, Visit visit) {
    const PlaneGrid grid = planeGrid(volume, plane);
    if (slice < 0 || slice >= grid.slices) throw std::out_of_range("no such slice of the plane");
    std::int64_t pixel = 0;
    for (std::int64_t y = 0; y < grid.height; ++y) {
        // Each row restarts from the origin because in the coronal and sagittal grids stepDown is
        // not width × stepRight.
        std::int64_t offset = grid.origin + slice * grid.stepSlice + y * grid.stepDown;
        // Across the rows of the volume each voxel lies in a cache line of its own: the next
        // row's start is fetched while this one is read.
        if (y + 1 < grid.height && grid.stepRight != 1 && grid.stepRight != -1)
            for (std::int64_t x = 0; x < grid.width; ++x)
                __builtin_prefetch(volume.voxels.data() + offset + grid.stepDown + x * grid.stepRight);
        for (std::int64_t x = 0; x < grid.width; ++x, offset += grid.stepRight)
            visit(pixel++, offset);
    }
}

// The patient axis a plane steps along (LPS: 0 x, 1 y, 2 z), which is also its display axis.
int planeAxis(Plane plane) {
    switch (plane) {
    case Plane::axial:
        return 2;
    case Plane::coronal:
        return 1;
    case Plane::sagittal:
        break;
    }
    return 0;
}

} // namespace

VolumeGeometry stackGeometry(const std::optional<std::array<double, 6>>& orientation,
                             const std::optional<std::array<double, 3>>& first,
                             const std::optional<std::array<double, 3>>& last, std::int64_t slices,
                             const std::array<double, 3>& voxelSizes) {
    VolumeGeometry geometry;
    geometry.voxelSizes = voxelSizes;
    if (!orientation) return geometry;
    const std::array<double, 6>& o = *orientation;
    // Slice normal = row cosines × column cosines, the first and last three values of Image
    // Orientation Patient.
    const std::array<double, 3> normal{o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                                       o[0] * o[4] - o[1] * o[3]};
    std::array<double, 3> step{};
    for (std::size_t i = 0; i < 3; ++i) step[i] = normal[i] * voxelSizes[2];
    // With both end positions the step is their mean difference, e.g. z 0 to 99 over 100 slices
    // gives 1 mm, which keeps a tilted or reversed stack's true direction.
    if (first && last && slices > 1)
        for (std::size_t i = 0; i < 3; ++i)
            step[i] = ((*last)[i] - (*first)[i]) / static_cast<double>(slices - 1);
    const std::array<double, 3> origin = first.value_or(std::array<double, 3>{});
    for (std::size_t row = 0; row < 3; ++row) {
        // Row r holds the row and column cosines scaled by pixel size, the slice step and the
        // origin, so LPS = M × (i, j, k, 1).
        double* m = geometry.voxelToLps.data() + row * 4;
        m[0] = o[row] * voxelSizes[0];
        m[1] = o[3 + row] * voxelSizes[1];
        m[2] = step[row];
        m[3] = origin[row];
    }
    geometry.oriented = true;
    return geometry;
}

std::array<double, 12> voxelToRas(const VolumeGeometry& geometry) {
    std::array<double, 12> toRas = geometry.voxelToLps;
    for (std::size_t i = 0; i < 8; ++i) toRas[i] = -toRas[i]; // LPS's x and y rows reversed
    return toRas;
}

Reorientation displayLayout(const std::array<std::int64_t, 3>& dims,
                            const VolumeGeometry& geometry) {
    // Identity without flips, kept when the geometry has no orientation or nearestAxes finds no
    // mapping.
    AxisMapping mapping{{0, 1, 2}, {1, 1, 1}};
    if (geometry.oriented)
        if (const std::optional<AxisMapping> nearest = nearestAxes(voxelToRas(geometry)))
            mapping = *nearest;
    return planReorientation(mapping, dims, geometry.voxelSizes);
}

PlaneGrid planeGrid(const VoxelVolume& volume, Plane plane) {
    const std::array<std::int64_t, 3>& d = volume.layout.dims;
    const std::array<double, 3>& size = volume.layout.voxelSizes;
    const DisplaySteps s = displaySteps(volume);
    PlaneGrid grid;
    if (plane == Plane::axial) {
        grid = {d[0],    d[1],   d[2],      size[0],   size[1],
                size[2], s.base, s.step[0], s.step[1], s.step[2]};
        return grid;
    }
    // Coronal and sagittal pictures have superior at the top: their rows run down the slices.
    const std::int64_t top = s.base + (d[2] - 1) * s.step[2];
    // Coronal slices step towards P with pictures running R to L; sagittal pictures run A to P
    // across, their slices stepping towards L.
    if (plane == Plane::coronal)
        grid = {d[0], d[2], d[1], size[0], size[2], size[1], top, s.step[0], -s.step[2], s.step[1]};
    else
        grid = {d[1], d[2], d[0], size[1], size[2], size[0], top, s.step[1], -s.step[2], s.step[0]};
    return grid;
}

std::int64_t planeSlice(Plane plane, const DisplayPoint& point, const VoxelVolume&) {
    return point[static_cast<std::size_t>(planeAxis(plane))];
}

std::array<std::int64_t, 2> planePixel(Plane plane, const DisplayPoint& point,
                                       const VoxelVolume& volume) {
    // With 100 display slices, slice 99 is picture row 0 and slice 0 is row 99.
    const std::int64_t fromTop = volume.layout.dims[2] - 1 - point[2];
    switch (plane) {
    case Plane::axial:
        return {point[0], point[1]};
    case Plane::coronal:
        return {point[0], fromTop};
    case Plane::sagittal:
        break;
    }
    return {point[1], fromTop};
}

DisplayPoint pointAt(Plane plane, std::int64_t x, std::int64_t y, const DisplayPoint& through,
                     const VoxelVolume& volume) {
    // Inverse of planePixel: the picture row gives the display slice, while the plane's own slice
    // comes from through.
    const std::int64_t slice = volume.layout.dims[2] - 1 - y;
    switch (plane) {
    case Plane::axial:
        return {x, y, through[2]};
    case Plane::coronal:
        return {x, through[1], slice};
    case Plane::sagittal:
        break;
    }
    return {through[0], x, slice};
}

DisplayPoint displayPoint(const VoxelVolume& volume, const std::array<std::int64_t, 3>& stored) {
    const Reorientation& layout = volume.layout;
    DisplayPoint point{};
    for (std::size_t a = 0; a < 3; ++a) {
        const auto axis = static_cast<std::size_t>(layout.storedAxis[a]);
        point[a] = layout.reversed[a] ? layout.storedDims[axis] - 1 - stored[axis] : stored[axis];
    }
    return point;
}

std::array<std::int64_t, 3> storedIndex(const VoxelVolume& volume, const DisplayPoint& point) {
    const Reorientation& layout = volume.layout;
    std::array<std::int64_t, 3> stored{};
    for (std::size_t a = 0; a < 3; ++a) {
        const auto axis = static_cast<std::size_t>(layout.storedAxis[a]);
        stored[axis] = layout.reversed[a] ? layout.storedDims[axis] - 1 - point[a] : point[a];
    }
    return stored;
}

std::int64_t voxelOffset(const VoxelVolume& volume, const DisplayPoint& point) {
    const DisplaySteps s = displaySteps(volume);
    // Same base and steps as planeGrid, so this offset is the voxel forEachPixel visits for that
    // point.
    return s.base + point[0] * s.step[0] + point[1] * s.step[1] + point[2] * s.step[2];
}

std::vector<std::int16_t> reslice(const VoxelVolume& volume, Plane plane, std::int64_t slice) {
    const PlaneGrid grid = planeGrid(volume, plane);
    std::vector<std::int16_t> values(static_cast<std::size_t>(grid.width * grid.height));
    const std::int16_t* voxels = volume.voxels.data();
    forEachPixel(volume, plane, slice, [&](std::int64_t pixel, std::int64_t offset) {
        values[static_cast<std::size_t>(pixel)] = voxels[offset];
    });
    return values;
}

PlaneColours planeColours(const VoxelVolume& volume, double centre, double width,
                          const ViewerState& look) {
    ViewerState scratch;
    scratch.colourTable = look.colourTable;
    scratch.DICOMdata.slope = volume.slope;
    scratch.DICOMdata.intercept = volume.intercept;
    checkIntScaling(scratch);
    // levels maps each of the 65536 stored values to one of 256 grey levels and screen maps a
    // level to a colour; composing them leaves one lookup per pixel.
    const std::array<std::uint8_t, 65536> levels = setGrey16Window(scratch, centre, width);
    const std::array<std::uint32_t, 256> screen = greyLevelColours(scratch, false);
    PlaneColours colours(levels.size());
    for (std::size_t value = 0; value < levels.size(); ++value)
        colours[value] = screen[levels[value]];
    return colours;
}

void windowPlane(const VoxelVolume& volume, Plane plane, std::int64_t slice,
                 const PlaneColours& colours, std::span<std::uint32_t> picture) {
    const PlaneGrid grid = planeGrid(volume, plane);
    // The sizes are checked before the slice, so a mismatched picture throws invalid_argument even
    // for an out-of-range slice.
    if (picture.size() != static_cast<std::size_t>(grid.width * grid.height) ||
        colours.size() != 65536)
        throw std::invalid_argument("the picture does not match the plane");
    const std::int16_t* voxels = volume.voxels.data();
    const std::uint32_t* colour = colours.data();
    std::uint32_t* out = picture.data();
    forEachPixel(volume, plane, slice, [&](std::int64_t pixel, std::int64_t offset) {
        // The stored value's 16-bit pattern indexes the table: −1 reads entry 65535.
        out[pixel] = colour[static_cast<std::uint16_t>(voxels[offset])];
    });
}

double slicePositionMM(const VoxelVolume& volume, Plane plane, std::int64_t slice) {
    const int axis = planeAxis(plane);
    // Without orientation, positions run evenly from 0: slice 10 at 2.5 mm spacing lies at 25 mm.
    if (!volume.geometry.oriented)
        return static_cast<double>(slice) * planeGrid(volume, plane).sliceSpacingMM;
    // The other display coordinates stay 0; the affine row of the plane's axis (x for sagittal, y
    // for coronal, z for axial) then gives the position.
    DisplayPoint point{};
    point[static_cast<std::size_t>(axis)] = slice;
    const std::array<std::int64_t, 3> index = storedIndex(volume, point);
    const std::array<double, 3> stored{static_cast<double>(index[0]), static_cast<double>(index[1]),
                                       static_cast<double>(index[2])};
    const std::array<double, 12>& m = volume.geometry.voxelToLps;
    const auto row = static_cast<std::size_t>(axis) * 4;
    return m[row] * stored[0] + m[row + 1] * stored[1] + m[row + 2] * stored[2] + m[row + 3];
}

EdgeLetters planeEdgeLetters(Plane plane) {
    // Letters follow planeGrid's layouts: axial runs R to L across and A to P down, coronal R to L
    // and S to I, sagittal A to P and S to I.
    switch (plane) {
    case Plane::axial:
        return {"R", "L", "A", "P"};
    case Plane::coronal:
        return {"R", "L", "S", "I"};
    case Plane::sagittal:
        break;
    }
    return {"A", "P", "S", "I"};
}

double calibratedValue(const VoxelVolume& volume, const DisplayPoint& point) {
    // The point must lie inside the display dims; the rescale is done in double from the float
    // slope and intercept.
    const std::int16_t stored = volume.voxels[static_cast<std::size_t>(voxelOffset(volume, point))];
    return static_cast<double>(stored) * volume.slope + volume.intercept;
}
