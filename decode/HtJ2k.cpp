#include "HtJ2k.h"

#include "ByteCursor.h"
#include "CodecDecode.h"

#include <algorithm>
#include <cstdio>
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

bool decodeGuarded(std::span<const std::uint8_t> stream, CodecImage& image,
                   std::int64_t expectedPixels) {
    ojph::mem_infile input;
    input.open(stream.data(), stream.size());
    ojph::codestream codestream;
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
    std::vector<std::uint32_t> rowsDone(geometry.components, 0);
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
    ByteCursor header(stream);
    if (header.tryRead<std::uint16_t>(ByteOrder::big) != std::uint16_t{0xFF4F}) return false;
    // Marker segments follow the SOC marker up to the first tile-part (SOT); each gives its
    // length, the two length bytes included.
    for (;;) {
        const auto marker = header.tryRead<std::uint16_t>(ByteOrder::big);
        const auto length = header.tryRead<std::uint16_t>(ByteOrder::big);
        if (!marker || !length || *marker == sotMarker || (*marker >> 8) != 0xFF || *length < 2)
            return false;
        if (*marker == capMarker) {
            const auto capabilities = header.tryRead<std::uint32_t>(ByteOrder::big);
            return capabilities && (*capabilities & part15Capability) != 0;
        }
        header.skip(*length - 2);
    }
}

bool decodeHtJ2k(std::span<const std::uint8_t> stream, CodecImage& image,
                 std::int64_t expectedPixels) {
    silenceOpenJph();
    try {
        return decodeGuarded(stream, image, expectedPixels);
    } catch (const std::exception&) {
        return false;
    }
}
