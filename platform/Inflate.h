#pragma once
// Deflate streams (RFC 1951) held in memory, inflated with zlib: raw, wrapped in a zlib header
// (RFC 1950) or in gzip members (RFC 1952), told apart by their first bytes. Nothing is inflated
// further than its reader asks, and nothing is allocated beyond what it keeps: a stream of a few
// megabytes may inflate to gigabytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// One stream inflated step by step, as far as its reader needs it. Gzip members one after
// another are joined (parallel compressors such as pigz and bgzip write several).
class Inflater {
  public:
    explicit Inflater(std::span<const std::uint8_t> stream);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates onto the end of out until it holds size bytes or the stream ends. out grows
    // within its capacity, which is raised to size at most.
    void inflateUntil(std::vector<std::uint8_t>& out, std::size_t size);
    // Inflates and drops up to count bytes; how many there were.
    std::size_t skip(std::size_t count);
    // No more bytes come: the stream ended, or is cut or damaged there.
    bool ended() const { return ended_; }

  private:
    std::size_t inflateInto(std::uint8_t* out, std::size_t count);

    std::span<const std::uint8_t> stream_;
    struct State;
    std::unique_ptr<State> state_; // zlib's state refers to its stream record: it stays in place
    bool ended_ = false;
};

// The first count bytes the stream inflates to, fewer when it holds fewer.
std::vector<std::uint8_t> inflateHead(std::span<const std::uint8_t> stream, std::size_t count);

// prefix followed by the whole inflated stream; nothing when that is more than limit bytes. The
// stream is measured before it is kept, so that only the result is allocated, exactly. A
// damaged or cut stream gives what inflated before the damage.
std::optional<std::vector<std::uint8_t>> inflateWhole(std::span<const std::uint8_t> stream,
                                                      std::size_t limit,
                                                      std::span<const std::uint8_t> prefix = {});

// Whether the bytes begin a gzip member.
bool isGzip(std::span<const std::uint8_t> bytes);
