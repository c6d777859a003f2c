#include "CodecLibraries.h"

#include "CodecDecode.h"
#include "HtJ2k.h"
#include "Jpeg12.h"
#include "Jpeg2000Header.h"
#include "JpegLs.h"
#include "JpegMarkers.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <openjpeg.h>
#include <optional>

namespace {

// One libjpeg decompressor for the whole run of a thread, reset after every image. libjpeg reports
// fatal errors through error_exit, which must not return: it jumps back and the image is refused.
class JpegSession {
  public:
    JpegSession() {
        info_.err = jpeg_std_error(&errors_.base);
        errors_.base.error_exit = [](j_common_ptr info) {
            std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->failed, 1);
        };
        errors_.base.emit_message = [](j_common_ptr, int) {};
        jpeg_create_decompress(&info_);
    }
    ~JpegSession() { jpeg_destroy_decompress(&info_); }
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;

    bool decode(std::span<const std::uint8_t> stream, JpegColour colour, CodecImage& image,
                std::int64_t expectedPixels) {
        const bool decoded = decodeGuarded(stream, colour, image, expectedPixels);
        jpeg_abort_decompress(&info_);
        return decoded;
    }

  private:
    struct ErrorManager {
        jpeg_error_mgr base;
        std::jmp_buf failed;
    };

    // The one place that calls setjmp; nothing with a destructor lives in this frame.
    bool decodeGuarded(std::span<const std::uint8_t> stream, JpegColour colour, CodecImage& image,
                       std::int64_t expectedPixels) {
        if (setjmp(errors_.failed) != 0) return false;
        return decodeInto(stream, colour, image, expectedPixels);
    }

    bool decodeInto(std::span<const std::uint8_t> stream, JpegColour colour, CodecImage& image,
                    std::int64_t expectedPixels) {
        jpeg_mem_src(&info_, stream.data(), static_cast<unsigned long>(stream.size()));
        if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK) return false;
        if (!codecImageFits(info_.image_width, info_.image_height,
                            static_cast<std::uint64_t>(info_.num_components), 1, expectedPixels))
            return false;
        if (info_.num_components == 3) chooseColourSpaces(colour);
        jpeg_start_decompress(&info_);
        image.width = static_cast<std::int32_t>(info_.output_width);
        image.height = static_cast<std::int32_t>(info_.output_height);
        image.components = info_.output_components;
        image.bytesPerSample = 1;
        const std::size_t rowBytes = std::size_t{info_.output_width} * info_.output_components;
        image.data.resize(rowBytes * info_.output_height);
        while (info_.output_scanline < info_.output_height) {
            JSAMPROW rows[1] = {image.data.data() + rowBytes * info_.output_scanline};
            if (jpeg_read_scanlines(&info_, rows, 1) != 1) return false;
        }
        jpeg_finish_decompress(&info_);
        image.codec = "JPEG/libjpeg-turbo";
        return true;
    }

    // libjpeg guesses a stream's colour space and converts from it; for DICOM frames the
    // header and the stream decide instead, so that nothing is converted twice or wrongly.
    void chooseColourSpaces(JpegColour colour) {
        if (colour != JpegColour::picture)
            info_.jpeg_color_space =
                colour == JpegColour::dicomRgb && !streamSaysYCbCr() ? JCS_RGB : JCS_YCbCr;
        info_.out_color_space = colour == JpegColour::dicomYbrKept ? JCS_YCbCr : JCS_RGB;
    }

    // A JFIF marker or an Adobe marker with transform 1 names YCbCr; subsampled chroma implies
    // it, since RGB streams are never subsampled. Component ids prove nothing.
    bool streamSaysYCbCr() const {
        if (info_.saw_JFIF_marker || (info_.saw_Adobe_marker && info_.Adobe_transform == 1))
            return true;
        const jpeg_component_info* components = info_.comp_info;
        return std::any_of(components + 1, components + 3, [&](const jpeg_component_info& c) {
            return c.h_samp_factor != components[0].h_samp_factor ||
                   c.v_samp_factor != components[0].v_samp_factor;
        });
    }

    jpeg_decompress_struct info_{};
    ErrorManager errors_{};
};

// One per thread: slices are decoded ahead on worker threads.
JpegSession& jpegSession() {
    thread_local JpegSession session;
    return session;
}
// OpenJPEG reads the code stream from memory through these callbacks.
struct MemoryStream {
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
};

OPJ_SIZE_T readStream(void* buffer, OPJ_SIZE_T count, void* user) {
    auto& stream = *static_cast<MemoryStream*>(user);
    const std::size_t available =
        std::min<std::size_t>(count, stream.data.size() - stream.position);
    if (available == 0) return static_cast<OPJ_SIZE_T>(-1);
    std::memcpy(buffer, stream.data.data() + stream.position, available);
    stream.position += available;
    return available;
}

OPJ_OFF_T skipStream(OPJ_OFF_T count, void* user) {
    auto& stream = *static_cast<MemoryStream*>(user);
    const auto target = std::clamp<OPJ_OFF_T>(static_cast<OPJ_OFF_T>(stream.position) + count, 0,
                                              static_cast<OPJ_OFF_T>(stream.data.size()));
    const OPJ_OFF_T skipped = target - static_cast<OPJ_OFF_T>(stream.position);
    stream.position = static_cast<std::size_t>(target);
    return skipped;
}

OPJ_BOOL seekStream(OPJ_OFF_T offset, void* user) {
    auto& stream = *static_cast<MemoryStream*>(user);
    if (offset < 0 || static_cast<std::uint64_t>(offset) > stream.data.size()) return OPJ_FALSE;
    stream.position = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

void ignoreMessage(const char*, void*) {}

std::optional<OPJ_CODEC_FORMAT> jpeg2000Format(std::span<const std::uint8_t> stream) {
    static constexpr std::uint8_t codestream[] = {0xFF, 0x4F, 0xFF, 0x51};
    static constexpr std::uint8_t jp2Box[] = {0x6A, 0x50, 0x20, 0x20}; // "jP  "
    if (stream.size() >= 4 && std::equal(codestream, codestream + 4, stream.begin()))
        return OPJ_CODEC_J2K;
    if (stream.size() >= 8 && std::equal(jp2Box, jp2Box + 4, stream.begin() + 4))
        return OPJ_CODEC_JP2;
    return std::nullopt;
}

// Copies OpenJPEG's 32-bit component planes into interleaved little-endian samples.
bool takeImage(const opj_image_t& decoded, CodecImage& image) {
    if (decoded.numcomps == 0 || decoded.numcomps > 4) return false;
    const opj_image_comp_t& first = decoded.comps[0];
    for (OPJ_UINT32 c = 0; c < decoded.numcomps; ++c)
        if (!decoded.comps[c].data || decoded.comps[c].w != first.w ||
            decoded.comps[c].h != first.h)
            return false;
    const std::uint64_t pixels = std::uint64_t{first.w} * first.h;
    if (pixels == 0 || !codecImageFits(first.w, first.h, decoded.numcomps, 2, 0)) return false;
    image.width = static_cast<std::int32_t>(first.w);
    image.height = static_cast<std::int32_t>(first.h);
    image.components = static_cast<std::int32_t>(decoded.numcomps);
    image.bytesPerSample = first.prec > 8 ? 2 : 1;
    image.data.resize(pixels * decoded.numcomps * image.bytesPerSample);
    std::size_t out = 0;
    for (std::uint64_t i = 0; i < pixels; ++i)
        for (OPJ_UINT32 c = 0; c < decoded.numcomps; ++c) {
            const auto value = static_cast<std::uint32_t>(decoded.comps[c].data[i]);
            image.data[out++] = static_cast<std::uint8_t>(value & 0xFF);
            if (image.bytesPerSample == 2)
                image.data[out++] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        }
    image.codec = "JPEG-2000/OpenJPEG";
    return true;
}
// Asks OpenJPEG to leave out the finest resolution levels, as many as the stream's coding
// style allows up to wanted; the number left out.
std::int32_t setReduction(opj_codec_t* codec, std::int32_t wanted) {
    for (std::int32_t levels = wanted; levels > 0; --levels)
        if (opj_set_decoded_resolution_factor(codec, static_cast<OPJ_UINT32>(levels)))
            return levels;
    return 0;
}

bool decodeJpeg2000(std::span<const std::uint8_t> stream, CodecImage& image,
                    std::int64_t expectedPixels, std::int32_t reduction, int threads) {
    const auto format = jpeg2000Format(stream);
    if (!format || !sizSegmentAcceptable(stream, expectedPixels)) return false;
    // HT code-blocks go to OpenJPH: OpenJPEG 2.5.0, as Debian builds it, ends the process on
    // an assertion in its HT decoder when such a block is damaged.
    if (*format == OPJ_CODEC_J2K && isHighThroughputStream(stream))
        return decodeHtJ2k(stream, image, expectedPixels);
    MemoryStream memory{stream};
    opj_stream_t* input = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_stream_set_user_data(input, &memory, nullptr);
    opj_stream_set_user_data_length(input, stream.size());
    opj_stream_set_read_function(input, readStream);
    opj_stream_set_skip_function(input, skipStream);
    opj_stream_set_seek_function(input, seekStream);
    opj_codec_t* codec = opj_create_decompress(*format);
    opj_set_error_handler(codec, ignoreMessage, nullptr);
    opj_set_warning_handler(codec, ignoreMessage, nullptr);
    opj_set_info_handler(codec, ignoreMessage, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* decoded = nullptr;
    bool ok = opj_setup_decoder(codec, &parameters) && opj_codec_set_threads(codec, threads) &&
              opj_read_header(input, codec, &decoded);
    if (ok) image.reduction = setReduction(codec, reduction);
    ok = ok && opj_decode(codec, input, decoded) && opj_end_decompress(codec, input) &&
         takeImage(*decoded, image);
    opj_image_destroy(decoded);
    opj_destroy_codec(codec);
    opj_stream_destroy(input);
    return ok;
}

bool isJpeg(std::span<const std::uint8_t> stream) {
    return stream.size() >= 2 && stream[0] == 0xFF && stream[1] == 0xD8;
}

// 8-bit JPEG through libjpeg (baseline, extended, progressive), 12-bit lossy JPEG and JPEG-LS
// through their own decoders.
bool decodeJpeg(std::span<const std::uint8_t> stream, JpegColour colour, CodecImage& image,
                std::int64_t expectedPixels) {
    const auto frame = firstFrameHeader(stream);
    if (!frame) return false;
    if (frame->marker == jpegLsFrameMarker) return decodeJpegLs(stream, image, expectedPixels);
    if (frame->precision == 12) return decodeJpeg12(stream, image, expectedPixels);
    return jpegSession().decode(stream, colour, image, expectedPixels);
}

} // namespace

bool decodeCodeStreamInProcess(std::span<const std::uint8_t> stream,
                               const CodeStreamRequest& request, CodecImage& image) {
    image.reduction = 0;
    return isJpeg(stream) ? decodeJpeg(stream, request.colour, image, request.expectedPixels)
                          : decodeJpeg2000(stream, image, request.expectedPixels, request.reduction,
                                           std::max(request.threads, 1));
}
