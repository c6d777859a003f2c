#include "Orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace {

using Affine = std::array<double, 12>;

// A stored 4 × 3 × 2 volume (first axis fastest) whose voxels hold their stored index, under
// transforms of every kind, as nibabel 5.0 orients it. Made once with /usr/bin/python3 (not on
// CI):
//   aff = from_matvec(M, [10, -20, 30]); o = io_orientation(aff)
//   t = ornt_transform(o, axcodes2ornt("LPS"))   # the display layout: columns L, rows P, slices S
//   display = apply_orientation(np.arange(24).reshape((4, 3, 2), order="F"), t)
//   codes = "".join(aff2axcodes(aff)); oblique = obliquity(aff).max() > 1e-3
//   shape = display.shape; voxels = display.ravel(order="F")
//   displayAffine = aff @ inv_ornt_aff(t, (4, 3, 2))
struct NibabelCase {
    const char* name;
    Affine voxelToRas;
    const char* codes;
    bool oblique;
    std::array<std::int64_t, 3> displayDims;
    std::array<int, 24> displayVoxels;
    Affine displayVoxelToRas;
};

const NibabelCase nibabelCases[] = {
    {"identity (RAS)",
     {1.0, 0.0, 0.0, 10.0, 0.0, 1.0, 0.0, -20.0, 0.0, 0.0, 1.0, 30.0},
     "RAS",
     false,
     {4, 3, 2},
     {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12},
     {-1.0, 0.0, 0.0, 13.0, 0.0, -1.0, 0.0, -18.0, 0.0, 0.0, 1.0, 30.0}},
    {"LAS",
     {-2.0, 0.0, 0.0, 10.0, 0.0, 2.0, 0.0, -20.0, 0.0, 0.0, 2.5, 30.0},
     "LAS",
     false,
     {4, 3, 2},
     {8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 20, 21, 22, 23, 16, 17, 18, 19, 12, 13, 14, 15},
     {-2.0, 0.0, 0.0, 10.0, 0.0, -2.0, 0.0, -16.0, 0.0, 0.0, 2.5, 30.0}},
    {"LPS",
     {-1.0, 0.0, 0.0, 10.0, 0.0, -1.0, 0.0, -20.0, 0.0, 0.0, 1.0, 30.0},
     "LPS",
     false,
     {4, 3, 2},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
     {-1.0, 0.0, 0.0, 10.0, 0.0, -1.0, 0.0, -20.0, 0.0, 0.0, 1.0, 30.0}},
    {"PSR (sagittal)",
     {0.0, 0.0, 1.2, 10.0, -1.0, 0.0, 0.0, -20.0, 0.0, 1.1, 0.0, 30.0},
     "PSR",
     false,
     {2, 4, 3},
     {12, 0, 13, 1, 14, 2, 15, 3, 16, 4, 17, 5, 18, 6, 19, 7, 20, 8, 21, 9, 22, 10, 23, 11},
     {-1.2, 0.0, 0.0, 11.2, 0.0, -1.0, 0.0, -20.0, 0.0, 0.0, 1.1, 30.0}},
    {"LIA (coronal)",
     {-1.0, 0.0, 0.0, 10.0, 0.0, 0.0, 1.0, -20.0, 0.0, -1.0, 0.0, 30.0},
     "LIA",
     false,
     {4, 2, 3},
     {20, 21, 22, 23, 8, 9, 10, 11, 16, 17, 18, 19, 4, 5, 6, 7, 12, 13, 14, 15, 0, 1, 2, 3},
     {-1.0, 0.0, 0.0, 10.0, 0.0, -1.0, 0.0, -19.0, 0.0, 0.0, 1.0, 28.0}},
    // rot_x(20°) · diag(0.9, 0.9, 3), rounded to 6 places
    {"oblique 20°",
     {0.9, 0.0, 0.0, 10.0, 0.0, 0.845723, -1.02606, -20.0, 0.0, 0.307818, 2.819078, 30.0},
     "RAS",
     true,
     {4, 3, 2},
     {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12},
     {-0.9, 0.0, 0.0, 12.7, 0.0, -0.845723, -1.02606, -18.308554, 0.0, -0.307818, 2.819078,
      30.615636}},
    // rot_z(44°) · rot_x(30°)
    {"oblique 44°",
     {0.71934, -0.601592, 0.347329, 10.0, 0.694658, 0.622967, -0.35967, -20.0, 0.0, 0.5, 0.866025,
      30.0},
     "RAS",
     true,
     {4, 3, 2},
     {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12},
     {-0.71934, 0.601592, 0.347329, 10.954836, -0.694658, -0.622967, -0.35967, -16.670092, 0.0,
      -0.5, 0.866025, 31.0}},
    {"PSR tilted 40°",
     {0.642788, 0.0, 0.919253, 10.0, -0.766044, 0.0, 0.771345, -20.0, 0.0, 1.1, 0.0, 30.0},
     "PSR",
     true,
     {2, 4, 3},
     {12, 0, 13, 1, 14, 2, 15, 3, 16, 4, 17, 5, 18, 6, 19, 7, 20, 8, 21, 9, 22, 10, 23, 11},
     {-0.919253, 0.642788, 0.0, 10.919253, -0.771345, -0.766044, 0.0, -19.228655, 0.0, 0.0, 1.1,
      30.0}},
    {"sheared",
     {1.0, 0.6, 0.0, 10.0, 0.0, 1.0, 0.0, -20.0, 0.2, 0.0, 2.0, 30.0},
     "RAS",
     true,
     {4, 3, 2},
     {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12},
     {-1.0, -0.6, 0.0, 14.2, 0.0, -1.0, 0.0, -18.0, -0.2, 0.0, 2.0, 30.6}},
    // A rotation where taking the largest cosine of all first would give RPS: the voxel axes
    // choose in their order, the first taking S.
    {"first axis chooses first",
     {-0.637, -0.32, 0.702, 10.0, 0.373, -0.924, -0.083, -20.0, 0.675, 0.209, 0.708, 30.0},
     "SPR",
     true,
     {2, 3, 4},
     {12, 0, 16, 4, 20, 8, 13, 1, 17, 5, 21, 9, 14, 2, 18, 6, 22, 10, 15, 3, 19, 7, 23, 11},
     {-0.702, -0.32, -0.637, 10.702, 0.083, -0.924, 0.373, -20.083, -0.708, 0.209, 0.675, 30.708}},
};

constexpr std::array<std::int64_t, 3> storedDims{4, 3, 2};

std::array<double, 3> voxelSizesOf(const Affine& a) {
    std::array<double, 3> sizes{};
    for (int axis = 0; axis < 3; ++axis)
        sizes[axis] = std::hypot(a[axis], a[4 + axis], a[8 + axis]);
    return sizes;
}

// Voxel v of n holds bytes 16v, 16v + 1, …: a voxel moved whole, and only whole, keeps them.
std::vector<std::uint8_t> voxelBytes(const std::vector<int>& order, int bytesPerVoxel) {
    std::vector<std::uint8_t> bytes;
    for (int voxel : order)
        for (int b = 0; b < bytesPerVoxel; ++b)
            bytes.push_back(static_cast<std::uint8_t>(16 * voxel + b));
    return bytes;
}

std::vector<int> storedOrder(std::int64_t count) {
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    return order;
}

} // namespace

TEST(Orientation, NearestAxesReorientationAndTransformAgreeWithNibabel) {
    for (const NibabelCase& c : nibabelCases) {
        SCOPED_TRACE(c.name);
        const auto mapping = nearestAxes(c.voxelToRas);
        ASSERT_TRUE(mapping);
        EXPECT_EQ(axisCodes(*mapping), c.codes);
        EXPECT_EQ(isOblique(c.voxelToRas), c.oblique);

        const auto storedSizes = voxelSizesOf(c.voxelToRas);
        const Reorientation plan = planReorientation(*mapping, storedDims, storedSizes);
        EXPECT_EQ(plan.dims, c.displayDims);
        EXPECT_EQ(plan.voxelSizes, voxelSizesOf(c.displayVoxelToRas));
        EXPECT_EQ(isIdentity(plan), std::string(c.codes) == "LPS");
        for (int bytesPerVoxel : {1, 2, 3, 4, 8}) {
            const auto stored = voxelBytes(storedOrder(24), bytesPerVoxel);
            std::vector<std::uint8_t> display(stored.size());
            reorientVolume(stored, display, plan, bytesPerVoxel);
            EXPECT_EQ(display,
                      voxelBytes({c.displayVoxels.begin(), c.displayVoxels.end()}, bytesPerVoxel))
                << bytesPerVoxel << " bytes a voxel";
        }
        const Affine display = displayVoxelToRas(plan, c.voxelToRas);
        for (std::size_t i = 0; i < display.size(); ++i)
            EXPECT_NEAR(display[i], c.displayVoxelToRas[i], 1e-9) << i;
        const auto first = firstVoxelLps(plan, c.voxelToRas);
        EXPECT_NEAR(first[0], -c.displayVoxelToRas[3], 1e-9);
        EXPECT_NEAR(first[1], -c.displayVoxelToRas[7], 1e-9);
        EXPECT_NEAR(first[2], c.displayVoxelToRas[11], 1e-9);
    }
}

// Whatever the stored order, the display's columns run towards L, its rows towards P: an
// orientation that is not oblique is exactly 1\0\0\0\1\0, an oblique one keeps its tilt.
TEST(Orientation, TheDisplayLayoutsOrientationIsAxialLps) {
    for (const NibabelCase& c : nibabelCases) {
        SCOPED_TRACE(c.name);
        const Reorientation plan =
            planReorientation(*nearestAxes(c.voxelToRas), storedDims, {1, 1, 1});
        const auto iop = orientationPatient(displayVoxelToRas(plan, c.voxelToRas));
        if (!c.oblique) {
            EXPECT_EQ(iop, (std::array<double, 6>{1, 0, 0, 0, 1, 0}));
            EXPECT_EQ(edgeLetters(iop).left, "R");
            continue;
        }
        EXPECT_NEAR(std::hypot(iop[0], iop[1], iop[2]), 1.0, 1e-12);
        EXPECT_NEAR(std::hypot(iop[3], iop[4], iop[5]), 1.0, 1e-12);
        EXPECT_GT(iop[0], 0.0);
        EXPECT_GT(iop[4], 0.0);
    }
    // rot_x(20°): the rows tilt 20° from P towards I.
    const auto tilted = orientationPatient(displayVoxelToRas(
        planReorientation(*nearestAxes(nibabelCases[5].voxelToRas), storedDims, {1, 1, 1}),
        nibabelCases[5].voxelToRas));
    EXPECT_NEAR(tilted[4], std::cos(20 * M_PI / 180), 1e-6);
    EXPECT_NEAR(tilted[5], -std::sin(20 * M_PI / 180), 1e-6);
}

TEST(Orientation, ObliqueOnlyBeyondATenthOfADegreeOrSo) {
    for (const double radians : {1e-7, 5e-4, 2e-3, 0.1}) {
        const double c = std::cos(radians), s = std::sin(radians);
        // Single-precision noise, such as NIfTI's quaternions leave, stays straight.
        const Affine tilted{c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0};
        EXPECT_EQ(isOblique(tilted), radians > obliqueRadians) << radians;
        EXPECT_EQ(axisCodes(*nearestAxes(tilted)), "RAS") << radians;
    }
}

TEST(Orientation, NoAxesForASingularOrNonFiniteTransform) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Affine cases[] = {
        {},                                             // all zero
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},           // no third axis
        {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},           // two axes along one line
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, nan, 0},         // not a number
        {1, 0, 0, inf, 0, 1, 0, 0, 0, 0, 1, 0},         // an infinite origin
        {1e-300, 0, 0, 0, 0, 1e300, 0, 0, 0, 0, 1, 0}}; // sizes squared pass the range
    for (const Affine& affine : cases) {
        EXPECT_FALSE(nearestAxes(affine));
        EXPECT_FALSE(isOblique(affine));
    }
}

TEST(Orientation, APlanIsAPermutationWithFlips) {
    EXPECT_THROW(planReorientation({{0, 0, 2}, {1, 1, 1}}, {1, 1, 1}, {1, 1, 1}),
                 std::invalid_argument);
    EXPECT_THROW(planReorientation({{0, 1, 3}, {1, 1, 1}}, {1, 1, 1}, {1, 1, 1}),
                 std::invalid_argument);
    EXPECT_THROW(planReorientation({{0, 1, 2}, {1, 0, 1}}, {1, 1, 1}, {1, 1, 1}),
                 std::invalid_argument);
    // Reversing an axis of one voxel moves nothing.
    EXPECT_TRUE(isIdentity(planReorientation({{0, 1, 2}, {1, 1, -1}}, {5, 4, 1}, {1, 1, 1})));
    EXPECT_FALSE(isIdentity(planReorientation({{0, 1, 2}, {1, 1, -1}}, {5, 4, 2}, {1, 1, 1})));
}

// Buffers that do not hold the volume exactly, and sizes whose product passes 2⁶³, are refused
// before anything is written.
TEST(Orientation, ReorientingChecksTheBuffers) {
    const Reorientation plan = planReorientation({{1, 0, 2}, {1, 1, 1}}, {4, 3, 2}, {1, 1, 1});
    std::vector<std::uint8_t> stored(48), display(48, 7);
    EXPECT_THROW(reorientVolume({stored.data(), 47}, display, plan, 2), std::invalid_argument);
    EXPECT_THROW(reorientVolume(stored, {display.data(), 47}, plan, 2), std::invalid_argument);
    EXPECT_THROW(reorientVolume(stored, display, plan, 1), std::invalid_argument);
    EXPECT_THROW(reorientVolume(stored, display, plan, 5), std::invalid_argument);
    EXPECT_THROW(reorientVolume({stored.data(), 0}, {display.data(), 0}, plan, 0),
                 std::invalid_argument);
    EXPECT_EQ(display, std::vector<std::uint8_t>(48, 7));
    const std::int64_t huge = std::int64_t{1} << 31;
    const Reorientation vast = planReorientation({{2, 1, 0}, {1, 1, 1}}, {huge, huge, 4}, {});
    EXPECT_THROW(reorientVolume(stored, display, vast, 1), std::invalid_argument);
    const Reorientation empty = planReorientation({{2, 1, 0}, {1, 1, 1}}, {0, 3, 4}, {});
    EXPECT_NO_THROW(reorientVolume({}, {}, empty, 4));
}

// Volumes larger than the blocks the copy goes by, each stored axis in every display place and
// direction, against the voxel-by-voxel rule: the display voxel (x, y, z) is the stored voxel
// whose index along each stored axis is the display index along the axis it became (counted
// from the end when reversed).
TEST(Orientation, EveryPermutationAndFlipOfALargerVolume) {
    const std::array<std::int64_t, 3> dims{37, 20, 18};
    const std::int64_t count = dims[0] * dims[1] * dims[2];
    const std::array<std::array<int, 3>, 6> permutations{
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    for (const auto& permutation : permutations)
        for (int flips = 0; flips < 8; ++flips) {
            const AxisMapping mapping{permutation,
                                      {flips & 1 ? -1 : 1, flips & 2 ? -1 : 1, flips & 4 ? -1 : 1}};
            SCOPED_TRACE(axisCodes(mapping));
            const Reorientation plan = planReorientation(mapping, dims, {1, 2, 3});
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_EQ(plan.dims[permutation[axis]], dims[axis]);
                EXPECT_EQ(plan.voxelSizes[permutation[axis]], axis + 1.0);
            }
            std::vector<std::uint16_t> stored(static_cast<std::size_t>(count));
            std::iota(stored.begin(), stored.end(), std::uint16_t{0});
            std::vector<std::uint16_t> display(stored.size());
            reorientVolume(
                {reinterpret_cast<const std::uint8_t*>(stored.data()), 2 * stored.size()},
                {reinterpret_cast<std::uint8_t*>(display.data()), 2 * display.size()}, plan, 2);
            int wrong = 0;
            std::size_t at = 0;
            for (std::int64_t z = 0; z < plan.dims[2]; ++z)
                for (std::int64_t y = 0; y < plan.dims[1]; ++y)
                    for (std::int64_t x = 0; x < plan.dims[0]; ++x, ++at) {
                        const std::array<std::int64_t, 3> shown{x, y, z};
                        std::array<std::int64_t, 3> index{};
                        for (int axis = 0; axis < 3; ++axis) {
                            const std::int64_t i = shown[permutation[axis]];
                            index[axis] = mapping.sign[axis] < 0 ? dims[axis] - 1 - i : i;
                        }
                        wrong +=
                            display[at] != index[0] + dims[0] * (index[1] + dims[1] * index[2]);
                    }
            EXPECT_EQ(wrong, 0);
        }
}

// The letters at the edges name the patient side each edge faces: for an axial slice, right
// on the left and anterior at the top.
TEST(Orientation, EdgeLettersFromImageOrientationPatient) {
    const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
    const double c10 = std::cos(M_PI / 18), s10 = std::sin(M_PI / 18);
    const struct {
        const char* name;
        std::array<double, 6> iop;
        EdgeLetters letters; // left, right, top, bottom
    } cases[] = {
        {"axial", {1, 0, 0, 0, 1, 0}, {"R", "L", "A", "P"}},
        {"axial, feet first prone", {-1, 0, 0, 0, -1, 0}, {"L", "R", "P", "A"}},
        {"coronal", {1, 0, 0, 0, 0, -1}, {"R", "L", "S", "I"}},
        {"sagittal", {0, 1, 0, 0, 0, -1}, {"A", "P", "S", "I"}},
        {"axial tilted 30° towards the feet", {1, 0, 0, 0, c30, -s30}, {"R", "L", "AS", "PI"}},
        {"axial tilted 10°: one letter", {1, 0, 0, 0, c10, -s10}, {"R", "L", "A", "P"}},
        {"rows 45° ties: the first axis first",
         {M_SQRT1_2, M_SQRT1_2, 0, 0, 0, 1},
         {"RA", "LP", "I", "S"}},
        {"rows 17° off I–S", {0.3, 0, 1, 0, 1, 0}, {"IR", "SL", "A", "P"}},
        {"not normalised", {0, 0, 3, 0, -2, 0}, {"I", "S", "P", "A"}},
        {"zero vectors", {0, 0, 0, 0, 0, 0}, {"", "", "", ""}},
        {"not a number", {NAN, 0, 0, 0, 1, 0}, {"", "", "A", "P"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EdgeLetters letters = edgeLetters(c.iop);
        EXPECT_EQ(letters.left, c.letters.left);
        EXPECT_EQ(letters.right, c.letters.right);
        EXPECT_EQ(letters.top, c.letters.top);
        EXPECT_EQ(letters.bottom, c.letters.bottom);
    }
}
