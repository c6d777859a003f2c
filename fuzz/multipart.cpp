// The WADO-RS multipart reader: a first byte for the size of the pieces the body comes in, a
// Content-Type line (its boundary), then the body. Each part's start is read as the cache writer
// reads a part: its meta group naming the instance, its data set naming the series.
// seeds/multipart/deflated_part holds tests/data/pacs/deflated/deflated.dcm as its one part.
#include "DicomPart.h"
#include "InstanceSeries.h"
#include "Multipart.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

class Parts : public MultipartSink {
  public:
    void beginPart(const PartHeaders& headers) override {
        (void)headerValue(headers, "content-type");
        start_.clear();
    }
    void partData(std::span<const std::uint8_t> bytes) override {
        const std::size_t take =
            std::min(bytes.size(), 4096 - std::min<std::size_t>(start_.size(), 4096));
        start_.insert(start_.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
    }
    void endPart() override {
        (void)mediaStorageInstanceUid(start_);
        (void)readSeriesInstanceUid(start_);
    }

  private:
    std::vector<std::uint8_t> start_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
    const auto boundary = multipartBoundary(rest.substr(0, lineEnd));
    if (!boundary) return 0;
    const auto body = std::span(data + 1, size - 1).subspan(std::min(lineEnd + 1, rest.size()));
    MultipartLimits limits;
    limits.maxPartBytes = 1 << 16;
    limits.maxParts = 64;
    limits.maxHeaderBytes = 1024;
    limits.maxPreambleBytes = 4096;
    limits.maxTotalBytes = 1 << 20;
    Parts parts;
    MultipartReader reader(*boundary, parts, limits);
    try {
        for (std::size_t at = 0; at < body.size(); at += piece)
            reader.feed(body.subspan(at, std::min(piece, body.size() - at)));
        reader.finish();
    } catch (const MultipartError&) {
    }
    return 0;
}
