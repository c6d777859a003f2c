#pragma once
// Deflated explicit little endian (PS3.5 A.5): after the meta header, the whole data set is one
// deflate stream (RFC 1951, no zlib wrapper). It is inflated into memory, and every position
// refers to the inflated bytes.
#include "Inflate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The file's bytes before the data set followed by the data set, inflated only as far as a
// parse has needed them: a header is read without inflating its pixel data, and a value that
// claims more than the limit is refused before any of it is inflated.
class InflatingDataSet {
  public:
    InflatingDataSet(std::span<const std::uint8_t> file, std::int64_t dataSetStart,
                     std::int64_t limit);

    // Makes the bytes before end present, as far as the stream holds them, and one byte more
    // where it holds it, so that the bytes end where the data set does only at the stream's end.
    // False, inflating nothing, when end lies beyond the limit.
    bool reach(std::int64_t end);
    bool withinLimit(std::int64_t end) const { return end <= limit_; }
    std::span<const std::uint8_t> bytes() const { return *bytes_; }
    // The bytes inflated so far, handed over; nothing is inflated after.
    std::shared_ptr<const std::vector<std::uint8_t>> take() { return std::move(bytes_); }

  private:
    Inflater inflater_;
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
    std::int64_t limit_;
};

// The file's bytes before dataSetStart followed by the whole inflated data set, at most limit
// bytes in all; nothing when the data set inflates to more. A damaged or cut stream gives what
// inflated before the damage.
std::optional<std::vector<std::uint8_t>>
inflateDataSet(std::span<const std::uint8_t> file, std::int64_t dataSetStart, std::int64_t limit);
