/*
 * Encodes 16-bit unsigned gray samples losslessly into a raw J2K code stream through OpenJPEG and
 * wraps such a stream into a one-frame encapsulated DICOM file. OpenJPEG writes through an
 * in-memory stream whose three callbacks share one Output: a byte vector with a cursor that seeks
 * may move back.
 */
#include "Jpeg2000Encoder.h"

#include "DicomBuilder.h"

#include <algorithm>
#include <cstring>
#include <openjpeg.h>
#include <stdexcept>

namespace {

// position is the write cursor; after a seek backwards, bytes can extend past it.
struct Output {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

// Grows the vector only when the write runs past its end, so bytes rewritten after a seek
// overwrite in place.
OPJ_SIZE_T writeBytes(void* buffer, OPJ_SIZE_T count, void* user) {
    auto& out = *static_cast<Output*>(user);
    if (out.bytes.size() < out.position + count) out.bytes.resize(out.position + count);
    std::memcpy(out.bytes.data() + out.position, buffer, count);
    out.position += count;
    return count;
}

// Skipping forward past the end zero-fills the gap.
OPJ_OFF_T skipBytes(OPJ_OFF_T count, void* user) {
    auto& out = *static_cast<Output*>(user);
    out.position += static_cast<std::size_t>(count);
    if (out.bytes.size() < out.position) out.bytes.resize(out.position);
    return count;
}

// A seek moves only the cursor; the next write or skip grows the vector if needed.
OPJ_BOOL seekBytes(OPJ_OFF_T offset, void* user) {
    static_cast<Output*>(user)->position = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

} // namespace

std::vector<std::uint8_t> encodeJpeg2000(const std::vector<std::uint16_t>& samples,
                                         std::uint32_t width, std::uint32_t height) {
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = width;
    component.h = height;
    component.prec = 16;
    component.sgnd = 0;
    opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    image->x1 = width;
    image->y1 = height;
    // samples must hold width × height values; each is widened into the component's 32-bit buffer.
    std::transform(samples.begin(), samples.end(), image->comps[0].data,
                   [](std::uint16_t sample) { return static_cast<OPJ_INT32>(sample); });
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0; // lossless
    parameters.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    Output output;
    // OPJ_FALSE makes this an output stream.
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    opj_stream_set_user_data(stream, &output, nullptr);
    opj_stream_set_write_function(stream, writeBytes);
    opj_stream_set_skip_function(stream, skipBytes);
    opj_stream_set_seek_function(stream, seekBytes);
    // && runs the four steps in order and stops at the first one that fails.
    const bool ok = opj_setup_encoder(codec, &parameters, image) &&
                    opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    // Frees the stream, codec and image before any throw.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok) throw std::runtime_error("OpenJPEG did not encode the frame");
    return output.bytes;
}

std::vector<std::uint8_t> jpeg2000Dicom(const std::vector<std::uint8_t>& codeStream,
                                        std::uint16_t width, std::uint16_t height) {
    // Fragments must be of even length, so an odd stream gets one zero byte appended.
    std::vector<std::uint8_t> fragment = codeStream;
    if (fragment.size() % 2 != 0) fragment.push_back(0);
    DicomBuilder builder;
    // Bits stored 16 with high bit 15 and pixel representation 0 describe unsigned 16-bit samples;
    // rows take height and columns take width. The pixel data has undefined length, an empty
    // offset table item, one fragment and a sequence delimiter.
    builder.preamble()
        .transferSyntax("1.2.840.10008.1.2.4.90")
        .text(0x0008, 0x0060, "CS", "DX")
        .uint16(0x0028, 0x0002, 1)
        .text(0x0028, 0x0004, "CS", "MONOCHROME2")
        .uint16(0x0028, 0x0010, height)
        .uint16(0x0028, 0x0011, width)
        .uint16(0x0028, 0x0100, 16)
        .uint16(0x0028, 0x0101, 16)
        .uint16(0x0028, 0x0102, 15)
        .uint16(0x0028, 0x0103, 0)
        .header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF)
        .itemHeader(0)
        .item(fragment)
        .sequenceEnd();
    return builder.bytes();
}
