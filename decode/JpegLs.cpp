#include "JpegLs.h"

#include "CodecDecode.h"
#include "JpegMarkers.h"

#include <charls/charls.h>

namespace {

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
    try {
        charls::jpegls_decoder decoder;
        decoder.source(stream.data(), stream.size());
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
