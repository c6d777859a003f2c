/*
 * Decodes 12-bit lossy JPEG held in memory through the IJG library and turns any library error
 * into a false return. MemorySource hands the whole stream to the library at once. Jpeg12Decoder
 * owns the decompress object for its lifetime: decode sets the jump target that the error handler
 * returns to, then decodeInto checks the header and reads one scanline at a time. Each 12-bit
 * sample is stored as two little-endian bytes.
 */
#include "Jpeg12.h"

#include "CodecDecode.h"

#include <csetjmp>
#include <cstdio>
extern "C" { // the IJG headers declare C functions without saying so
#include <gdcmjpeg/12/jpeglib.h>
}

namespace {

// base must stay the first member: error_exit casts the library's pointer to base back to the
// whole struct to reach failed.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf failed;
};

// The IJG 6b library reads through a source manager; this one serves the stream from memory and
// ends a cut stream with an EOI marker, as libjpeg's own memory source does.
struct MemorySource {
    jpeg_source_mgr base;
    std::span<const std::uint8_t> stream;
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// Called only once the buffer is used up, because the whole stream is supplied up front; serving
// EOI makes the library finish the image instead of reading past the data. Every call serves the
// same static bytes.
boolean fillInputBuffer(j_decompress_ptr info) {
    static const JOCTET endOfImage[] = {0xFF, 0xD9};
    info->src->next_input_byte = endOfImage;
    info->src->bytes_in_buffer = 2;
    return TRUE;
}

// A skip that runs past the buffer counts as the end of the data and is answered with EOI; a count
// of zero or less is ignored.
void skipInputData(j_decompress_ptr info, long count) {
    jpeg_source_mgr& source = *info->src;
    if (count <= 0) return;
    if (static_cast<std::size_t>(count) > source.bytes_in_buffer) {
        fillInputBuffer(info);
        return;
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<std::size_t>(count);
}

class Jpeg12Decoder {
  public:
    Jpeg12Decoder() {
        info_.err = jpeg_std_error(&errors_.base);
        // The library expects error_exit never to return, so it jumps back to the setjmp in
        // decode, which then returns false.
        errors_.base.error_exit = [](j_common_ptr info) {
            std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->failed, 1);
        };
        // Warnings are dropped; only fatal errors end a decode.
        errors_.base.emit_message = [](j_common_ptr, int) {};
        jpeg_create_decompress(&info_);
    }
    ~Jpeg12Decoder() { jpeg_destroy_decompress(&info_); }
    Jpeg12Decoder(const Jpeg12Decoder&) = delete;
    Jpeg12Decoder& operator=(const Jpeg12Decoder&) = delete;

    // The one place that calls setjmp; nothing with a destructor lives in this frame.
    bool decode(std::span<const std::uint8_t> stream, CodecImage& image,
                std::int64_t expectedPixels) {
        // Nonzero only when error_exit jumped back; the destructor still releases the library's
        // memory.
        if (setjmp(errors_.failed) != 0) return false;
        return decodeInto(stream, image, expectedPixels);
    }

  private:
    bool decodeInto(std::span<const std::uint8_t> stream, CodecImage& image,
                    std::int64_t expectedPixels) {
        source_.base.init_source = initSource;
        source_.base.fill_input_buffer = fillInputBuffer;
        source_.base.skip_input_data = skipInputData;
        source_.base.resync_to_restart = jpeg_resync_to_restart;
        source_.base.term_source = termSource;
        source_.base.next_input_byte = stream.data();
        source_.base.bytes_in_buffer = stream.size();
        info_.src = &source_.base;
        // All checks run before jpeg_start_decompress, so an oversized or non-12-bit stream is
        // refused before the library allocates its output buffers.
        if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK || info_.data_precision != 12 ||
            (info_.num_components != 1 && info_.num_components != 3) ||
            !codecImageFits(info_.image_width, info_.image_height,
                            static_cast<std::uint64_t>(info_.num_components), 2, expectedPixels))
            return false;
        jpeg_start_decompress(&info_);
        image.width = static_cast<std::int32_t>(info_.output_width);
        image.height = static_cast<std::int32_t>(info_.output_height);
        image.components = info_.output_components;
        image.bytesPerSample = 2;
        // For example, a width of 512 with 3 components gives 1536 samples per row, which takes
        // 3072 output bytes.
        const std::size_t rowSamples = std::size_t{info_.output_width} * info_.output_components;
        row_.resize(rowSamples);
        image.data.resize(2 * rowSamples * info_.output_height);
        std::uint8_t* out = image.data.data();
        while (info_.output_scanline < info_.output_height) {
            JSAMPROW rows[1] = {row_.data()};
            if (jpeg_read_scanlines(&info_, rows, 1) != 1) return false;
            for (const JSAMPLE sample : row_) {
                // The sample 0x0ABC is stored as 0xBC and then 0x0A.
                const auto value = static_cast<std::uint16_t>(sample);
                *out++ = static_cast<std::uint8_t>(value & 0xFF);
                *out++ = static_cast<std::uint8_t>(value >> 8);
            }
        }
        jpeg_finish_decompress(&info_);
        image.codec = "JPEG-12-bit/IJG-12-bit-build";
        return true;
    }

    jpeg_decompress_struct info_{};
    ErrorManager errors_{};
    MemorySource source_{};
    std::vector<JSAMPLE> row_; // a member: a failed decode jumps past every local
};

} // namespace

bool decodeJpeg12(std::span<const std::uint8_t> stream, CodecImage& image,
                  std::int64_t expectedPixels) {
    Jpeg12Decoder decoder;
    return decoder.decode(stream, image, expectedPixels);
}
