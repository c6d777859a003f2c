#pragma once
// Deflated explicit little endian (PS3.5 A.5): after the meta header, the whole data set is one
// deflate stream (RFC 1951, no zlib wrapper). It is inflated into memory once, and every later
// position refers to the inflated bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The file's bytes before dataSetStart followed by the inflated data set, at most limit bytes
// in all; nothing when the data set inflates to more. A damaged or cut stream gives what
// inflated before the damage.
std::optional<std::vector<std::uint8_t>>
inflateDataSet(std::span<const std::uint8_t> file, std::int64_t dataSetStart, std::int64_t limit);
