#pragma once
// A streaming reader of multipart/related bodies (RFC 2046 5.1, RFC 2387), the form WADO-RS
// answers a series in: each part one DICOM instance between boundary lines. Bytes are fed as
// they arrive and handed on part by part, so that a series never lies in memory whole. Every
// size is bounded: the preamble before the first boundary, a part's headers, a part's bytes
// (a boundary that never comes ends at that bound), and the number of parts.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A body that breaks the format or a bound; the text says how.
class MultipartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using PartHeaders = std::vector<std::pair<std::string, std::string>>; // names in lower case

// Where the parts go, in the order they come. Each may throw to stop the reading.
class MultipartSink {
  public:
    virtual ~MultipartSink() = default;
    virtual void beginPart(const PartHeaders& headers) = 0;
    virtual void partData(std::span<const std::uint8_t> bytes) = 0;
    virtual void endPart() = 0;
};

struct MultipartLimits {
    std::int64_t maxPartBytes = std::int64_t{2} << 30;
    std::int64_t maxParts = 100000;
    std::int64_t maxTotalBytes = std::int64_t{64} << 30;
    std::size_t maxHeaderBytes = 16384;
    std::size_t maxPreambleBytes = 65536;
};

// The boundary of a multipart Content-Type ("multipart/related; type=...; boundary=XYZ", the
// value quoted or not); nothing when the type is not multipart or names no valid boundary (1 to
// 70 characters).
std::optional<std::string> multipartBoundary(std::string_view contentType);

// A header's value (name in lower case), or nothing.
std::optional<std::string> headerValue(const PartHeaders& headers, std::string_view name);

class MultipartReader {
  public:
    MultipartReader(std::string boundary, MultipartSink& sink, MultipartLimits limits = {});

    // Takes the next bytes of the body; throws MultipartError (or what the sink throws).
    void feed(std::span<const std::uint8_t> bytes);
    // The body has ended: throws MultipartError unless the closing boundary came.
    void finish();
    std::int64_t partsDone() const { return partsDone_; }

  private:
    enum class State { preamble, afterDelimiter, headers, body, closed };

    bool step();
    bool readPreamble();
    bool readAfterDelimiter();
    bool readHeaders();
    bool readBody();
    void hand(std::size_t count);
    void consume(std::size_t count) { pending_.erase(0, count); }

    std::string delimiter_; // CRLF "--" boundary: what ends a part
    MultipartSink& sink_;
    MultipartLimits limits_;
    State state_ = State::preamble;
    std::string pending_;
    std::int64_t partBytes_ = 0;
    std::int64_t partsBegun_ = 0;
    std::int64_t partsDone_ = 0;
    std::int64_t totalBytes_ = 0;
};
