#include "PngWriter.h"

#include "MemoryBudget.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Each IDAT chunk carries at most this much of the zlib stream.
constexpr std::size_t idatSize = std::size_t{1} << 18;
// zlib takes at most 4 GiB a call; a row of a very wide picture is fed in pieces.
constexpr std::size_t deflatePiece = std::size_t{1} << 30;

// The "Up" filter (the row above subtracted) costs one pass and lets the fastest compression
// level do nearly as well as the default on medical pictures, whose rows change slowly.
constexpr std::uint8_t filterUp = 2;

void putBigEndian32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class PngFile {
  public:
    explicit PngFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        ok_ = file_ != nullptr;
        put(signature.data(), signature.size());
    }

    // A chunk: length, type, data, and the CRC of type and data. size is at most idatSize.
    void chunk(const char (&type)[5], const std::uint8_t* data, std::size_t size) {
        std::array<std::uint8_t, 8> head{};
        putBigEndian32(head.data(), static_cast<std::uint32_t>(size));
        std::memcpy(head.data() + 4, type, 4);
        uLong crc = crc32(0L, head.data() + 4, 4);
        if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
        std::array<std::uint8_t, 4> tail{};
        putBigEndian32(tail.data(), static_cast<std::uint32_t>(crc));
        put(head.data(), head.size());
        put(data, size);
        put(tail.data(), tail.size());
    }

    bool opened() const { return file_ != nullptr; }

    // Closes the file; whether everything reached it.
    bool close() {
        if (!file_) return false;
        return std::fclose(file_.release()) == 0 && ok_;
    }

  private:
    void put(const std::uint8_t* data, std::size_t size) {
        if (ok_ && size > 0) ok_ = std::fwrite(data, 1, size, file_.get()) == size;
    }

    std::unique_ptr<std::FILE, FileCloser> file_;
    bool ok_ = false;
};

// The zlib stream of the image data, cut into IDAT chunks as it grows.
class ImageData {
  public:
    explicit ImageData(PngFile& file) : file_(file), block_(idatSize) {
        // Level 1 with run-length matching: most of the deflate cost of a picture is the
        // search for long matches, which filtered medical rows rarely repay.
        ok_ = deflateInit2(&stream_, 1, Z_DEFLATED, 15, 9, Z_RLE) == Z_OK;
        stream_.next_out = block_.data();
        stream_.avail_out = static_cast<uInt>(block_.size());
    }
    ~ImageData() {
        if (ok_) deflateEnd(&stream_);
    }
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    void add(const std::uint8_t* data, std::size_t size, bool last) {
        do {
            const std::size_t piece = std::min(size, deflatePiece);
            stream_.next_in = const_cast<Bytef*>(data);
            stream_.avail_in = static_cast<uInt>(piece);
            data += piece;
            size -= piece;
            const int flush = last && size == 0 ? Z_FINISH : Z_NO_FLUSH;
            int result = Z_OK;
            while (ok_ && (stream_.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END))) {
                result = deflate(&stream_, flush);
                ok_ = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
                if (stream_.avail_out == 0 || result == Z_STREAM_END) emit();
            }
        } while (ok_ && size > 0);
    }

    bool ok() const { return ok_; }

  private:
    void emit() {
        const std::size_t used = block_.size() - stream_.avail_out;
        if (used > 0) file_.chunk("IDAT", block_.data(), used);
        stream_.next_out = block_.data();
        stream_.avail_out = static_cast<uInt>(block_.size());
    }

    PngFile& file_;
    std::vector<std::uint8_t> block_;
    z_stream stream_{};
    bool ok_ = false;
};

} // namespace

bool writePng(const std::string& path, std::int32_t width, std::int32_t height, PngColour colour,
              const PngRowSource& rows) {
    if (width < 1 || height < 1) return false;
    const std::size_t columns = static_cast<std::size_t>(width);
    const std::size_t channels = colour == PngColour::grey ? 1 : 3;
    const std::size_t rowBytes = columns * channels;

    PngFile file(path);
    if (!file.opened()) return false;
    std::array<std::uint8_t, 13> header{};
    putBigEndian32(header.data(), static_cast<std::uint32_t>(width));
    putBigEndian32(header.data() + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;                                 // bits a sample
    header[9] = colour == PngColour::grey ? 0 : 2; // grey, or RGB triples
    // header[10..12]: deflate, adaptive filtering with one filter byte a row, no interlace
    file.chunk("IHDR", header.data(), header.size());

    ImageData data(file);
    std::vector<std::uint32_t> pixels(columns);
    std::vector<std::uint8_t> above(rowBytes, 0), current(rowBytes);
    std::vector<std::uint8_t> filtered(rowBytes + 1);
    filtered[0] = filterUp;
    for (std::int32_t y = 0; y < height && data.ok(); ++y) {
        rows(y, pixels.data());
        std::uint8_t* out = current.data();
        if (colour == PngColour::grey)
            for (const std::uint32_t pixel : pixels) *out++ = static_cast<std::uint8_t>(pixel);
        else
            for (const std::uint32_t pixel : pixels) {
                *out++ = static_cast<std::uint8_t>(pixel >> 16);
                *out++ = static_cast<std::uint8_t>(pixel >> 8);
                *out++ = static_cast<std::uint8_t>(pixel);
            }
        for (std::size_t i = 0; i < rowBytes; ++i)
            filtered[i + 1] = static_cast<std::uint8_t>(current[i] - above[i]);
        data.add(filtered.data(), filtered.size(), y == height - 1);
        std::swap(above, current);
    }
    const bool written = data.ok();
    file.chunk("IEND", nullptr, 0);
    return file.close() && written;
}

std::optional<std::string> pictureRefusal(double width, double height) {
    const auto number = [](double value) {
        if (std::abs(value) < 1e15) return std::to_string(std::llround(value));
        char text[32];
        return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
    };
    const std::string picture = "the picture would be " + number(width) + " x " + number(height);
    if (!(width >= 1 && height >= 1)) return picture + " pixels, less than a pixel a side";
    if (width * height > static_cast<double>(memoryBudget() / 4))
        return picture + " pixels, more than the memory budget of " +
               std::to_string(memoryBudget() >> 20) + " MiB holds";
    if (width > longestPictureSide || height > longestPictureSide)
        return picture + " pixels, longer a side than the " + number(longestPictureSide) +
               " pixels that screens and picture readers take";
    return std::nullopt;
}
