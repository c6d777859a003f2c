/*
 * Converts between voxels of the shown stack and world millimetres. worldText maps a stack voxel
 * through the geometry's voxelToLps affine, flips it to RAS when the frame carries a stored RAS
 * transform, and, for such frames, appends the stored voxel index reached through that transform's
 * inverse. stackVoxelAt parses typed text, brings millimetres or a stored voxel to LPS, and
 * inverts voxelToLps to find the stack voxel, giving a refusal message at each failing step.
 * Affines are 12 doubles, three rows of four, with each row's last element its translation.
 */
#include "WorldCoordinates.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

using Vector3 = std::array<double, 3>;
using Affine = std::array<double, 12>;

// Each output row is the dot product of that row's first three elements with v, plus its fourth
// element.
Vector3 apply(const Affine& m, const Vector3& v) {
    Vector3 out{};
    for (std::size_t row = 0; row < 3; ++row)
        out[row] =
            m[4 * row] * v[0] + m[4 * row + 1] * v[1] + m[4 * row + 2] * v[2] + m[4 * row + 3];
    return out;
}

// The inverse of a 3 × 4 affine; nothing for a singular or non-finite one.
std::optional<Affine> inverse(const Affine& m) {
    const auto at = [&m](std::size_t row, std::size_t column) { return m[4 * row + column]; };
    const double det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                       at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                       at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    // A determinant below 1e-12 in size is treated as singular, so near-flat transforms yield
    // nothing rather than huge values.
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    Affine r{};
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t column = 0; column < 3; ++column) {
            // The cofactor of (column, row), over the determinant.
            const std::size_t r1 = (column + 1) % 3, r2 = (column + 2) % 3;
            const std::size_t c1 = (row + 1) % 3, c2 = (row + 2) % 3;
            r[4 * row + column] = (at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1)) / det;
        }
    // The inverse's translation is minus the inverted 3 × 3 applied to the original translation
    // m[3], m[7], m[11].
    for (std::size_t row = 0; row < 3; ++row)
        r[4 * row + 3] = -(r[4 * row] * m[3] + r[4 * row + 1] * m[7] + r[4 * row + 2] * m[11]);
    return r;
}

// Negating x and y is its own inverse, so the same call also turns RAS into LPS.
Vector3 lpsToRas(const Vector3& v) {
    return {-v[0], -v[1], v[2]};
}

// A frame counts as RAS exactly when it carries a stored voxel-to-RAS transform.
bool isRas(const WorldFrame& frame) {
    return frame.storedVoxelToRas.has_value();
}

std::string fixed(double value) {
    char text[64];
    // One decimal, without locale: 12.345 gives "12.3". A value such as -0.04 comes out as "-0.0"
    // and is shown as "0.0".
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    std::string out(text, end.ptr);
    return out == "-0.0" ? "0.0" : out;
}

// A coordinate is inside when it rounds to an index from 0 to dim − 1: for dim 10, 9.49 is inside
// and 9.5 is not. A zero dim admits nothing.
bool inside(const Vector3& voxel, const std::array<std::int64_t, 3>& dims) {
    for (std::size_t a = 0; a < 3; ++a)
        if (!(voxel[a] > -0.5 && voxel[a] < static_cast<double>(dims[a]) - 0.5)) return false;
    return true;
}

std::array<std::int64_t, 3> rounded(const Vector3& voxel) {
    return {std::llround(voxel[0]), std::llround(voxel[1]), std::llround(voxel[2])};
}

// The words of a typed position: an optional "voxel" (or "v") and three numbers, separated by
// spaces or commas.
std::optional<std::pair<bool, Vector3>> parsePosition(const std::string& typed) {
    std::string text = typed;
    for (char& c : text)
        if (c == ',' || c == ';' || c == '\t') c = ' ';
    std::istringstream words(text);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    // The keyword counts only as the first word and only in exactly this lowercase form.
    const bool voxel = !parts.empty() && (parts[0] == "voxel" || parts[0] == "v");
    if (voxel) parts.erase(parts.begin());
    if (parts.size() != 3) return std::nullopt;
    Vector3 values{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& p = parts[i];
        // A leading '+' is stepped over because from_chars does not accept one.
        const char* begin = p.data() + (p.starts_with('+') ? 1 : 0);
        const auto [end, error] = std::from_chars(begin, p.data() + p.size(), values[i]);
        // The whole word must parse, so "3mm" is refused, and so are infinite or NaN values.
        if (error != std::errc() || end != p.data() + p.size() || !std::isfinite(values[i]))
            return std::nullopt;
    }
    return std::pair(voxel, values);
}

} // namespace

std::string worldConvention(const WorldFrame& frame) {
    return isRas(frame) ? "RAS" : "LPS";
}

std::string worldText(const WorldFrame& frame, const std::array<double, 3>& stackVoxel) {
    // Without orientation the stack has no world position, so the text is empty.
    if (!frame.geometry.oriented) return {};
    const Vector3 lps = apply(frame.geometry.voxelToLps, stackVoxel);
    const Vector3 world = isRas(frame) ? lpsToRas(lps) : lps;
    std::string text = worldConvention(frame) + " " + fixed(world[0]) + " " + fixed(world[1]) +
                       " " + fixed(world[2]) + " mm";
    if (!isRas(frame)) return text;
    // If the stored transform cannot be inverted, or the point falls outside the stored dims, only
    // the millimetres are shown.
    const std::optional<Affine> toVoxel = inverse(*frame.storedVoxelToRas);
    if (!toVoxel) return text;
    const Vector3 stored = apply(*toVoxel, world);
    if (!inside(stored, frame.storedDims)) return text;
    const auto [i, j, k] = rounded(stored);
    return text + "  voxel " + std::to_string(i) + " " + std::to_string(j) + " " +
           std::to_string(k);
}

TypedPosition stackVoxelAt(const WorldFrame& frame, const std::string& typed) {
    const auto position = parsePosition(typed);
    if (!position)
        return {std::nullopt, "Type three numbers: x y z in millimetres (" +
                                  worldConvention(frame) + "), or \"voxel i j k\"."};
    const auto [voxel, values] = *position;
    std::optional<Vector3> lps;
    // In an LPS frame a typed voxel is the stack's own index, so it needs no geometry and is only
    // bounds-checked and rounded.
    if (voxel && !isRas(frame)) {
        if (!inside(values, frame.dims))
            return {std::nullopt, "That voxel lies outside the image."};
        return {rounded(values), ""};
    }
    if (!frame.geometry.oriented)
        return {std::nullopt, "This image does not say where it lies in the patient: type "
                              "\"voxel i j k\"."};
    if (voxel) {
        if (!inside(values, frame.storedDims))
            return {std::nullopt, "That voxel lies outside the image."};
        const auto [i, j, k] = rounded(values);
        // The stored index is rounded before mapping, so the point is that voxel's centre.
        const Vector3 index{static_cast<double>(i), static_cast<double>(j), static_cast<double>(k)};
        // The RAS point from the stored transform is flipped to LPS for the stack inverse below.
        lps = lpsToRas(apply(*frame.storedVoxelToRas, index));
    } else {
        lps = isRas(frame) ? lpsToRas(values) : values;
    }
    // A singular stack transform is reported as lying outside, since no stack voxel can be found.
    const std::optional<Affine> toStack = inverse(frame.geometry.voxelToLps);
    if (!toStack) return {std::nullopt, "That position lies outside the image."};
    const Vector3 stack = apply(*toStack, *lps);
    if (!inside(stack, frame.dims)) return {std::nullopt, "That position lies outside the image."};
    return {rounded(stack), ""};
}
