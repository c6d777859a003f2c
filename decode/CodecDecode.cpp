/*
 * Decodes JPEG and JPEG 2000 code streams found at an offset in a file by handing them to this
 * thread's decoder process, then copying or converting the result into the caller's buffer. Each
 * request carries the thread's own codec thread count, which setCodecThreadsOfThisThread changes
 * for later decodes on that thread. decodeWithCodec copies the decoded bytes as they come. When
 * the codec left out resolution levels, it instead rebuilds the full frame through spreadReduced,
 * which rereads the stream's SIZ segment for the frame's size. decodeToRGB keeps only each
 * sample's high byte, as RGB triples.
 */
#include "CodecDecode.h"

#include "DecoderProcess.h"
#include "Jpeg2000Header.h"
#include "JpegMarkers.h"
#include "MemoryBudget.h"

#include <algorithm>
#include <cstring>
#include <thread>

// Refuses a stream whose size differs from the expected pixels (when above 0) or that will not fit
// the budget; for example, a 512 × 512 grey 16-bit image needs 262144 × (1 × 2 + 4) = 1572864
// bytes within the budget.
bool codecImageFits(std::uint64_t width, std::uint64_t height, std::uint64_t components,
                    std::uint64_t bytesPerSample, std::int64_t expectedPixels) {
    const std::uint64_t pixels = width * height; // both below 2^32
    const auto budget = static_cast<std::uint64_t>(memoryBudget());
    if (expectedPixels > 0 && pixels != static_cast<std::uint64_t>(expectedPixels)) return false;
    return pixels <= budget && pixels * (components * bytesPerSample + 4) <= budget;
}

namespace {

// hardware_concurrency may return 0, so the default is raised to 1; being thread_local, each
// thread keeps its own count.
thread_local int codecThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

std::span<const std::uint8_t> streamAt(std::span<const std::uint8_t> file, std::int64_t offset) {
    // An offset before or past the file's end gives an empty span rather than an out-of-range
    // subspan.
    if (offset < 0 || offset >= static_cast<std::int64_t>(file.size())) return {};
    return file.subspan(static_cast<std::size_t>(offset));
}

bool decodeCodeStream(std::span<const std::uint8_t> stream, JpegColour colour, CodecImage& image,
                      std::int64_t expectedPixels, std::int32_t reduction = 0) {
    return decodeInDecoderProcess(stream, {colour, expectedPixels, reduction, codecThreads}, image);
}

// A reduced picture spread over the frame's whole width × height, each decoded pixel covering
// the block of frame pixels it stands for, so that the frame keeps its size and positions.
bool spreadReduced(const CodecImage& image, std::span<const std::uint8_t> stream,
                   std::span<std::uint8_t> destination, std::int64_t byteCount) {
    // The frame's full size comes from the stream's SIZ segment (image extent less its origin),
    // not from the reduced image.
    const auto siz = readSizSegment(stream);
    if (!siz) return false;
    const std::uint64_t width = siz->width - siz->left, height = siz->height - siz->top;
    const auto pixelBytes = static_cast<std::size_t>(image.components * image.bytesPerSample);
    const std::uint64_t rowBytes = width * pixelBytes;
    // The destination and byteCount must hold the whole frame, and the decoded data the whole
    // reduced picture, before anything is written.
    if (byteCount < 0 || static_cast<std::uint64_t>(byteCount) < rowBytes * height ||
        destination.size() < rowBytes * height ||
        image.data.size() < std::size_t{static_cast<std::uint32_t>(image.width)} *
                                static_cast<std::uint32_t>(image.height) * pixelBytes)
        return false;
    const auto reducedWidth = static_cast<std::uint64_t>(image.width);
    const auto reducedHeight = static_cast<std::uint64_t>(image.height);
    std::vector<std::size_t> sourceColumn(width);
    for (std::uint64_t x = 0; x < width; ++x)
        sourceColumn[x] = static_cast<std::size_t>(x * reducedWidth / width) * pixelBytes;
    for (std::uint64_t y = 0; y < height; ++y) {
        std::uint8_t* row = destination.data() + y * rowBytes;
        const std::uint64_t source = y * reducedHeight / height;
        // A row mapping to the same reduced row as the one above is copied whole from the row just
        // written; at a reduction of 4, three rows in four are copied this way.
        if (y > 0 && source == (y - 1) * reducedHeight / height) {
            std::memcpy(row, row - rowBytes, rowBytes);
            continue;
        }
        const std::uint8_t* from = image.data.data() + source * reducedWidth * pixelBytes;
        for (std::uint64_t x = 0; x < width; ++x)
            std::memcpy(row + x * pixelBytes, from + sourceColumn[x], pixelBytes);
    }
    return true;
}

} // namespace

bool decodeJpegImage(std::span<const std::uint8_t> stream, JpegColour colour, CodecImage& image,
                     std::int64_t expectedPixels) {
    // Only a stream that has a JPEG frame header is sent to the decoder process.
    return firstFrameHeader(stream) && decodeCodeStream(stream, colour, image, expectedPixels);
}

bool decodeWithCodec(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                     std::int64_t byteCount, CodecImage& codecImage, std::int64_t offset,
                     std::int64_t pixelCount, std::int32_t reduction) {
    const auto stream = streamAt(file, offset);
    if (!decodeCodeStream(stream, JpegColour::dicomRgb, codecImage, pixelCount, reduction) ||
        !codecImage.valid())
        return false;
    // A reduced picture is smaller than the frame, so it is spread to full size instead of being
    // copied.
    if (codecImage.reduction > 0) return spreadReduced(codecImage, stream, destination, byteCount);
    // A negative byteCount copies nothing, and bytes past the shortest of the three sizes are left
    // as they were.
    const std::size_t count =
        std::min({static_cast<std::size_t>(std::max<std::int64_t>(byteCount, 0)),
                  codecImage.data.size(), destination.size()});
    std::copy_n(codecImage.data.begin(), count, destination.begin());
    return true;
}

void setCodecThreadsOfThisThread(int threads) {
    codecThreads = std::max(threads, 1);
}

bool jpegPrecisionUnsupported(std::span<const std::uint8_t> file, std::int64_t offset) {
    const auto frame = firstFrameHeader(streamAt(file, offset));
    // A stream without a frame header does not count as unsupported; JPEG-LS is exempt at any
    // precision.
    return frame && frame->marker != jpegLsFrameMarker && frame->precision > 12;
}

bool decodeToRGB(std::span<const std::uint8_t> file, std::span<std::uint8_t> pixelsRGB,
                 std::int64_t pixelCount, std::int64_t offset, JpegColour colour,
                 CodecImage& image) {
    const bool decoded = decodeCodeStream(streamAt(file, offset), colour, image, pixelCount);
    const std::int64_t pixels = std::int64_t{image.width} * image.height;
    // The bytes per sample are raised to at least 1 so that high cannot wrap below zero.
    const auto bytes = static_cast<std::size_t>(std::max(image.bytesPerSample, 1));
    if (!decoded || pixels != pixelCount || (image.components != 1 && image.components != 3) ||
        pixelsRGB.size() < static_cast<std::size_t>(3 * pixels) ||
        image.data.size() < static_cast<std::size_t>(pixels) * image.components * bytes)
        return false;
    const std::size_t high = bytes - 1; // samples are little-endian
    // With 3 components and 16-bit samples, pixel 5's green reads sample 16, byte 33; a grey image
    // repeats sample i in all three channels.
    for (std::size_t i = 0; i < static_cast<std::size_t>(pixels); ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t sample = image.components == 3 ? 3 * i + c : i;
            pixelsRGB[3 * i + c] = image.data[sample * bytes + high];
        }
    return true;
}
