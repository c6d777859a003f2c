#pragma once
// A little-endian single-file NIfTI for tests: NIfTI-1 (348-byte header, float fields) or NIfTI-2
// (540-byte header, double fields), no transform unless a qform is given, then the voxels' bytes
// as given.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

struct NiftiFile {
    int version = 1;
    std::array<std::int64_t, 3> dims{1, 1, 1};
    std::int16_t datatype = 4; // NIfTI's codes: 4 int16, 16 float32, 64 float64
    std::int16_t bitsPerVoxel = 16;
    std::array<double, 3> voxelSizes{1, 1, 1};
    double slope = 0; // scl_slope: 0 for none
    double intercept = 0;
    std::int16_t qformCode = 0;
    std::array<double, 6> quaternion{}; // quatern_b, _c, _d, qoffset_x, _y, _z
    double qfac = 0;                    // pixdim[0]
    std::vector<std::uint8_t> voxels;

    std::vector<std::uint8_t> bytes() const {
        const bool two = version == 2;
        const std::size_t headerSize = two ? 540 : 348;
        std::vector<std::uint8_t> file(headerSize + 4, 0);
        const auto put = [&file](std::size_t offset, auto value) {
            std::memcpy(file.data() + offset, &value, sizeof value);
        };
        // A field of the version's width: integers 16 or 64 bits, reals float or double.
        const auto whole = [&](std::size_t offset, std::int64_t value) {
            two ? put(offset, value) : put(offset, static_cast<std::int16_t>(value));
        };
        const auto real = [&](std::size_t offset, double value) {
            two ? put(offset, value) : put(offset, static_cast<float>(value));
        };
        const std::size_t step = two ? 8 : 4;
        put(0, static_cast<std::int32_t>(headerSize));
        put(two ? 12 : 70, datatype);
        put(two ? 14 : 72, bitsPerVoxel);
        whole(two ? 16 : 40, 3);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            whole((two ? 24 : 42) + axis * (two ? 8 : 2), dims[axis]);
            real((two ? 104 : 76) + (axis + 1) * step, voxelSizes[axis]);
        }
        two ? put(168, static_cast<std::int64_t>(headerSize + 4))
            : put(108, static_cast<float>(headerSize + 4));
        real(two ? 104 : 76, qfac);
        two ? put(344, static_cast<std::int32_t>(qformCode)) : put(252, qformCode);
        for (std::size_t i = 0; i < quaternion.size(); ++i)
            real((two ? 352 : 256) + i * step, quaternion[i]);
        real(two ? 176 : 112, slope);
        real(two ? 184 : 116, intercept);
        std::memcpy(file.data() + (two ? 4 : 344), two ? "n+2\0\r\n\032\n" : "n+1", two ? 8 : 4);
        file.insert(file.end(), voxels.begin(), voxels.end());
        return file;
    }
};
