// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to
// the decode's start, and the picture is refused.
#include "JpegPicture.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

// A picture this large (a gigabyte of screen pixels) is refused rather than allocated.
constexpr std::uint64_t largestPicturePixels = std::uint64_t{1} << 28;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf failed;
};

void leaveDecode(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->failed, 1);
}

void ignoreWarning(j_common_ptr, int) {}

// Kept apart from the function that calls setjmp, so that no C++ object with a destructor
// lives between setjmp and longjmp.
bool decodeInto(jpeg_decompress_struct& info, std::span<const std::uint8_t> file, Picture& picture,
                std::vector<std::uint8_t>& row) {
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    if (std::uint64_t{info.image_width} * info.image_height > largestPicturePixels) return false;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = static_cast<std::int32_t>(info.output_width);
    picture.height = static_cast<std::int32_t>(info.output_height);
    picture.pixels.resize(static_cast<std::size_t>(info.output_width) * info.output_height);
    row.resize(static_cast<std::size_t>(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const std::size_t y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1) return false;
        std::uint32_t* out = &picture.pixels[y * info.output_width];
        for (std::size_t x = 0; x < info.output_width; ++x)
            out[x] = packColour(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// The one place that calls setjmp: a libjpeg error lands here and refuses the picture.
bool decodeGuarded(jpeg_decompress_struct& info, ErrorManager& errors,
                   std::span<const std::uint8_t> file, Picture& picture,
                   std::vector<std::uint8_t>& row) {
    if (setjmp(errors.failed) != 0) return false;
    return decodeInto(info, file, picture, row);
}

} // namespace

std::optional<Picture> decodeJpegPicture(std::span<const std::uint8_t> file) {
    if (file.empty()) return std::nullopt;
    Picture picture;
    std::vector<std::uint8_t> row;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leaveDecode;
    errors.base.emit_message = ignoreWarning;
    jpeg_create_decompress(&info);
    const bool decoded = decodeGuarded(info, errors, file, picture, row);
    jpeg_destroy_decompress(&info);
    if (!decoded) return std::nullopt;
    return picture;
}
