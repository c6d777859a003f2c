#pragma once
// Lossy JPEG, JPEG-LS and JPEG 2000 through the outside libraries, from the file in memory, decoded
// in the thread's decoder process. The code stream is recognised by its content: JPEG (FF D8), a
// J2K code stream (FF 4F FF 51) or a JP2 file (its signature box).
#include "ViewerState.h"

#include <cstdint>
#include <span>

// Decodes the code stream at offset into codecImage and copies at most byteCount decoded bytes
// into destination: grey as it comes (16-bit little-endian), colour as red-green-blue triples.
// A stream whose own size is not pixelCount pixels is refused before it is decoded. False when
// nothing was decoded. A classic JPEG 2000 stream is decoded without up to reduction of its
// finest resolution levels (each halves width and height; codecImage.reduction tells how many),
// and the smaller picture is spread over the whole frame.
bool decodeWithCodec(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                     std::int64_t byteCount, CodecImage& codecImage, std::int64_t offset,
                     std::int64_t pixelCount, std::int32_t reduction = 0);

// How the samples of a three-component JPEG are taken. YCbCr becomes RGB exactly once: in
// libjpeg, or in the caller that keeps the samples as stored.
enum class JpegColour {
    picture,      // a plain picture: libjpeg reads the colour space off markers and component ids
    dicomRgb,     // the DICOM header says RGB: YCbCr only where the stream itself says so
    dicomYbr,     // the DICOM header says YBR: converted to RGB
    dicomYbrKept, // the DICOM header says YBR: the YCbCr samples as stored
};

// How a code stream is to be decoded: its colour handling, the pixels its header must give (when
// above 0), the finest resolution levels a classic JPEG 2000 stream may be decoded without, and
// the threads OpenJPEG may use.
struct CodeStreamRequest {
    JpegColour colour = JpegColour::dicomRgb;
    std::int64_t expectedPixels = 0;
    std::int32_t reduction = 0;
    std::int32_t threads = 1;
};

// True when the JPEG stream at offset is a lossy one of more than 12 bits, which no decoder here
// reads (JPEG-LS is read at any depth).
bool jpegPrecisionUnsupported(std::span<const std::uint8_t> file, std::int64_t offset);

// JPEG 2000 decodes with every core by default; a thread that decodes frames side by side with
// others (a prefetch worker) sets its own count.
void setCodecThreadsOfThisThread(int threads);

// A code stream's own size must be the frame's that the header gives (when one is expected),
// and what it decodes to must fit the memory budget beside its picture: both are checked from
// the stream's header, before the codec allocates anything.
bool codecImageFits(std::uint64_t width, std::uint64_t height, std::uint64_t components,
                    std::uint64_t bytesPerSample, std::int64_t expectedPixels);

// A colour code stream at offset (any JPEG, or JPEG 2000), decoded into image, into pixelsRGB
// when its size is pixelCount: 16-bit samples give their high byte, as 16-bit colour is shown,
// and a grey stream grey triples. False when nothing was decoded.
bool decodeToRGB(std::span<const std::uint8_t> file, std::span<std::uint8_t> pixelsRGB,
                 std::int64_t pixelCount, std::int64_t offset, JpegColour colour,
                 CodecImage& image);

// Any JPEG into image: 8-bit ones through libjpeg (baseline, extended, progressive), grey or
// three components as colour decides; 12-bit lossy ones and JPEG-LS through their own decoders. A
// stream of other than expectedPixels pixels (when above 0), or too large for the memory budget, is
// refused before it is decoded. False when it does not decode. Like every decode of the outside
// libraries, it runs in the thread's decoder process.
bool decodeJpegImage(std::span<const std::uint8_t> stream, JpegColour colour, CodecImage& image,
                     std::int64_t expectedPixels = 0);
