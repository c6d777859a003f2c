#pragma once
// What passes between a viewer's thread and its decoder process: on their socket a request, with
// the code stream at the start of their shared memory; then a reply, with the decoded samples in
// the shared memory at dataOffset. Both sides are this program's own build, so the records go as
// they are in memory; the viewer checks every number of a reply against the shared memory and
// the memory budget, as it would a file's.
#include <array>
#include <cstdint>

struct DecoderRequest {
    std::uint64_t streamBytes = 0;
    std::int64_t expectedPixels = 0;
    std::int64_t memoryBudget = 0;
    std::int32_t colour = 0; // a JpegColour
    std::int32_t reduction = 0;
    std::int32_t threads = 1;
    std::int32_t cpuSeconds = 0; // of processor time the frame may take
};

struct DecoderReply {
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
    std::int32_t decoded = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    std::int32_t bytesPerSample = 0;
    std::int32_t reduction = 0;
    std::int32_t codec = 0;       // an index into decoderCodecNames
    std::int32_t outOfMemory = 0; // the frame did not decode for want of memory
};

// The codecs and libraries a frame may be decoded by, as CodecImage::codec names them.
inline constexpr std::array<const char*, 6> decoderCodecNames = {"",
                                                                 "JPEG/libjpeg-turbo",
                                                                 "JPEG-2000/OpenJPEG",
                                                                 "HTJ2K/OpenJPH",
                                                                 "JPEG-LS/CharLS",
                                                                 "JPEG-12-bit/IJG-12-bit-build"};

// Where the decoder process finds its end of the socket and the shared memory.
constexpr int decoderSocketDescriptor = 3;
constexpr int decoderMemoryDescriptor = 4;

// The samples follow the code stream at the next multiple of this.
constexpr std::uint64_t decoderDataAlignment = 64;

constexpr std::uint64_t decoderDataOffset(std::uint64_t streamBytes) {
    return (streamBytes + decoderDataAlignment - 1) / decoderDataAlignment * decoderDataAlignment;
}
