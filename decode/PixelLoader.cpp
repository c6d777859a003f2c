#include "PixelLoader.h"

#include "CodecDecode.h"
#include "DeepSamples.h"
#include "FileNames.h"
#include "FrameBytes.h"
#include "GenesisDecode.h"
#include "LosslessJpeg.h"
#include "MappedFile.h"
#include "MemoryBudget.h"
#include "Messages.h"
#include "Numbers.h"
#include "Palette.h"
#include "Renderer.h"
#include "Rle.h"
#include "WindowLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

namespace {

// The viewer's buffer sizes are 32-bit; a frame beyond that cannot be shown.
constexpr std::int64_t largestFrameBytes = std::numeric_limits<std::int32_t>::max();

std::optional<std::int64_t> multiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

// Where a slice lies and how many bytes it needs.
struct SliceGeometry {
    std::int64_t pixels = 0;
    std::int64_t frameBytes = 0;     // one sample plane of the frame
    std::int64_t fileFrameBytes = 0; // what the frame takes in the file when uncompressed
    std::int64_t offset = 0;
    // Of one-bit frames: where the frame's first bit lies, how many pixels and bits a row
    // takes, and whether a byte's first pixel is its highest bit.
    std::int64_t firstBit = 0;
    std::int64_t columns = 1;
    std::int64_t rowBits = 1;
    bool highBitFirst = false;
    std::int32_t slice = 1;
};

// Genesis frames, compressed or with packed rows (blank margins left out), are not stored
// frames.
bool genesisData(const DICOMdata& d) {
    return d.genesisCompressed || d.genesisPackOffset != 0;
}

bool compressedData(const DICOMdata& d) {
    return d.rleCompressed || d.jpegLossless || d.jpegLossy || d.jpeg2000Lossless || d.jpeg2000 ||
           genesisData(d) || d.elscintCompressed;
}

// YBR_FULL_422 stores Y1 Y2 Cb Cr for every two pixels.
bool uncompressedChroma422(const DICOMdata& d) {
    return d.chroma422 && d.samplesPerPixel == 3 && d.allocBits == 8 && d.planarConfig == 0 &&
           d.redLutPos == 0 && !compressedData(d);
}

// The stored slice shown as slice (1-based): the same unless the volume's slices are reversed.
std::int32_t storedSliceShownAs(const DICOMdata& d, std::int32_t slice) {
    if (!d.flips.slices || slice < 1) return slice;
    const std::int32_t slices = std::max(d.zDim, 1);
    const std::int32_t before = (slice - 1) / slices * slices;
    return before + slices - (slice - 1 - before);
}

std::optional<SliceGeometry> sliceGeometry(const ViewerState& state, std::int32_t slice) {
    const DICOMdata& d = state.DICOMdata;
    SliceGeometry geometry;
    slice = storedSliceShownAs(d, slice);
    geometry.slice = slice;
    const auto pixels = multiply(d.xDim, d.yDim);
    const auto bits = pixels ? multiply(*pixels, d.allocBits) : std::nullopt;
    // Every later size is a small multiple of the pixels, whatever the bits claim (0 included).
    if (!bits || *bits > largestFrameBytes * 8 || *pixels > largestFrameBytes) return std::nullopt;
    geometry.pixels = *pixels;
    geometry.frameBytes = (*bits + 7) / 8;
    const bool oneBit = d.allocBits == 1 && !compressedData(d);
    geometry.columns = d.xDim;
    geometry.rowBits =
        oneBit && d.paddedBitRows ? (geometry.columns + 7) / 8 * 8 : geometry.columns;
    geometry.highBitFirst = d.paddedBitRows;
    if (oneBit && d.paddedBitRows)
        geometry.fileFrameBytes = geometry.rowBits / 8 * d.yDim;
    else if (uncompressedChroma422(d))
        geometry.fileFrameBytes = (geometry.pixels + 1) / 2 * 4;
    else
        geometry.fileFrameBytes = std::int64_t{d.samplesPerPixel} * geometry.frameBytes;
    if (geometry.fileFrameBytes > largestFrameBytes || geometry.fileFrameBytes < 0)
        return std::nullopt;
    // Stored frames that do not follow each other (ECAT, TIFF) lie at their table offsets.
    geometry.offset = !compressedData(d) && slice <= state.sliceTableCount()
                          ? state.sliceOffsets[static_cast<std::size_t>(slice - 1)]
                          : geometry.fileFrameBytes * (slice - 1) + d.imageStart;
    if (oneBit && !d.paddedBitRows) {
        const std::int64_t bitsBefore = geometry.pixels * (slice - 1);
        geometry.offset = d.imageStart + bitsBefore / 8;
        geometry.firstBit = bitsBefore % 8;
        geometry.fileFrameBytes = (geometry.firstBit + geometry.pixels + 7) / 8;
    }
    return geometry;
}

// Copies what the file holds of destination.size() bytes at offset; the rest keeps its value.
void readAt(std::span<const std::uint8_t> file, std::int64_t offset,
            std::span<std::uint8_t> destination) {
    if (offset < 0 || offset >= static_cast<std::int64_t>(file.size())) return;
    const std::size_t count =
        std::min(destination.size(), file.size() - static_cast<std::size_t>(offset));
    std::copy_n(file.begin() + offset, count, destination.begin());
}

std::span<std::uint8_t> asBytes(std::vector<std::int16_t>& samples) {
    return {reinterpret_cast<std::uint8_t*>(samples.data()), samples.size() * 2};
}

template <class T> void resizeTo(std::vector<T>& buffer, std::int64_t count) {
    if (static_cast<std::int64_t>(buffer.size()) != count)
        buffer.resize(static_cast<std::size_t>(count));
}

void setStatistics(ViewerState& state, std::int32_t minimum, std::int32_t maximum) {
    state.DCMsliceMinBright = minimum;
    state.DCMsliceMaxBright = maximum;
    state.sliceRange = clampToInt32(std::int64_t{maximum} - minimum);
    state.sliceMidpoint = clampToInt32(minimum + std::int64_t{state.sliceRange} / 2);
}

void showTooLittleData(const ViewerState& state, const SliceGeometry& geometry, std::int32_t slice,
                       std::int64_t fileSize) {
    showMessage("This file does not have enough data for the image size:" + state.fileName +
                "\rImage start: " + std::to_string(geometry.offset) +
                "\rImage size: " + std::to_string(geometry.fileFrameBytes) +
                "\rSlice: " + std::to_string(slice) + "\rFile size: " + std::to_string(fileSize));
}

// Two pixels share one Cb and Cr: Y1 Y2 Cb Cr becomes Y1 Cb Cr, Y2 Cb Cr.
void expandChroma422(std::span<const std::uint8_t> stored, std::span<std::uint8_t> pixels) {
    const std::size_t count = pixels.size() / 3;
    for (std::size_t pair = 0; 2 * pair < count && 4 * pair + 3 < stored.size(); ++pair) {
        const std::uint8_t* in = &stored[4 * pair];
        for (std::size_t half = 0; half < 2 && 2 * pair + half < count; ++half) {
            std::uint8_t* out = &pixels[3 * (2 * pair + half)];
            out[0] = in[half];
            out[1] = in[2];
            out[2] = in[3];
        }
    }
}

// A slice's entry of the slice table: its compressed frame's place in the file.
ByteRange sliceFragment(const ViewerState& state, std::int32_t slice) {
    if (slice < 1 || slice > state.sliceTableCount()) return {};
    const auto index = static_cast<std::size_t>(slice - 1);
    return {state.sliceOffsets[index], state.sliceSizes[index]};
}

// The fragments of a slice that the file splits into several; empty when it is in one piece.
const std::vector<ByteRange>& splitFragments(const ViewerState& state, std::int32_t slice) {
    static const std::vector<ByteRange> none;
    if (slice < 1 || static_cast<std::size_t>(slice) > state.sliceFragments.size()) return none;
    return state.sliceFragments[static_cast<std::size_t>(slice - 1)];
}

FrameBytes sliceFrameBytes(const ViewerState& state, std::span<const std::uint8_t> file,
                           std::int32_t slice) {
    return {file, sliceFragment(state, slice), splitFragments(state, slice)};
}

// YCbCr is converted once: by the loader when photometric says YBR, as for the other codecs;
// by libjpeg for YBR_FULL_422 under the YBR option, or where an RGB header's stream says so.
JpegColour jpegColour(const DICOMdata& d) {
    if (d.photometric == 4) return JpegColour::dicomYbrKept;
    return d.chroma422 ? JpegColour::dicomYbr : JpegColour::dicomRgb;
}

ByteOrder sampleOrder(const DICOMdata& d) {
    return d.littleEndian == 1 ? ByteOrder::little : ByteOrder::big;
}

// Segmented palettes colour an index image of 8 or 16 bits, RLE-coded or native.
bool readSegmentedPaletteSlice(ViewerState& state, std::span<const std::uint8_t> file,
                               const SliceGeometry& geometry, ByteRange fragment) {
    const DICOMdata& d = state.DICOMdata;
    if ((d.allocBits != 8 && d.allocBits != 16) || (compressedData(d) && !d.rleCompressed))
        return false;
    const ByteOrder order = sampleOrder(d);
    const SegmentedPalette palette{d.redLutPos,  d.redLutSize,  d.greenLutPos, d.greenLutSize,
                                   d.blueLutPos, d.blueLutSize, order};
    const IndexImage indices{d.allocBits / 8, d.rleCompressed};
    const ByteRange stored =
        d.rleCompressed ? fragment : ByteRange{geometry.offset, geometry.frameBytes};
    decodeSegmentedPalette(file, state.pixelsRGB, geometry.pixels, palette, indices, stored.size,
                           stored.offset);
    return true;
}

// Where a pixel's colour lies among the frame's samples: three planes, or interleaved.
std::size_t colourSampleIndex(bool planar, std::size_t pixels, std::size_t pixel,
                              std::size_t channel) {
    return planar ? channel * pixels + pixel : 3 * pixel + channel;
}

// Native colour other than 8-bit interleaved: three planes, or 16-bit samples of which the
// high byte is shown.
void readNativeColour(std::span<const std::uint8_t> file, const DICOMdata& d,
                      const SliceGeometry& geometry, std::span<std::uint8_t> rgb) {
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(geometry.fileFrameBytes));
    readAt(file, geometry.offset, stored);
    const std::size_t pixels = rgb.size() / 3;
    const std::size_t sampleBytes = d.allocBits == 16 ? 2 : 1;
    const std::size_t highByte = sampleBytes == 2 && d.littleEndian == 1 ? 1 : 0;
    if (stored.size() < 3 * sampleBytes * pixels) return;
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t channel = 0; channel < 3; ++channel)
            rgb[3 * i + channel] =
                stored[colourSampleIndex(d.planarConfig != 0, pixels, i, channel) * sampleBytes +
                       highByte];
}

// The rescale of the loaded slice: the file's for the slice, with what fitting the samples into
// 16 bits or bytes did folded in (stored level s held the file's value s × step + offset).
void setLoadedRescale(ViewerState& state, std::int32_t slice, double step, double offset) {
    DICOMdata& d = state.DICOMdata;
    const Rescale file =
        fileRescaleOfSlice(d, slice, {double{state.fileSlope}, double{state.fileIntercept}});
    // Beyond a float's range the rescale is made infinite (the cast alone would be undefined),
    // and the viewer refuses the slice.
    const auto single = [](double value) {
        return fitsSingle(value) ? static_cast<float>(value)
                                 : std::copysign(std::numeric_limits<float>::infinity(),
                                                 static_cast<float>(std::signbit(value) ? -1 : 1));
    };
    d.slope = single(file.slope * step);
    d.intercept = single(file.intercept + file.slope * offset);
    checkIntScaling(state);
}

// How much of a slice a read produced: nothing to draw, a frame that may keep samples of the
// previous one where the data were damaged, or the whole frame.
enum class SliceRead { nothing, partial, whole };

SliceRead readResult(bool whole) {
    return whole ? SliceRead::whole : SliceRead::partial;
}

// The samples of a frame of 32 or 64 bits, stored or RLE-coded: RLE is decoded into decoded as
// big-endian samples, those of a pixel side by side. Nothing for other codings.
std::optional<std::span<const std::uint8_t>>
deepFrame(const DICOMdata& d, std::span<const std::uint8_t> file, const SliceGeometry& geometry,
          ByteRange fragment, DeepSampleFormat& format, std::vector<std::uint8_t>& decoded,
          bool& whole) {
    if (d.rleCompressed && d.allocBits == 32) {
        decoded.resize(static_cast<std::size_t>(geometry.fileFrameBytes));
        whole = decodeRle32(file, decoded, fragment.size, fragment.offset, geometry.pixels,
                            d.samplesPerPixel);
        format.order = ByteOrder::big;
        return decoded;
    }
    if (compressedData(d)) return std::nullopt;
    return file.subspan(static_cast<std::size_t>(geometry.offset),
                        static_cast<std::size_t>(geometry.fileFrameBytes));
}

// 32- and 64-bit colour samples mapped onto bytes, one mapping for the three colours so that they
// keep their balance; the mapping becomes the slice's rescale, so each byte keeps its value.
SliceRead readDeepColour(ViewerState& state, std::span<const std::uint8_t> file,
                         const SliceGeometry& geometry, ByteRange fragment,
                         std::span<std::uint8_t> rgb) {
    const DICOMdata& d = state.DICOMdata;
    DeepSampleFormat format{d.allocBits / 8, d.floatData, d.signedSamples, sampleOrder(d)};
    std::vector<std::uint8_t> decoded;
    bool whole = true;
    const auto frame = deepFrame(d, file, geometry, fragment, format, decoded, whole);
    if (!frame) return SliceRead::nothing;
    std::vector<std::uint8_t> levels(rgb.size());
    const LevelMapping mapping = mapTo8Bit(*frame, format, levels);
    // RLE decodes into pixels whatever the planar configuration says.
    const bool planar = d.planarConfig != 0 && !d.rleCompressed;
    const std::size_t pixels = rgb.size() / 3;
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t channel = 0; channel < 3; ++channel)
            rgb[3 * i + channel] = levels[colourSampleIndex(planar, pixels, i, channel)];
    setLoadedRescale(state, geometry.slice, mapping.step, mapping.lowest);
    return readResult(whole);
}

// Reads or decodes the colour slice into pixelsRGB.
SliceRead readColourSlice(ViewerState& state, std::span<const std::uint8_t> file,
                          const SliceGeometry& geometry, ByteRange fragment) {
    const DICOMdata& d = state.DICOMdata;
    resizeTo(state.pixelsRGB, geometry.pixels * 3);
    std::span<std::uint8_t> rgb = state.pixelsRGB;
    const std::int64_t pixels = geometry.pixels;
    bool whole = true;
    if (d.jpegLossy) {
        whole =
            decodeToRGB(frameIn(file, fragment), rgb, pixels, 0, jpegColour(d), state.codecImage);
    } else if (d.jpeg2000 || d.jpeg2000Lossless) {
        // JPEG 2000 decoding undoes its own colour transform.
        return decodeToRGB(frameIn(file, fragment), rgb, pixels, 0, JpegColour::dicomRgb,
                           state.codecImage)
                   ? SliceRead::whole
                   : SliceRead::nothing;
    } else if (d.jpegLossless) {
        whole = decodeLosslessJpeg(file, fragment.offset, fragment.size, {}, rgb);
    } else if (d.redLutPos != 0) {
        if (!readSegmentedPaletteSlice(state, file, geometry, fragment)) return SliceRead::nothing;
        whole = !d.rleCompressed;
    } else if (d.allocBits > 16) {
        return readDeepColour(state, file, geometry, fragment, rgb);
    } else if (d.rleCompressed) {
        whole = d.allocBits == 16
                    ? decodeRleColour16(file, rgb, fragment.size, fragment.offset, pixels)
                    : decodeRle8(file, rgb, 3, fragment.size, fragment.offset, pixels);
    } else if (uncompressedChroma422(d)) {
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(geometry.fileFrameBytes));
        readAt(file, geometry.offset, stored);
        expandChroma422(stored, rgb);
    } else if (compressedData(d)) {
        return SliceRead::nothing;
    } else if (d.allocBits == 8 && d.planarConfig == 0) {
        readAt(file, geometry.offset, rgb);
    } else {
        readNativeColour(file, d, geometry, rgb);
    }
    if (d.photometric == 4 || uncompressedChroma422(d)) convertYbrToRgb(rgb);
    return readResult(whole);
}

// Segmented palettes, and three samples of 8 or 16 bits (native, RLE, JPEG-LS, JPEG or
// JPEG 2000; lossless JPEG colour has no 16-bit buffer to go to).
bool showsAsColour(const DICOMdata& d) {
    if (d.redLutPos != 0) return true;
    if (d.samplesPerPixel != 3) return false;
    return d.allocBits == 8 ||
           (d.allocBits == 16 && !d.jpegLossless && !genesisData(d) && !d.elscintCompressed) ||
           ((d.allocBits == 32 || d.allocBits == 64) &&
            (!compressedData(d) || (d.rleCompressed && d.allocBits == 32)));
}

// The automatic window of colour and palette images: every byte or index shows as it is.
void setColourStartWindow(ViewerState& state) {
    state.DCMwinCenter = 127;
    state.DCMwinWidth = 255;
}

// One-bit frames (DICOM segmentations, TIFF bilevel masks): each pixel becomes 0 or 255. DICOM
// holds the first pixel in the lowest bit of a byte, TIFF in the highest, with rows padded.
void unpackBitFrame(std::span<const std::uint8_t> file, const SliceGeometry& geometry,
                    std::vector<std::uint8_t>& pixels8) {
    const auto size = static_cast<std::int64_t>(file.size());
    for (std::int64_t pixel = 0; pixel < geometry.pixels; ++pixel) {
        const std::int64_t bit = geometry.firstBit + pixel / geometry.columns * geometry.rowBits +
                                 pixel % geometry.columns;
        const std::int64_t at = geometry.offset + bit / 8;
        const int shift = static_cast<int>(geometry.highBitFirst ? 7 - bit % 8 : bit % 8);
        const bool set = at >= 0 && at < size && (file[static_cast<std::size_t>(at)] >> shift) & 1;
        pixels8[static_cast<std::size_t>(pixel)] = set ? 255 : 0;
    }
}

// Two's complement bytes put in the order of their values: -128..127 become 0..255, and the
// rescale takes the 128 back.
void orderSignedBytes(ViewerState& state, std::int32_t slice) {
    for (std::uint8_t& byte : state.pixels8) byte ^= 0x80;
    setLoadedRescale(state, slice, 1.0, -128.0);
}

// Reads or decodes the 8-bit (or one-bit) grey slice into pixels8.
SliceRead readGrey8Slice(ViewerState& state, std::span<const std::uint8_t> file,
                         const SliceGeometry& geometry, ByteRange fragment,
                         std::int32_t reduction) {
    const DICOMdata& d = state.DICOMdata;
    resizeTo(state.pixels8, geometry.pixels);
    if (d.allocBits == 1) {
        if (compressedData(d)) return SliceRead::nothing;
        unpackBitFrame(file, geometry, state.pixels8);
        return SliceRead::whole;
    }
    if (d.jpegLossy || d.jpeg2000 || d.jpeg2000Lossless)
        return decodeWithCodec(frameIn(file, fragment), state.pixels8, geometry.frameBytes,
                               state.codecImage, 0, geometry.pixels, reduction)
                   ? SliceRead::whole
                   : SliceRead::nothing;
    if (d.jpegLossless)
        return readResult(
            decodeLosslessJpeg(file, fragment.offset, fragment.size, {}, state.pixels8));
    if (d.rleCompressed)
        return readResult(
            decodeRle8(file, state.pixels8, 1, fragment.size, fragment.offset, geometry.pixels));
    if (compressedData(d)) return SliceRead::nothing;
    readAt(file, geometry.offset, state.pixels8);
    if (d.signedBytes) orderSignedBytes(state, geometry.slice);
    return SliceRead::whole;
}

// Packed 12-bit: every three bytes hold two samples. Little-endian packing puts the low byte
// first; big-endian packing puts the high bits first.
void unpack12(std::span<const std::uint8_t> packed, std::span<std::int16_t> samples,
              bool littleEndian) {
    for (std::size_t pair = 0; 2 * pair < samples.size(); ++pair) {
        const auto byte = [&](std::size_t i) -> int {
            return 3 * pair + i < packed.size() ? packed[3 * pair + i] : 0;
        };
        const int b0 = byte(0), b1 = byte(1), b2 = byte(2);
        const int first = littleEndian ? b0 + (b1 & 0x0F) * 256 : b0 * 16 + (b1 >> 4);
        const int second = littleEndian ? (b1 >> 4) + b2 * 16 : (b1 & 0x0F) * 256 + b2;
        samples[2 * pair] = static_cast<std::int16_t>(first);
        if (2 * pair + 1 < samples.size())
            samples[2 * pair + 1] = static_cast<std::int16_t>(second);
    }
}

// Each sample becomes its entry of the Modality LUT, the value the image stands for; entries
// above 32767 are shifted down by 32768 to fit, the shift folded into the rescale.
// unsignedSamples: 16-bit samples count 0..65535 (Pixel Representation 0).
void lookUpModalityLut(ViewerState& state, std::int32_t slice, bool unsignedSamples) {
    const ModalityLut& lut = *state.DICOMdata.modalityLut;
    const auto last = static_cast<std::int32_t>(lut.entries.size()) - 1;
    const std::uint16_t shift = lut.highestEntry > 32767 ? 0x8000 : 0;
    for (std::int16_t& sample : state.pixels16) {
        const std::int32_t value = unsignedSamples ? static_cast<std::uint16_t>(sample) : sample;
        const std::int32_t index = std::clamp(value - lut.firstMapped, 0, last);
        sample = static_cast<std::int16_t>(lut.entries[static_cast<std::size_t>(index)] ^ shift);
    }
    setLoadedRescale(state, slice, 1.0, shift != 0 ? 32768.0 : 0.0);
}

// 16-bit samples in machine order, signed: swapped from the other byte order, and unsigned data
// above 32767 shifted down by 32768 so that they fit, the shift folded into the rescale; or
// looked up in the Modality LUT.
void normaliseGrey16(ViewerState& state, std::int32_t slice, bool swapBytes) {
    const DICOMdata& d = state.DICOMdata;
    std::vector<std::int16_t>& samples = state.pixels16;
    if (swapBytes)
        for (std::int16_t& sample : samples) {
            const auto value = static_cast<std::uint16_t>(sample);
            sample =
                static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 8) | (value << 8)));
        }
    if (d.modalityLut) return lookUpModalityLut(state, slice, !d.signedSamples);
    const bool unsignedSamples = d.maxIntensity > 32767;
    if (unsignedSamples)
        for (std::int16_t& sample : samples)
            sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(sample) ^ 0x8000);
    setLoadedRescale(state, slice, 1.0, unsignedSamples ? 32768.0 : 0.0);
}

// 32- and 64-bit integers and 32- or 64-bit floats, stored or RLE-coded: each slice is mapped onto
// the 16-bit samples, and its mapping folded into the file's rescale.
SliceRead readDeepSlice(ViewerState& state, std::span<const std::uint8_t> file,
                        const SliceGeometry& geometry, ByteRange fragment) {
    DICOMdata& d = state.DICOMdata;
    DeepSampleFormat format{d.allocBits / 8, d.floatData, d.signedSamples, sampleOrder(d)};
    std::vector<std::uint8_t> decoded;
    bool whole = true;
    const auto frame = deepFrame(d, file, geometry, fragment, format, decoded, whole);
    if (!frame) return SliceRead::nothing;
    resizeTo(state.pixels16, geometry.pixels);
    const LevelMapping mapping = mapTo16Bit(*frame, format, state.pixels16);
    setLoadedRescale(state, geometry.slice, mapping.step, mapping.lowest + 32768.0 * mapping.step);
    return readResult(whole);
}

// Reads or decodes a grey slice of 12, 16 or more bits into pixels16.
SliceRead readGrey16Slice(ViewerState& state, std::span<const std::uint8_t> file,
                          const SliceGeometry& geometry, ByteRange fragment,
                          std::int32_t reduction) {
    const DICOMdata& d = state.DICOMdata;
    if (d.allocBits > 16) return readDeepSlice(state, file, geometry, fragment);
    if (d.allocBits == 8) { // bytes with real values (MINC, NIfTI) or a Modality LUT
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(geometry.frameBytes));
        SliceRead read = SliceRead::whole;
        if (compressedData(d)) { // decoded as the 8-bit picture would be
            read = readGrey8Slice(state, file, geometry, fragment, 0);
            if (read == SliceRead::nothing) return read;
            bytes.swap(state.pixels8);
            state.pixels8.clear();
        } else {
            readAt(file, geometry.offset, bytes);
        }
        resizeTo(state.pixels16, geometry.pixels);
        std::transform(bytes.begin(), bytes.end(), state.pixels16.begin(), [&](std::uint8_t byte) {
            return static_cast<std::int16_t>(d.signedSamples ? static_cast<std::int8_t>(byte)
                                                             : byte);
        });
        if (d.modalityLut)
            lookUpModalityLut(state, geometry.slice, false);
        else
            setLoadedRescale(state, geometry.slice, 1.0, 0.0);
        return read;
    }
    if (d.allocBits == 12) {
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(geometry.frameBytes));
        readAt(file, geometry.offset, packed);
        resizeTo(state.pixels16, geometry.pixels);
        unpack12(packed, state.pixels16, d.littleEndian == 1);
        normaliseGrey16(state, geometry.slice, false); // unpacked in machine order already
        return SliceRead::whole;
    }
    resizeTo(state.pixels16, geometry.frameBytes / 2);
    std::vector<std::int16_t>& samples = state.pixels16;
    bool whole = true;
    bool swapBytes = false; // decoders give machine order
    if (d.rleCompressed) {
        whole = decodeRle16(file, samples, geometry.pixels, fragment.size, fragment.offset);
    } else if (d.jpegLossless) {
        whole = decodeLosslessJpeg(file, fragment.offset, fragment.size, samples, {});
    } else if (d.jpegLossy || d.jpeg2000 || d.jpeg2000Lossless) {
        const auto stream = frameIn(file, fragment);
        if (!decodeWithCodec(stream, asBytes(samples), geometry.frameBytes, state.codecImage, 0,
                             geometry.pixels, reduction)) {
            if (d.jpegLossy && jpegPrecisionUnsupported(stream, 0))
                showMessage("Unable to decode lossy JPEG images with more than 8 bits per sample.");
            return SliceRead::nothing;
        }
    } else if (d.genesisCompressed) {
        decodeGenesis(file, samples, geometry.offset, d.genesisPackOffset, d.yDim, d.xDim);
        whole = false; // single images: never prepared ahead
    } else if (d.genesisPackOffset != 0) {
        unpackGenesis(file, samples, geometry.offset, d.genesisPackOffset, d.yDim, d.xDim);
        whole = false;
    } else if (compressedData(d)) {
        return SliceRead::nothing;
    } else {
        readAt(file, geometry.offset, asBytes(samples));
        swapBytes = d.littleEndian != 1;
    }
    normaliseGrey16(state, geometry.slice, swapBytes);
    return readResult(whole);
}

// Which buffer a slice of this image goes to; nothing for images that are not shown.
enum class SliceKind { colour, grey8, grey16 };

std::optional<SliceKind> sliceKind(const DICOMdata& d) {
    if (showsAsColour(d)) return SliceKind::colour;
    if (d.samplesPerPixel != 1) return std::nullopt; // other colour is not shown
    if ((d.allocBits == 8 && !windowedInRealValues(d)) || d.allocBits == 1) return SliceKind::grey8;
    // Bytes here have real values: compressed ones only from DICOM, with a Modality LUT.
    if ((d.allocBits == 12 && !compressedData(d)) || d.allocBits == 8 || d.allocBits == 16 ||
        d.allocBits == 32 || d.allocBits == 64)
        return SliceKind::grey16;
    return std::nullopt;
}

// A stored slice turned as the image's flips say: stored with columns × rows of the shown
// picture, or rows × columns when transposed.
template <class Pixel>
void flipPlane(std::vector<Pixel>& pixels, const DICOMdata& d, std::size_t samplesPerPixel) {
    const auto width = static_cast<std::size_t>(d.xDim), height = static_cast<std::size_t>(d.yDim);
    if (pixels.size() != width * height * samplesPerPixel) return;
    const std::size_t storedWidth = d.flips.transposed ? height : width;
    const std::size_t storedHeight = d.flips.transposed ? width : height;
    std::vector<Pixel> shown(pixels.size());
    for (std::size_t row = 0; row < height; ++row)
        for (std::size_t column = 0; column < width; ++column) {
            std::size_t storedColumn = d.flips.transposed ? row : column;
            std::size_t storedRow = d.flips.transposed ? column : row;
            if (d.flips.columns) storedColumn = storedWidth - 1 - storedColumn;
            if (d.flips.rows) storedRow = storedHeight - 1 - storedRow;
            std::copy_n(pixels.begin() +
                            static_cast<std::ptrdiff_t>((storedRow * storedWidth + storedColumn) *
                                                        samplesPerPixel),
                        samplesPerPixel,
                        shown.begin() +
                            static_cast<std::ptrdiff_t>((row * width + column) * samplesPerPixel));
        }
    pixels.swap(shown);
}

void flipSlice(ViewerState& state) {
    const DICOMdata::SliceFlips& f = state.DICOMdata.flips;
    if (!f.columns && !f.rows && !f.transposed) return;
    flipPlane(state.pixels8, state.DICOMdata, 1);
    flipPlane(state.pixels16, state.DICOMdata, 1);
    flipPlane(state.pixelsRGB, state.DICOMdata, 3);
}

// reduction: the finest resolution levels a grey JPEG 2000 slice may be decoded without.
SliceRead readSlice(ViewerState& state, std::span<const std::uint8_t> file,
                    const SliceGeometry& geometry, ByteRange fragment, SliceKind kind,
                    std::int32_t reduction = 0) {
    SliceRead read = SliceRead::nothing;
    switch (kind) {
    case SliceKind::colour:
        read = readColourSlice(state, file, geometry, fragment);
        break;
    case SliceKind::grey8:
        read = readGrey8Slice(state, file, geometry, fragment, reduction);
        break;
    case SliceKind::grey16:
        read = readGrey16Slice(state, file, geometry, fragment, reduction);
        break;
    }
    if (read != SliceRead::nothing) flipSlice(state);
    return read;
}

void showColourSlice(ViewerState& state, Screen& screen, double width) {
    const DICOMdata& d = state.DICOMdata;
    if (width < 0) setColourStartWindow(state);
    renderFrame(state, screen, d.yDim, d.xDim, FrameKind::colour24, state.pixelsRGB, false);
    fitImageControl(state, screen);
}

void showGrey8Slice(ViewerState& state, Screen& screen, double width) {
    const auto [low, high] = std::minmax_element(state.pixels8.begin(), state.pixels8.end());
    setStatistics(state, *low, *high);
    state.sliceLowestValue = *low;
    state.sliceHighestValue = *high;
    state.windowLow = *low;
    state.windowHigh = *high;
    copyPaletteToColourTable(state);
    if (width < 0 && state.colourTableLast > 0) {
        setColourStartWindow(state);
    } else if (width < 0) {
        state.DCMwinWidth = state.sliceRange;
        state.DCMwinCenter = state.sliceMidpoint;
    }
    renderFrame(state, screen, state.displayHeight, state.displayWidth, FrameKind::levels8,
                state.pixels8, true);
    fitImageControl(state, screen);
}

void showGrey16Slice(ViewerState& state, Screen& screen, double width) {
    const DICOMdata& d = state.DICOMdata;
    const std::vector<std::int16_t>& samples = state.pixels16;
    if (samples.empty()) return;
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    setStatistics(state, toCalibrated(state, *low), toCalibrated(state, *high));
    const auto calibrated = [&](std::int16_t stored) {
        return stored * double{d.slope} + d.intercept;
    };
    state.sliceLowestValue = calibrated(*low);
    state.sliceHighestValue = calibrated(*high);
    if (width < 0) {
        state.windowLow = state.DCMsliceMinBright;
        state.windowHigh = state.DCMsliceMaxBright;
        state.DCMwinCenter = state.sliceMidpoint;
        state.DCMwinWidth = state.sliceRange;
        state.brightnessCenter = state.sliceMidpoint;
        // Deeper samples and real values often span less than one calibrated unit (a dose grid
        // in Gy, a float map, MINC's 0..1): their first window is their exact range, not its
        // rounded statistics.
        if (d.allocBits > 16 || !d.sliceRescales.empty()) {
            state.DCMwinCenter = (state.sliceLowestValue + state.sliceHighestValue) / 2;
            state.DCMwinWidth = state.sliceHighestValue - state.sliceLowestValue;
        }
    }
    windowGrey16(state, screen, state.DCMwinCenter, state.DCMwinWidth);
}

void showSlice(ViewerState& state, Screen& screen, SliceKind kind, double width) {
    switch (kind) {
    case SliceKind::colour:
        showColourSlice(state, screen, width);
        break;
    case SliceKind::grey8:
        showGrey8Slice(state, screen, width);
        break;
    case SliceKind::grey16:
        showGrey16Slice(state, screen, width);
        break;
    }
}

// The most that showing a slice allocates, in bytes: the frame buffer, a stored copy where the
// frame is rearranged as it is read, a decoded code stream with the codec's 32-bit planes,
// decoder work planes, the display levels and the picture.
std::int64_t sliceMemory(const DICOMdata& d, const SliceGeometry& geometry) {
    const std::int64_t pixels = geometry.pixels;
    const std::int64_t frame = showsAsColour(d) ? 3 * pixels : 2 * pixels;
    const bool codec = d.jpegLossy || d.jpeg2000 || d.jpeg2000Lossless;
    const std::int64_t decoded = codec ? 6 * pixels * std::max(d.samplesPerPixel, 1) : 0;
    const std::int64_t work = 2 * pixels;
    const std::int64_t levelsAndPicture = 5 * pixels;
    return frame + geometry.fileFrameBytes + decoded + work + levelsAndPicture;
}

// RLE and lossless JPEG cannot expand past a fixed ratio: a PackBits run of two bytes makes at
// most 128, and a Huffman-coded sample takes at least one bit. A frame claiming more than its
// bytes can make is damaged; it is refused before anything is allocated.
bool fragmentCanHold(const DICOMdata& d, const SliceGeometry& geometry, ByteRange fragment,
                     std::int64_t fileSize) {
    const std::int64_t present =
        fragment.offset < 0 || fragment.offset >= fileSize
            ? 0
            : std::min(std::max<std::int64_t>(fragment.size, 0), fileSize - fragment.offset);
    const std::int64_t samples = geometry.pixels * std::max(d.samplesPerPixel, 1);
    if (d.rleCompressed) return present * 64 >= samples * ((d.allocBits + 7) / 8);
    if (d.jpegLossless) return present * 8 >= samples;
    return true;
}

// The slice's place when showing it fits the memory budget; reported by message when it does
// not. Nothing either for a frame of no bytes.
std::optional<SliceGeometry> budgetedSliceGeometry(const ViewerState& state, std::int32_t slice) {
    const DICOMdata& d = state.DICOMdata;
    const auto geometry = sliceGeometry(state, slice);
    const std::int64_t joined =
        splitFragments(state, slice).empty() ? 0 : sliceFragment(state, slice).size;
    if (!geometry || sliceMemory(d, *geometry) + joined > memoryBudget()) {
        showMessage("This image is too large to display: " + std::to_string(d.xDim) + " x " +
                    std::to_string(d.yDim) + " pixels of " + std::to_string(d.allocBits) +
                    " bits.");
        return std::nullopt;
    }
    if (geometry->frameBytes < 1) return std::nullopt;
    return geometry;
}

// Whether file holds what the slice needs: stored frames must lie in the file; compressed ones
// may end early, up to what their bytes can make. Reported by message where the format has one.
bool sliceDataPresent(const ViewerState& state, std::span<const std::uint8_t> file,
                      const SliceGeometry& geometry, ByteRange fragment, std::int32_t slice) {
    const DICOMdata& d = state.DICOMdata;
    const auto fileSize = static_cast<std::int64_t>(file.size());
    if (!compressedData(d) &&
        (geometry.offset < 0 || geometry.offset + geometry.fileFrameBytes > fileSize)) {
        showTooLittleData(state, geometry, slice, fileSize);
        return false;
    }
    if (!fragmentCanHold(d, geometry, fragment, fileSize)) return false;
    // Likewise a Genesis code takes at least a byte, and packed rows need their row table.
    if (genesisData(d) && d.allocBits == 16 && d.samplesPerPixel == 1 &&
        !genesisDataFits(file, geometry.offset, d.genesisPackOffset, d.yDim, d.xDim)) {
        showMessage(genesisCompressionError);
        return false;
    }
    return true;
}

// A slice prepared ahead takes the place of the read: its buffers, and the rescale its mapping
// folded (deeper samples).
SliceRead takePreparedSlice(ViewerState& state, PreparedSlice& ready) {
    state.pixels8.swap(ready.pixels8);
    state.pixels16.swap(ready.pixels16);
    state.pixelsRGB.swap(ready.pixelsRGB);
    state.DICOMdata.slope = ready.slope;
    state.DICOMdata.intercept = ready.intercept;
    checkIntScaling(state);
    state.codecImage.codec = ready.codec;
    return SliceRead::whole;
}

// Forward unless the slices go back; cine's step from the last slice of a volume to its first
// goes on forward.
int travelDirection(const DICOMdata& d, std::int32_t previousSlice, std::int32_t slice) {
    const std::int32_t slices = std::max(d.zDim, 1);
    const bool wrapped = (slice - 1) % slices == 0 && previousSlice == slice + slices - 1;
    return slice < previousSlice && !wrapped ? -1 : 1;
}

// How a slice of this image is read or decoded, for inspection: one word, no spaces.
std::string describeFrameCodec(const DICOMdata& d, const CodecImage& codecImage) {
    std::string how;
    if (d.jpegLossy || d.jpeg2000 || d.jpeg2000Lossless)
        how = *codecImage.codec != '\0' ? codecImage.codec : "not-decoded";
    else if (d.jpegLossless)
        how = "JPEG-lossless";
    else if (d.rleCompressed)
        how = "RLE";
    else if (d.genesisCompressed)
        how = "Genesis-compressed";
    else if (d.genesisPackOffset != 0)
        how = "Genesis-packed-rows";
    else if (d.allocBits == 1)
        how = "native-1-bit";
    else if (d.allocBits == 12)
        how = "native-packed-12-bit";
    else
        how = "native";
    if (d.allocBits == 32 || d.allocBits == 64)
        how += (d.floatData ? "+float" : "+int" + std::to_string(d.allocBits)) +
               (showsAsColour(d) ? "-mapped-to-8-bit" : "-mapped-to-16-bit");
    return d.inflatedFile ? d.inMemoryAs + "+" + how : how;
}

// The resolution levels the slice about to be read may lack: where the host asks for a reduced
// first picture of a JPEG 2000 slice not prepared ahead, as many as the zoom it is shown at
// allows.
std::int32_t reductionToRead(ViewerState& state, const Screen& screen,
                             const SliceGeometry& geometry) {
    const DICOMdata& d = state.DICOMdata;
    if (!state.reducedFirstPicture || !(d.jpeg2000 || d.jpeg2000Lossless)) return 0;
    if (state.DCMbestFitZoom) bestFitZoom(state, screen);
    return reductionForZoom(geometry.pixels, state.DCMzoomPct);
}

} // namespace

std::int32_t reductionForZoom(std::int64_t pixels, std::int32_t zoomPercent) {
    constexpr std::int64_t smallestReduced = 1024 * 1024;
    constexpr std::int32_t mostLevels = 5; // OpenJPEG's default coding has six resolutions
    std::int32_t levels = 0;
    if (pixels < smallestReduced || zoomPercent <= 0) return 0;
    while (levels < mostLevels && std::int64_t{zoomPercent} << (levels + 1) <= 100) ++levels;
    return levels;
}

std::vector<std::uint8_t> loadedFrameBytes(const ViewerState& state) {
    if (!state.pixelsRGB.empty()) return state.pixelsRGB;
    if (state.pixels16.empty()) return state.pixels8;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * state.pixels16.size());
    for (const std::int16_t sample : state.pixels16) {
        const auto value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return bytes;
}

std::int32_t sliceFragmentCount(const ViewerState& state, std::int32_t slice) {
    if (!compressedData(state.DICOMdata) || slice < 1 || slice > state.sliceTableCount()) return 0;
    const std::size_t pieces = splitFragments(state, slice).size();
    return pieces == 0 ? 1 : static_cast<std::int32_t>(pieces);
}

void convertYbrToRgb(std::span<std::uint8_t> pixels) {
    const auto toByte = [](std::int32_t value) {
        return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    };
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const double y = pixels[i];
        const double cb = pixels[i + 1] - 128;
        const double cr = pixels[i + 2] - 128;
        pixels[i] = toByte(roundToInt32(y + 1.4022 * cr));
        pixels[i + 1] =
            toByte(static_cast<std::int32_t>(y) + roundToInt32(-0.3456 * cb - 0.7145 * cr));
        pixels[i + 2] = toByte(roundToInt32(y + 1.771 * cb));
    }
}

void LoadPixels(ViewerState& state, Screen& screen, bool resetContrast, std::int32_t slice,
                double width, double center, PreparedSlices* prepared) {
    DICOMdata& d = state.DICOMdata;
    const std::int32_t previousSlice = state.loadedSlice;
    const bool automaticWindow = width < 0;
    if (width < 0 && state.DCMuseRecommendedContrast && d.realWindowWidth > 0) {
        width = d.realWindowWidth;
        center = d.realWindowCenter;
    } else if (width < 0 && state.DCMuseRecommendedContrast && d.windowWidth != 0) {
        width = d.windowWidth;
        center = d.windowCenter;
    }
    if (resetContrast) {
        state.contrastAngle = 128;
        state.brightnessCenter = 128;
        applyContrast8(state, screen, false);
        if (d.allocBits > 8) {
            state.contrastAngle = 512;
            state.brightnessCenter = 512;
        }
    }
    if (!resetContrast && slice == state.loadedSlice && center == state.DCMwinCenter &&
        width == state.DCMwinWidth)
        return;
    state.loadedReduction = 0;
    state.DCMsliceMinBright = 0;
    state.DCMsliceMaxBright = d.samplesPerPixel > 1 || d.redLutSize > 0 ? 255 : 0;
    state.sliceMidpoint = 0;
    state.sliceRange = 0;
    state.windowLow = state.DCMsliceMinBright;
    state.windowHigh = state.DCMsliceMaxBright;
    state.sliceLowestValue = state.DCMsliceMinBright;
    state.sliceHighestValue = state.DCMsliceMaxBright;
    state.DCMwinCenter = center;
    state.DCMwinWidth = width;
    if (!state.imageOK || state.openingFile) return;

    slice = std::max(slice, 1);
    state.displayWidth = d.xDim;
    state.displayHeight = d.yDim;
    state.loadedSlice = slice;
    const auto geometry = budgetedSliceGeometry(state, slice);
    if (!geometry) return;
    // A deflated file's positions refer to its inflated bytes.
    std::optional<MappedFile> mapped;
    if (!d.inflatedFile) mapped.emplace(state.fileName);
    const std::span<const std::uint8_t> file =
        d.inflatedFile ? std::span<const std::uint8_t>(*d.inflatedFile) : mapped->bytes();
    const FrameBytes frame = sliceFrameBytes(state, file, slice);
    if (!sliceDataPresent(state, frame.file(), *geometry, frame.frame(), slice)) return;

    const auto kind = sliceKind(d);
    if (!kind) return;
    state.codecImage.codec = "";
    state.codecImage.reduction = 0;
    std::optional<PreparedSlice> ready = prepared ? prepared->take(state, slice) : std::nullopt;
    if (ready) ++state.preparedSlicesShown;
    const SliceRead read = ready ? takePreparedSlice(state, *ready)
                                 : readSlice(state, frame.file(), *geometry, frame.frame(), *kind,
                                             reductionToRead(state, screen, *geometry));
    state.loadedReduction = state.codecImage.reduction;
    state.frameCodec = describeFrameCodec(d, state.codecImage);
    if (state.loadedReduction > 0)
        state.frameCodec += "+reduced-" + std::to_string(state.loadedReduction);
    if (read == SliceRead::nothing) return;
    showSlice(state, screen, *kind, width);
    state.reducedAutomaticWindow = state.loadedReduction > 0 && automaticWindow;
    state.reducedWindowCentre = state.DCMwinCenter;
    state.reducedWindowWidth = state.DCMwinWidth;
    if (prepared) prepared->shown(state, slice, travelDirection(d, previousSlice, slice));
}

std::optional<PreparedSlice> prepareSlice(ViewerState& state, std::span<const std::uint8_t> file,
                                          std::int32_t slice) {
    const DICOMdata& d = state.DICOMdata;
    const auto kind = sliceKind(d);
    if (!kind) return std::nullopt;
    // The same checks as for the slice shown; what they would report is reported then.
    const ThreadMessageSilence silence;
    const auto geometry = budgetedSliceGeometry(state, slice);
    if (!geometry) return std::nullopt;
    const FrameBytes frame = sliceFrameBytes(state, file, slice);
    if (!sliceDataPresent(state, frame.file(), *geometry, frame.frame(), slice) ||
        readSlice(state, frame.file(), *geometry, frame.frame(), *kind) != SliceRead::whole ||
        silence.silenced() != 0)
        return std::nullopt;
    PreparedSlice ready;
    ready.slice = slice;
    ready.pixels8.swap(state.pixels8);
    ready.pixels16.swap(state.pixels16);
    ready.pixelsRGB.swap(state.pixelsRGB);
    ready.slope = d.slope;
    ready.intercept = d.intercept;
    ready.codec = state.codecImage.codec;
    return ready;
}

namespace {

// The first shown slice placed `slices` slices further along the slice normal.
void moveFirstSlice(DICOMdata& d, std::int32_t slices) {
    if (!d.imagePositionPatient || !d.imageOrientationPatient) return;
    const auto& o = *d.imageOrientationPatient;
    const std::array<double, 3> normal{o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                                       o[0] * o[4] - o[1] * o[3]};
    for (std::size_t axis = 0; axis < 3; ++axis)
        (*d.imagePositionPatient)[axis] += normal[axis] * d.zMM * slices;
}

// The largest count in 1 .. most that the file holds, by halving: held(1) is true, held(most)
// false, and a file that holds a count holds every smaller one.
template <typename Held> std::int32_t largestHeld(std::int32_t most, const Held& held) {
    std::int32_t found = 1;
    std::int32_t missing = most;
    while (missing - found > 1) {
        const std::int32_t middle = found + (missing - found) / 2;
        (held(middle) ? found : missing) = middle;
    }
    return found;
}

} // namespace

bool sliceCountBacked(ViewerState& state) {
    DICOMdata& d = state.DICOMdata;
    const std::int64_t fileSize = d.inflatedFile ? static_cast<std::int64_t>(d.inflatedFile->size())
                                                 : ::fileSize(state.fileName);
    if (fileSize < 0) return true; // the loader reports what keeps it from reading the file
    const bool stored = !compressedData(d);
    // Whether the loader would find the slice in the file; only images that fit the memory
    // budget are checked, as the loader reports the others first.
    const auto present = [&](std::int32_t slice, bool report) {
        const auto geometry = sliceGeometry(state, slice);
        if (!geometry || sliceMemory(d, *geometry) > memoryBudget()) return true;
        // A compressed frame takes at least a byte of the file.
        const bool missing =
            stored ? geometry->offset < 0 || geometry->offset + geometry->fileFrameBytes > fileSize
                   : slice > fileSize;
        if (missing && report) showTooLittleData(state, *geometry, slice, fileSize);
        return !missing;
    };
    const std::int32_t slices = std::max(d.zDim, 1);
    // Slices 1 .. last, in the order the loader reads them: the stored slices of the table one
    // by one, and the one furthest into the file, as the slices after the table lie ever further
    // in: the last, or the first shown of its volume where a volume is shown last-stored-first.
    const auto allPresent = [&](std::int32_t last, bool report) {
        if (stored)
            for (std::int32_t slice = 1; slice <= std::min(last, state.sliceTableCount()); ++slice)
                if (!present(slice, report)) return false;
        const std::int32_t furthest = d.flips.slices ? (last - 1) / slices * slices + 1 : last;
        return last <= state.sliceTableCount() || present(furthest, report);
    };
    const std::int32_t volumes = storedSliceCount(d) / slices;
    if (volumes <= 1 && slices > 1 && !allPresent(slices, false)) {
        // Slices shown last-stored-first are held from the last shown down.
        const auto holds = [&](std::int32_t count, bool report) {
            return d.flips.slices ? present(slices - count + 1, report) : allPresent(count, report);
        };
        if (!holds(1, true)) return false;
        const std::int32_t held =
            largestHeld(slices, [&](std::int32_t count) { return holds(count, false); });
        showMessage("This file holds only " + std::to_string(held) + " of the " +
                    std::to_string(slices) + " slices its header describes.");
        if (d.flips.slices) moveFirstSlice(d, slices - held);
        d.zDim = held;
        return true;
    }
    if (!allPresent(slices, true)) return false;
    if (volumes <= 1 || allPresent(volumes * slices, false)) return true;
    // A file cut short (a scan stopped, a copy broken off) keeps the volumes it holds whole.
    const std::int32_t held =
        largestHeld(volumes, [&](std::int32_t count) { return allPresent(count * slices, false); });
    showMessage("This file holds only " + std::to_string(held) + " of the " +
                std::to_string(volumes) + " volumes its header describes.");
    d.volumeCount = held;
    return true;
}
