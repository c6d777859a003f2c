#include "HtJ2k.h"

#include "ByteCursor.h"
#include "CodecDecode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <openjph/ojph_arch.h>
#include <openjph/ojph_codestream.h>
#include <openjph/ojph_file.h>
#include <openjph/ojph_mem.h>
#include <openjph/ojph_message.h>
#include <openjph/ojph_params.h>
#include <stdexcept>
#include <vector>

namespace {

// OpenJPH reports a damaged stream by printing to its error stream and throwing
// std::runtime_error; warnings and notes go to their own streams. OpenJPH 0.9.0's
// configure_error and its siblings do nothing, so the streams are pointed at a sink instead: a
// viewer prints nothing per frame.
void silenceOpenJph() {
    static std::once_flag silenced;
    std::call_once(silenced, [] {
        cookie_io_functions_t discard{};
        discard.write = [](void*, const char*, std::size_t size) -> ssize_t {
            return static_cast<ssize_t>(size);
        };
        FILE* sink = fopencookie(nullptr, "w", discard);
        if (!sink) return;
        ojph::set_error_stream(sink);
        ojph::set_warning_stream(sink);
        ojph::set_info_stream(sink);
    });
}

constexpr std::uint16_t capMarker = 0xFF50;
constexpr std::uint16_t sotMarker = 0xFF90;
constexpr std::uint32_t part15Capability = 1u << (32 - 15); // Pcap bit 15, counted from the top

constexpr std::uint16_t codMarker = 0xFF52;
constexpr std::uint16_t qcdMarker = 0xFF5C;
// COC, QCC, RGN, POC and PPM.
constexpr std::array<std::uint16_t, 5> unreadMarkers = {0xFF53, 0xFF5D, 0xFF5E, 0xFF5F, 0xFF60};

constexpr std::uint16_t sizMarker = 0xFF51;
constexpr std::uint16_t cocMarker = 0xFF53;
constexpr std::uint16_t sodMarker = 0xFF93;
constexpr std::uint16_t eocMarker = 0xFFD9;
constexpr std::uint8_t htCodeBlocks = 0x40; // code-block style bit of T.814

struct HeaderSegment {
    std::uint16_t marker = 0;
    ByteCursor body;
};

// The marker segment at the cursor, which moves past it (SOT and SOD alone, without their
// segment); none when it is no marker or is cut.
std::optional<HeaderSegment> nextHeaderSegment(ByteCursor& cursor) {
    const auto marker = cursor.tryRead<std::uint16_t>(ByteOrder::big);
    if (marker == sotMarker || marker == sodMarker) return HeaderSegment{*marker, ByteCursor({})};
    const auto length = cursor.tryRead<std::uint16_t>(ByteOrder::big);
    if (!marker || !length || (*marker >> 8) != 0xFF || *length < 2 || !cursor.fits(*length - 2))
        return std::nullopt;
    const auto body = cursor.bytesAt(cursor.position(), *length - 2);
    cursor.skip(*length - 2);
    return HeaderSegment{*marker, ByteCursor(*body)};
}

// Calls visit(marker, segment body) for each marker segment of the main header, from the one
// after SOC up to the first tile-part (SOT), until visit returns false. False when the header is
// malformed or cut.
template <class Visit>
bool forEachMainHeaderSegment(std::span<const std::uint8_t> stream, Visit visit) {
    ByteCursor header(stream);
    if (header.tryRead<std::uint16_t>(ByteOrder::big) != std::uint16_t{0xFF4F}) return false;
    for (;;) {
        const auto segment = nextHeaderSegment(header);
        if (!segment) return false;
        if (segment->marker == sotMarker) return true;
        if (!visit(segment->marker, segment->body)) return true;
    }
}

// T.800 A.2 and T.801 (Part 2) markers of the main header and of tile-part headers.
bool knownMainHeaderMarker(std::uint16_t marker) {
    return (marker >= 0xFF50 && marker <= 0xFF60) || marker == 0xFF63 || marker == 0xFF64 ||
           (marker >= 0xFF70 && marker <= 0xFF79);
}
bool knownTilePartHeaderMarker(std::uint16_t marker) {
    return (marker >= 0xFF52 && marker <= 0xFF61) || marker == 0xFF64 ||
           (marker >= 0xFF70 && marker <= 0xFF79);
}

// Csiz of a SIZ segment body: it decides the width of COC's component index.
std::int64_t sizComponents(ByteCursor body) {
    body.skip(std::min<std::int64_t>(36, body.remaining()));
    return body.tryRead<std::uint16_t>(ByteOrder::big).value_or(0);
}

// Whether a COD or COC segment gives code-blocks the HT coder (style byte after the
// decomposition levels and the code-block size; T.800 A.6.1, A.6.2). A segment too short to
// tell is taken as one that does.
bool codingStyleOfHtBlocks(std::uint16_t marker, ByteCursor body, std::int64_t components) {
    std::int64_t styleAt = 0;
    if (marker == codMarker)
        styleAt = 1 + 4 + 3;
    else if (marker == cocMarker)
        styleAt = (components < 257 ? 1 : 2) + 1 + 3;
    else
        return false;
    if (!body.fits(styleAt + 1)) return true;
    body.skip(styleAt);
    return (*body.tryRead<std::uint8_t>(ByteOrder::big) & htCodeBlocks) != 0;
}

// The main header, from the segment after SOC up to the first tile-part, whose SOT marker the
// cursor is left after.
bool mainHeaderMayHoldHtBlocks(ByteCursor& cursor, std::int64_t& components) {
    for (;;) {
        auto segment = nextHeaderSegment(cursor);
        if (!segment) return true;
        if (segment->marker == sotMarker) return false;
        if (!knownMainHeaderMarker(segment->marker)) return true;
        if (segment->marker == sizMarker) components = sizComponents(segment->body);
        if (segment->marker == capMarker) {
            const auto capabilities = segment->body.tryRead<std::uint32_t>(ByteOrder::big);
            if (capabilities && (*capabilities & part15Capability) != 0) return true;
        }
        if (codingStyleOfHtBlocks(segment->marker, segment->body, components)) return true;
    }
}

// Where the first tile-part (its SOT marker) starts; none when the main header cannot be walked.
std::optional<std::int64_t> firstTilePart(std::span<const std::uint8_t> stream) {
    ByteCursor cursor(stream);
    cursor.skip(2); // SOC
    for (;;) {
        const auto segment = nextHeaderSegment(cursor);
        if (!segment) return std::nullopt;
        if (segment->marker == sotMarker) return cursor.position() - 2;
    }
}

struct TilePartWalk {
    // A tile-part header gives code-blocks the HT coder, or holds what cannot be walked through.
    bool mayHoldHtBlocks = false;
    // Each tile-part lies inside the stream and is followed by another, EOC or the end.
    bool withinStream = true;
};

// Each tile-part from the one at tilePart: SOT, its header up to SOD, its data (Psot bytes from
// SOT in all; Psot 0 runs to the end). A stream cut short ends the walk: no header lies beyond.
TilePartWalk walkTileParts(std::span<const std::uint8_t> stream, std::int64_t tilePart,
                           std::int64_t components) {
    TilePartWalk walk;
    for (;;) {
        ByteCursor sot(stream);
        sot.skip(tilePart + 2);
        const auto length = sot.tryRead<std::uint16_t>(ByteOrder::big);
        sot.skip(2); // tile index
        const auto tilePartLength = sot.tryRead<std::uint32_t>(ByteOrder::big);
        if (!length || !tilePartLength) return {walk.mayHoldHtBlocks, false};
        walk.withinStream = tilePart + *tilePartLength <= std::ssize(stream);
        ByteCursor header(stream);
        header.skip(tilePart + 2 + *length);
        for (;;) {
            const auto segment = nextHeaderSegment(header);
            if (!segment) return {walk.mayHoldHtBlocks || header.remaining() > 0, false};
            if (segment->marker == sodMarker) break;
            walk.mayHoldHtBlocks =
                walk.mayHoldHtBlocks || !knownTilePartHeaderMarker(segment->marker) ||
                codingStyleOfHtBlocks(segment->marker, segment->body, components);
        }
        if (*tilePartLength == 0 || !walk.withinStream) return walk;
        tilePart += *tilePartLength;
        ByteCursor next(stream);
        next.skip(tilePart);
        const auto marker = next.tryRead<std::uint16_t>(ByteOrder::big);
        if (!marker || marker == std::uint16_t{eocMarker}) return walk;
        if (marker != std::uint16_t{sotMarker}) return {true, false};
    }
}

// OpenJPH 0.9.0, as Debian builds it, asserts (ends the process) on main headers it does not
// expect rather than reporting them, so the coding style and quantization are checked first
// (ITU-T T.800 A.6.1, A.6.4): a known progression order, at most 32 decompositions, code-blocks
// of 4 to 1024 samples a side and at most 4096 in all, the reversible wavelet with unquantized
// sub-bands or the irreversible one with a step size for each, one per sub-band, and none of
// the segments that OpenJPH does not read (per-component styles, regions, progression changes,
// packed packet headers).
bool mainHeaderDecodable(std::span<const std::uint8_t> stream) {
    int decompositions = -1, reversible = -1, quantization = -1;
    std::int64_t steps = -1;
    bool acceptable = true;
    const bool wellFormed =
        forEachMainHeaderSegment(stream, [&](std::uint16_t marker, ByteCursor body) {
            if (marker == codMarker) {
                const auto style = body.tryRead<std::uint8_t>(ByteOrder::big);
                const auto progression = body.tryRead<std::uint8_t>(ByteOrder::big);
                const auto layers = body.tryRead<std::uint16_t>(ByteOrder::big);
                body.skip(1); // multiple component transform
                const auto levels = body.tryRead<std::uint8_t>(ByteOrder::big);
                const auto blockWidth = body.tryRead<std::uint8_t>(ByteOrder::big);
                const auto blockHeight = body.tryRead<std::uint8_t>(ByteOrder::big);
                body.skip(1); // code-block style
                const auto wavelet = body.tryRead<std::uint8_t>(ByteOrder::big);
                acceptable = acceptable && style && progression && layers && levels && blockWidth &&
                             blockHeight && wavelet && *progression <= 4 && *layers >= 1 &&
                             *levels <= 32 && *blockWidth <= 8 && *blockHeight <= 8 &&
                             *blockWidth + *blockHeight <= 8 && *wavelet <= 1;
                if (acceptable) {
                    decompositions = *levels;
                    reversible = *wavelet;
                }
            } else if (marker == qcdMarker) {
                const auto style = body.tryRead<std::uint8_t>(ByteOrder::big);
                quantization = style ? *style & 0x1F : -1;
                steps = quantization == 0 ? body.remaining() : body.remaining() / 2;
            } else if (std::ranges::find(unreadMarkers, marker) != unreadMarkers.end()) {
                acceptable = false;
            }
            return acceptable;
        });
    const std::int64_t subbands = 3 * std::int64_t{decompositions} + 1;
    return wellFormed && acceptable && decompositions >= 0 && steps == subbands &&
           ((reversible == 1 && quantization == 0) || (reversible == 0 && quantization == 2));
}

struct Geometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t components = 0;
    std::uint32_t bitDepth = 0;
    bool isSigned = false;
};

// Every component the same size, depth and signedness, none subsampled: the viewer's buffers
// hold interleaved samples of one kind.
bool readGeometry(ojph::codestream& codestream, Geometry& geometry) {
    ojph::param_siz siz = codestream.access_siz();
    geometry.components = siz.get_num_components();
    if (geometry.components != 1 && geometry.components != 3) return false;
    geometry.width = siz.get_recon_width(0);
    geometry.height = siz.get_recon_height(0);
    geometry.bitDepth = siz.get_bit_depth(0);
    geometry.isSigned = siz.is_signed(0);
    for (std::uint32_t c = 0; c < geometry.components; ++c) {
        const ojph::point step = siz.get_downsampling(c);
        if (step.x != 1 || step.y != 1 || siz.get_recon_width(c) != geometry.width ||
            siz.get_recon_height(c) != geometry.height ||
            siz.get_bit_depth(c) != geometry.bitDepth || siz.is_signed(c) != geometry.isSigned)
            return false;
    }
    return geometry.width > 0 && geometry.height > 0 && geometry.bitDepth >= 1 &&
           geometry.bitDepth <= 16;
}

// OpenJPH gives each row of a component as 32-bit integers in the component's own range, except
// that lossy data may overshoot it; samples are clamped to it, as OpenJPH's own tools write them.
void storeRow(const ojph::line_buf& line, const Geometry& geometry, std::uint32_t component,
              std::uint32_t row, CodecImage& image) {
    const std::int32_t low = geometry.isSigned ? -(1 << (geometry.bitDepth - 1)) : 0;
    const std::int32_t high =
        geometry.isSigned ? (1 << (geometry.bitDepth - 1)) - 1 : (1 << geometry.bitDepth) - 1;
    const std::size_t bytes = static_cast<std::size_t>(image.bytesPerSample);
    std::uint8_t* out =
        image.data.data() +
        (std::size_t{row} * geometry.width * geometry.components + component) * bytes;
    const std::size_t stride = geometry.components * bytes;
    for (std::uint32_t x = 0; x < geometry.width; ++x, out += stride) {
        const auto value = static_cast<std::uint32_t>(std::clamp(line.i32[x], low, high));
        out[0] = static_cast<std::uint8_t>(value & 0xFF);
        if (bytes == 2) out[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    }
}

// OpenJPH reports a damaged stream by throwing; Debian builds it with its assertions on, and an
// assertion that a damaged stream trips ends the decoder process, which refuses the frame.
bool decodeWithOpenJph(std::span<const std::uint8_t> stream, CodecImage& image,
                       std::int64_t expectedPixels) {
    ojph::mem_infile input;
    ojph::codestream codestream;
    input.open(stream.data(), stream.size());
    codestream.read_headers(&input);
    Geometry geometry;
    if (!readGeometry(codestream, geometry) ||
        !codecImageFits(geometry.width, geometry.height, geometry.components,
                        geometry.bitDepth > 8 ? 2 : 1, expectedPixels))
        return false;
    codestream.create();
    image.width = static_cast<std::int32_t>(geometry.width);
    image.height = static_cast<std::int32_t>(geometry.height);
    image.components = static_cast<std::int32_t>(geometry.components);
    image.bytesPerSample = geometry.bitDepth > 8 ? 2 : 1;
    image.data.assign(std::size_t{geometry.width} * geometry.height * geometry.components *
                          static_cast<std::size_t>(image.bytesPerSample),
                      0);
    // Rows come component after component in a planar stream, else interleaved per row; each
    // says which component it belongs to.
    std::vector<std::uint32_t> rowsDone(geometry.components, 0); // of each component
    for (std::uint64_t pull = 0; pull < std::uint64_t{geometry.height} * geometry.components;
         ++pull) {
        ojph::ui32 component = 0;
        const ojph::line_buf* line = codestream.pull(component);
        if (!line || component >= geometry.components || line->size < geometry.width ||
            rowsDone[component] >= geometry.height)
            return false;
        storeRow(*line, geometry, component, rowsDone[component]++, image);
    }
    codestream.close();
    image.codec = "HTJ2K/OpenJPH";
    return true;
}

} // namespace

bool isHighThroughputStream(std::span<const std::uint8_t> stream) {
    ByteCursor cursor(stream);
    if (cursor.tryRead<std::uint16_t>(ByteOrder::big) != std::uint16_t{0xFF4F}) return false;
    std::int64_t components = 0;
    return mainHeaderMayHoldHtBlocks(cursor, components) ||
           walkTileParts(stream, cursor.position() - 2, components).mayHoldHtBlocks;
}

bool decodeHtJ2k(std::span<const std::uint8_t> stream, CodecImage& image,
                 std::int64_t expectedPixels) {
    // OpenJPH 0.9.0 writes past its buffers on some damaged tile-parts.
    const auto tilePart = firstTilePart(stream);
    if (!mainHeaderDecodable(stream) || !tilePart ||
        !walkTileParts(stream, *tilePart, 0).withinStream)
        return false;
    silenceOpenJph();
    try {
        return decodeWithOpenJph(stream, image, expectedPixels);
    } catch (const std::exception&) {
        return false;
    }
}
