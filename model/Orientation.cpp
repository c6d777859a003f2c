#include "Orientation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

using Matrix = std::array<std::array<double, 3>, 3>; // [row][column]
using Vector = std::array<double, 3>;

// The direction part of a voxel-to-RAS affine, turned to LPS (x and y negated).
Matrix lpsDirections(const std::array<double, 12>& voxelToRas) {
    Matrix m{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m[row][column] = (row < 2 ? -1.0 : 1.0) * voxelToRas[4 * row + column];
    return m;
}

Vector column(const Matrix& m, int c) {
    return {m[0][c], m[1][c], m[2][c]};
}

double length(const Vector& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

double determinant(const Matrix& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse's transpose: the cofactors over the determinant.
Matrix inverseTranspose(const Matrix& m, double det) {
    Matrix result{};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (row + 1) % 3, r2 = (row + 2) % 3;
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            result[row][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return result;
}

double frobenius(const Matrix& m) {
    double sum = 0.0;
    for (const auto& row : m)
        for (double value : row) sum += value * value;
    return std::sqrt(sum);
}

// Below this determinant (of unit columns) the directions span no volume worth the name.
constexpr double singularDeterminant = 1e-9;

// The columns scaled to unit length, or nothing when the matrix is singular or not finite.
std::optional<Matrix> unitColumns(Matrix m) {
    for (int c = 0; c < 3; ++c) {
        const double size = length(column(m, c));
        if (!std::isfinite(size) || size == 0.0) return std::nullopt;
        for (int row = 0; row < 3; ++row) m[row][c] /= size;
    }
    if (!(std::abs(determinant(m)) > singularDeterminant)) return std::nullopt;
    return m;
}

// The orthogonal polar factor of a nonsingular matrix (U Vᵀ of its singular value
// decomposition): Newton's iteration X ← (γX + X⁻ᵀ/γ) / 2, scaled by γ = √(‖X⁻¹‖ / ‖X‖) so
// that it converges in a handful of steps however badly the matrix is conditioned.
Matrix orthogonalFactor(Matrix x) {
    for (int step = 0; step < 100; ++step) {
        const Matrix inverseT = inverseTranspose(x, determinant(x));
        const double gamma = std::sqrt(frobenius(inverseT) / frobenius(x));
        double change = 0.0;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) {
                const double next = 0.5 * (gamma * x[row][c] + inverseT[row][c] / gamma);
                change = std::max(change, std::abs(next - x[row][c]));
                x[row][c] = next;
            }
        if (change < 1e-15) break;
    }
    return x;
}

std::optional<Matrix> unitLpsDirections(const std::array<double, 12>& voxelToRas) {
    for (double value : voxelToRas)
        if (!std::isfinite(value)) return std::nullopt;
    return unitColumns(lpsDirections(voxelToRas));
}

// Letters of the LPS axes' two directions: towards +x, +y, +z and towards their opposites.
constexpr char positiveLetters[] = "LPS";
constexpr char negativeLetters[] = "RAI";

} // namespace

std::optional<AxisMapping> nearestAxes(const std::array<double, 12>& voxelToRas) {
    const std::optional<Matrix> directions = unitLpsDirections(voxelToRas);
    if (!directions) return std::nullopt;
    Matrix nearest = orthogonalFactor(*directions);
    AxisMapping mapping{};
    // Voxel axes in order, each taking the largest share among the patient axes still free (the
    // first of equal shares), which is then no one else's.
    for (int axis = 0; axis < 3; ++axis) {
        int best = 0;
        for (int patient = 1; patient < 3; ++patient)
            if (std::abs(nearest[patient][axis]) > std::abs(nearest[best][axis])) best = patient;
        if (nearest[best][axis] == 0.0) return std::nullopt;
        mapping.patientAxis[axis] = best;
        mapping.sign[axis] = nearest[best][axis] > 0.0 ? 1 : -1;
        nearest[best] = {0.0, 0.0, 0.0};
    }
    return mapping;
}

std::string axisCodes(const AxisMapping& mapping) {
    std::string codes;
    for (int axis = 0; axis < 3; ++axis) {
        const int patient = std::clamp(mapping.patientAxis[axis], 0, 2);
        codes += mapping.sign[axis] > 0 ? positiveLetters[patient] : negativeLetters[patient];
    }
    return codes;
}

bool isOblique(const std::array<double, 12>& voxelToRas) {
    const std::optional<Matrix> directions = unitLpsDirections(voxelToRas);
    const std::optional<AxisMapping> mapping = nearestAxes(voxelToRas);
    if (!directions || !mapping) return false;
    for (int axis = 0; axis < 3; ++axis) {
        const Vector unit = column(*directions, axis);
        const double along = std::abs(unit[mapping->patientAxis[axis]]);
        const double across = std::sqrt(std::max(0.0, 1.0 - along * along));
        // The angle from its components: acos loses its precision near 1.
        if (std::atan2(across, along) > obliqueRadians) return true;
    }
    return false;
}

Reorientation planReorientation(const AxisMapping& mapping, std::array<std::int64_t, 3> storedDims,
                                std::array<double, 3> storedVoxelSizes) {
    Reorientation plan{};
    plan.storedDims = storedDims;
    std::array<bool, 3> taken{};
    for (int axis = 0; axis < 3; ++axis) {
        const int patient = mapping.patientAxis[axis];
        const int sign = mapping.sign[axis];
        if (patient < 0 || patient > 2 || taken[patient] || (sign != 1 && sign != -1))
            throw std::invalid_argument("not a permutation of the patient axes");
        taken[patient] = true;
        plan.dims[patient] = storedDims[axis];
        plan.voxelSizes[patient] = storedVoxelSizes[axis];
        plan.storedAxis[patient] = axis;
        plan.reversed[patient] = sign < 0;
    }
    return plan;
}

bool isIdentity(const Reorientation& plan) {
    for (int axis = 0; axis < 3; ++axis)
        if (plan.storedAxis[axis] != axis || (plan.reversed[axis] && plan.dims[axis] > 1))
            return false;
    return true;
}

namespace {

// A count of voxels, or nothing when a dimension is negative or the product passes 2⁶³.
std::optional<std::int64_t> voxelCount(const std::array<std::int64_t, 3>& dims) {
    std::int64_t count = 1;
    for (std::int64_t dim : dims)
        if (dim < 0 || __builtin_mul_overflow(count, dim, &count)) return std::nullopt;
    return count;
}

// Where a display voxel's stored copy lies, in voxels: first + Σ index × step.
struct Walk {
    std::int64_t first = 0;
    std::array<std::int64_t, 3> step{};
};

Walk storedWalk(const Reorientation& plan) {
    const auto& dims = plan.storedDims;
    const std::array<std::int64_t, 3> stride{1, dims[0], dims[0] * dims[1]};
    Walk walk;
    for (int axis = 0; axis < 3; ++axis) {
        const std::int64_t along = stride[plan.storedAxis[axis]];
        walk.step[axis] = plan.reversed[axis] ? -along : along;
        if (plan.reversed[axis]) walk.first += (dims[plan.storedAxis[axis]] - 1) * along;
    }
    return walk;
}

// Display rows copied one voxel at a time: columns x0 ≤ x < x1 of rows y0 ≤ y < y1 of slices
// z0 ≤ z < z1. The voxel size is a constant, so each copy is one load and one store.
template <int size>
void copyBlock(const std::uint8_t* stored, std::uint8_t* display, const Reorientation& plan,
               const Walk& walk, std::array<std::int64_t, 3> low,
               std::array<std::int64_t, 3> high) {
    const std::int64_t columns = plan.dims[0], rows = plan.dims[1];
    for (std::int64_t z = low[2]; z < high[2]; ++z)
        for (std::int64_t y = low[1]; y < high[1]; ++y) {
            std::int64_t from =
                walk.first + z * walk.step[2] + y * walk.step[1] + low[0] * walk.step[0];
            std::uint8_t* to = display + ((z * rows + y) * columns + low[0]) * size;
            for (std::int64_t x = low[0]; x < high[0]; ++x, from += walk.step[0], to += size)
                std::memcpy(to, stored + from * size, size);
        }
}

// Cubes of this many voxels a side are copied whole when the display's columns cross the
// stored rows or slices: what one reads and the other writes then stays in the cache.
constexpr std::int64_t tile = 16;

template <int size>
void copyVolume(const std::uint8_t* stored, std::uint8_t* display, const Reorientation& plan) {
    const Walk walk = storedWalk(plan);
    const auto& dims = plan.dims;
    if (walk.step[0] == 1) { // columns kept as stored: whole rows at a time
        for (std::int64_t z = 0; z < dims[2]; ++z)
            for (std::int64_t y = 0; y < dims[1]; ++y)
                std::memcpy(display + ((z * dims[1] + y) * dims[0]) * size,
                            stored + (walk.first + z * walk.step[2] + y * walk.step[1]) * size,
                            static_cast<std::size_t>(dims[0] * size));
        return;
    }
    if (walk.step[0] == -1) { // columns reversed: the reads still run through one stored row
        copyBlock<size>(stored, display, plan, walk, {0, 0, 0}, dims);
        return;
    }
    for (std::int64_t z = 0; z < dims[2]; z += tile)
        for (std::int64_t y = 0; y < dims[1]; y += tile)
            for (std::int64_t x = 0; x < dims[0]; x += tile)
                copyBlock<size>(stored, display, plan, walk, {x, y, z},
                                {std::min(x + tile, dims[0]), std::min(y + tile, dims[1]),
                                 std::min(z + tile, dims[2])});
}

} // namespace

void reorientVolume(std::span<const std::uint8_t> stored, std::span<std::uint8_t> display,
                    const Reorientation& plan, int bytesPerVoxel) {
    const std::optional<std::int64_t> voxels = voxelCount(plan.storedDims);
    std::int64_t bytes = 0;
    if (!voxels || __builtin_mul_overflow(*voxels, std::int64_t{bytesPerVoxel}, &bytes) ||
        voxelCount(plan.dims) != voxels)
        throw std::invalid_argument("the volume's size does not fit in memory");
    if (stored.size() != static_cast<std::uint64_t>(bytes) ||
        display.size() != static_cast<std::uint64_t>(bytes))
        throw std::invalid_argument("the buffers do not hold the volume");
    if (*voxels == 0) return;
    switch (bytesPerVoxel) {
    case 1:
        return copyVolume<1>(stored.data(), display.data(), plan);
    case 2:
        return copyVolume<2>(stored.data(), display.data(), plan);
    case 3:
        return copyVolume<3>(stored.data(), display.data(), plan);
    case 4:
        return copyVolume<4>(stored.data(), display.data(), plan);
    case 8:
        return copyVolume<8>(stored.data(), display.data(), plan);
    default:
        throw std::invalid_argument("voxels of 1, 2, 3, 4 or 8 bytes only");
    }
}

std::array<double, 12> displayVoxelToRas(const Reorientation& plan,
                                         const std::array<double, 12>& storedVoxelToRas) {
    std::array<double, 12> result{};
    for (int row = 0; row < 3; ++row) {
        const double* stored = &storedVoxelToRas[4 * row];
        double origin = stored[3];
        for (int axis = 0; axis < 3; ++axis) {
            const int from = plan.storedAxis[axis];
            // A reversed axis starts at the stored axis's last voxel and runs back along it.
            if (plan.reversed[axis])
                origin += stored[from] * static_cast<double>(plan.storedDims[from] - 1);
            result[4 * row + axis] = plan.reversed[axis] ? -stored[from] : stored[from];
        }
        result[4 * row + 3] = origin;
    }
    return result;
}

std::array<double, 3> firstVoxelLps(const Reorientation& plan,
                                    const std::array<double, 12>& storedVoxelToRas) {
    const std::array<double, 12> display = displayVoxelToRas(plan, storedVoxelToRas);
    return {-display[3], -display[7], display[11]};
}

std::array<double, 6> orientationPatient(const std::array<double, 12>& voxelToRas) {
    std::array<double, 6> result{};
    const Matrix directions = lpsDirections(voxelToRas);
    const std::optional<AxisMapping> mapping = nearestAxes(voxelToRas);
    const bool snapped = mapping && !isOblique(voxelToRas);
    for (int axis = 0; axis < 2; ++axis) {
        const Vector v = column(directions, axis);
        const double size = length(v);
        for (int patient = 0; patient < 3; ++patient)
            result[3 * axis + patient] =
                snapped      ? (mapping->patientAxis[axis] == patient ? mapping->sign[axis] : 0.0)
                : size > 0.0 ? v[patient] / size
                             : 0.0;
    }
    return result;
}

namespace {

// The patient direction a vector points to: its dominant axis's letter, then the next axis's
// when that is a large enough share of it.
std::string directionLetters(Vector v) {
    const double size = length(v);
    if (!std::isfinite(size) || size == 0.0) return {};
    std::array<int, 3> order{0, 1, 2};
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return std::abs(v[a]) > std::abs(v[b]); });
    std::string letters;
    for (int rank = 0; rank < 2; ++rank) {
        const int axis = order[rank];
        if (rank > 0 && std::abs(v[axis]) < secondLetterShare * size) break;
        letters += v[axis] > 0.0 ? positiveLetters[axis] : negativeLetters[axis];
    }
    return letters;
}

Vector opposite(const Vector& v) {
    return {-v[0], -v[1], -v[2]};
}

} // namespace

EdgeLetters edgeLetters(const std::array<double, 6>& imageOrientationPatient) {
    const auto& iop = imageOrientationPatient;
    const Vector row{iop[0], iop[1], iop[2]};
    const Vector columnDirection{iop[3], iop[4], iop[5]};
    return {directionLetters(opposite(row)), directionLetters(row),
            directionLetters(opposite(columnDirection)), directionLetters(columnDirection)};
}
