#include "HtJ2k.h"

#include "ByteCursor.h"
#include "CodecDecode.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// Where an assertion failing inside OpenJPH on this thread returns to, while it decodes.
thread_local std::jmp_buf* openJphAssertion = nullptr;

constexpr std::uint16_t capMarker = 0xFF50;
constexpr std::uint16_t sotMarker = 0xFF90;
constexpr std::uint32_t part15Capability = 1u << (32 - 15); // Pcap bit 15, counted from the top

constexpr std::uint16_t codMarker = 0xFF52;
constexpr std::uint16_t qcdMarker = 0xFF5C;
// COC, QCC, RGN, POC and PPM.
constexpr std::array<std::uint16_t, 5> unreadMarkers = {0xFF53, 0xFF5D, 0xFF5E, 0xFF5F, 0xFF60};

// Calls visit(marker, segment body) for each marker segment of the main header, from the one
// after SOC up to the first tile-part (SOT), until visit returns false. Each segment gives its
// length, the two length bytes included. False when the header is malformed or cut.
template <class Visit>
bool forEachMainHeaderSegment(std::span<const std::uint8_t> stream, Visit visit) {
    ByteCursor header(stream);
    if (header.tryRead<std::uint16_t>(ByteOrder::big) != std::uint16_t{0xFF4F}) return false;
    for (;;) {
        const auto marker = header.tryRead<std::uint16_t>(ByteOrder::big);
        if (marker == sotMarker) return true;
        const auto length = header.tryRead<std::uint16_t>(ByteOrder::big);
        if (!marker || !length || (*marker >> 8) != 0xFF || *length < 2 ||
            !header.fits(*length - 2))
            return false;
        const auto body = header.bytesAt(header.position(), *length - 2);
        header.skip(*length - 2);
        if (!visit(*marker, ByteCursor(*body))) return true;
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

// What a decode holds, kept outside the frames that an assertion inside OpenJPH jumps over, so
// that it is freed either way.
struct OpenJphDecode {
    ojph::mem_infile input;
    ojph::codestream codestream;
    std::vector<std::uint32_t> rowsDone; // of each component
};

bool decodeGuarded(std::span<const std::uint8_t> stream, CodecImage& image,
                   std::int64_t expectedPixels, OpenJphDecode& decode) {
    decode.input.open(stream.data(), stream.size());
    ojph::codestream& codestream = decode.codestream;
    codestream.read_headers(&decode.input);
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
    std::vector<std::uint32_t>& rowsDone = decode.rowsDone;
    rowsDone.assign(geometry.components, 0);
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

// The one place that calls setjmp; nothing with a destructor lives in this frame.
bool decodeReturningFromAssertions(std::span<const std::uint8_t> stream, CodecImage& image,
                                   std::int64_t expectedPixels, OpenJphDecode& decode) {
    std::jmp_buf assertion;
    if (setjmp(assertion) != 0) {
        openJphAssertion = nullptr;
        return false;
    }
    openJphAssertion = &assertion;
    bool decoded = false;
    try {
        decoded = decodeGuarded(stream, image, expectedPixels, decode);
    } catch (const std::exception&) {
        decoded = false;
    }
    openJphAssertion = nullptr;
    return decoded;
}

} // namespace

bool isHighThroughputStream(std::span<const std::uint8_t> stream) {
    bool part15 = false;
    forEachMainHeaderSegment(stream, [&](std::uint16_t marker, ByteCursor body) {
        if (marker != capMarker) return true;
        const auto capabilities = body.tryRead<std::uint32_t>(ByteOrder::big);
        part15 = capabilities && (*capabilities & part15Capability) != 0;
        return false;
    });
    return part15;
}

bool decodeHtJ2k(std::span<const std::uint8_t> stream, CodecImage& image,
                 std::int64_t expectedPixels) {
    if (!mainHeaderDecodable(stream)) return false;
    silenceOpenJph();
    const auto decode = std::make_unique<OpenJphDecode>();
    return decodeReturningFromAssertions(stream, image, expectedPixels, *decode);
}

// Debian builds OpenJPH 0.9.0 with its assertions on, and some of them test what a code stream
// holds (the MEL segment of a damaged code-block, for one): they would end the process. This
// program's own __assert_fail takes the place of the C library's for every library it loads:
// an assertion failing inside OpenJPH returns to the decode, which refuses the frame; any
// other prints and aborts as the C library's does.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file,
                                           unsigned int line, const char* function) noexcept {
    if (openJphAssertion) std::longjmp(*openJphAssertion, 1);
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, assertion);
    std::abort();
}
