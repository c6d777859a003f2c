#include "JpegLs.h"

#include "CodecDecode.h"
#include "JpegMarkers.h"

#include <algorithm>
#include <charls/charls.h>
#include <initializer_list>

namespace {

// The position of the first marker after position whose code is one of codes, or the end.
std::size_t findMarker(std::span<const std::uint8_t> stream, std::size_t position,
                       std::initializer_list<std::uint8_t> codes) {
    for (;;) {
        const auto found = std::find(stream.begin() + static_cast<std::ptrdiff_t>(position),
                                     stream.end(), std::uint8_t{0xFF});
        position = static_cast<std::size_t>(found - stream.begin());
        if (position + 1 >= stream.size()) return stream.size();
        if (std::ranges::find(codes, stream[position + 1]) != codes.end()) return position;
        ++position;
    }
}

// CharLS 2.4.1 ends a scan at the next marker; where a damaged scan runs on to the end of its
// buffer instead, it reads zero bits until a 32-bit bit count wraps (2^31 reads, 10 to 40 s
// for one frame) and only then reports the stream invalid. So CharLS is given a buffer that ends
// in a marker: the stream up to the first end of image after its first scan header; where the
// next start of image (the next frame) or the end of the data comes first, a copy up to there
// with an end of image added. Entropy-coded data hold neither code.
std::span<const std::uint8_t> endingInMarker(std::span<const std::uint8_t> stream,
                                             std::vector<std::uint8_t>& copy) {
    constexpr std::uint8_t startOfImage = 0xD8, endOfImage = 0xD9, startOfScan = 0xDA;
    const std::size_t scan = findMarker(stream, 0, {startOfScan});
    if (scan == stream.size()) return stream; // refused with the header
    const std::size_t end = findMarker(stream, scan + 2, {endOfImage, startOfImage});
    if (end < stream.size() && stream[end + 1] == endOfImage) return stream.first(end + 2);
    copy.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(end));
    copy.insert(copy.end(), {0xFF, endOfImage});
    return copy;
}

// Uninterleaved streams decode plane after plane; the viewer keeps samples interleaved.
void interleavePlanes(CodecImage& image) {
    const auto pixels = static_cast<std::size_t>(image.width) * image.height;
    const auto components = static_cast<std::size_t>(image.components);
    const auto sampleBytes = static_cast<std::size_t>(image.bytesPerSample);
    std::vector<std::uint8_t> interleaved(image.data.size());
    for (std::size_t c = 0; c < components; ++c)
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t b = 0; b < sampleBytes; ++b)
                interleaved[(i * components + c) * sampleBytes + b] =
                    image.data[(c * pixels + i) * sampleBytes + b];
    image.data.swap(interleaved);
}

} // namespace

bool isJpegLsStream(std::span<const std::uint8_t> stream) {
    const auto frame = firstFrameHeader(stream);
    return frame && frame->marker == jpegLsFrameMarker;
}

bool decodeJpegLs(std::span<const std::uint8_t> stream, CodecImage& image,
                  std::int64_t expectedPixels) {
    std::vector<std::uint8_t> copy;
    const std::span<const std::uint8_t> bounded = endingInMarker(stream, copy);
    try {
        charls::jpegls_decoder decoder;
        decoder.source(bounded.data(), bounded.size());
        decoder.read_header();
        const charls::frame_info frame = decoder.frame_info();
        const int bytesPerSample = frame.bits_per_sample > 8 ? 2 : 1;
        if (frame.component_count < 1 || frame.component_count > 4 ||
            !codecImageFits(frame.width, frame.height,
                            static_cast<std::uint64_t>(frame.component_count),
                            static_cast<std::uint64_t>(bytesPerSample), expectedPixels))
            return false;
        image.width = static_cast<std::int32_t>(frame.width);
        image.height = static_cast<std::int32_t>(frame.height);
        image.components = frame.component_count;
        image.bytesPerSample = bytesPerSample;
        image.data.resize(decoder.destination_size());
        decoder.decode(image.data.data(), image.data.size());
        if (frame.component_count > 1 && decoder.interleave_mode() == charls::interleave_mode::none)
            interleavePlanes(image);
        image.codec = "JPEG-LS/CharLS";
        return true;
    } catch (const charls::jpegls_error&) {
        return false;
    }
}
