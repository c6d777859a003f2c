#include "Inflate.h"

#include <algorithm>
#include <zlib.h>

namespace {

// Some writers wrap a stream in a zlib header where a raw one is due; the header's check bits
// tell it from raw deflate data.
bool hasZlibHeader(std::span<const std::uint8_t> stream) {
    return stream.size() >= 2 && (stream[0] & 0x0F) == 8 && (stream[0] * 256 + stream[1]) % 31 == 0;
}

int windowBits(std::span<const std::uint8_t> stream) {
    if (isGzip(stream)) return 16 + MAX_WBITS;
    return hasZlibHeader(stream) ? MAX_WBITS : -MAX_WBITS;
}

// zlib counts its buffers in 32 bits: input and output are handed over in pieces of this size.
constexpr std::size_t largestStep = std::size_t{1} << 30;
// What inflateUntil adds to its output at a time (zero-filled first, then overwritten).
constexpr std::size_t outputStep = std::size_t{1} << 20;

} // namespace

struct Inflater::State {
    z_stream z{};
    bool gzip = false;
};

Inflater::Inflater(std::span<const std::uint8_t> stream)
    : stream_(stream), state_(std::make_unique<State>()) {
    state_->gzip = isGzip(stream);
    state_->z.next_in = const_cast<Bytef*>(stream.data());
    ended_ = inflateInit2(&state_->z, windowBits(stream)) != Z_OK;
}

Inflater::~Inflater() {
    inflateEnd(&state_->z);
}

std::size_t Inflater::inflateInto(std::uint8_t* out, std::size_t count) {
    z_stream& z = state_->z;
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min(count, largestStep));
    while (z.avail_out > 0 && !ended_) {
        const auto consumed = static_cast<std::size_t>(z.next_in - stream_.data());
        if (z.avail_in == 0)
            z.avail_in = static_cast<uInt>(std::min(stream_.size() - consumed, largestStep));
        const int status = inflate(&z, Z_NO_FLUSH);
        const auto next = stream_.subspan(static_cast<std::size_t>(z.next_in - stream_.data()));
        if (status == Z_STREAM_END && state_->gzip && isGzip(next))
            ended_ = inflateReset(&z) != Z_OK;
        else if (status != Z_OK)
            ended_ = true; // the end, damage, or (no progress: Z_BUF_ERROR) a cut stream
    }
    return std::min(count, largestStep) - z.avail_out;
}

void Inflater::inflateUntil(std::vector<std::uint8_t>& out, std::size_t size) {
    if (out.capacity() < size) out.reserve(size);
    while (out.size() < size && !ended_) {
        const std::size_t before = out.size();
        out.resize(before + std::min(size - before, outputStep));
        out.resize(before + inflateInto(out.data() + before, out.size() - before));
    }
}

std::size_t Inflater::skip(std::size_t count) {
    std::vector<std::uint8_t> scratch(std::min(count, std::size_t{1} << 16));
    std::size_t skipped = 0;
    while (skipped < count && !ended_)
        skipped += inflateInto(scratch.data(), std::min(count - skipped, scratch.size()));
    return skipped;
}

std::vector<std::uint8_t> inflateHead(std::span<const std::uint8_t> stream, std::size_t count) {
    std::vector<std::uint8_t> head;
    Inflater(stream).inflateUntil(head, count);
    return head;
}

std::optional<std::vector<std::uint8_t>> inflateWhole(std::span<const std::uint8_t> stream,
                                                      std::size_t limit,
                                                      std::span<const std::uint8_t> prefix) {
    if (limit < prefix.size()) return std::nullopt;
    const std::size_t room = limit - prefix.size();
    const std::size_t size = Inflater(stream).skip(room == SIZE_MAX ? room : room + 1);
    if (size > room) return std::nullopt;
    std::vector<std::uint8_t> whole;
    whole.reserve(prefix.size() + size);
    whole.assign(prefix.begin(), prefix.end());
    Inflater(stream).inflateUntil(whole, prefix.size() + size);
    return whole;
}

bool isGzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}
