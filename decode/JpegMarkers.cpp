/*
 * Walks JPEG marker segments from SOI to the first frame header and returns its marker and
 * precision, skipping any other segment by its length.
 */
#include "JpegMarkers.h"

#include "ByteCursor.h"

namespace {

// SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC), and JPEG-LS's SOF55.
bool isFrameMarker(std::uint8_t marker) {
    return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) ||
           marker == jpegLsFrameMarker;
}

} // namespace

std::optional<JpegFrameHeader> firstFrameHeader(std::span<const std::uint8_t> stream) {
    ByteCursor cursor(stream);
    // A stream that is too short or does not start with SOI yields nothing.
    if (cursor.tryRead<std::uint16_t>(ByteOrder::big) != 0xFFD8) return std::nullopt;
    for (;;) {
        const auto prefix = cursor.tryRead<std::uint8_t>(ByteOrder::big);
        if (!prefix) return std::nullopt;
        if (*prefix != 0xFF) continue; // stray bytes between segments are skipped
        auto marker = cursor.tryRead<std::uint8_t>(ByteOrder::big);
        while (marker == 0xFF) marker = cursor.tryRead<std::uint8_t>(ByteOrder::big); // fill
        // Reaching the scan or the end of the image before a frame header means the stream has
        // none.
        if (!marker || *marker == 0xD9 || *marker == 0xDA) return std::nullopt;       // EOI, SOS
        // TEM and RST0 to RST7 stand alone, without a length field.
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) continue;        // no length
        const auto length = cursor.tryRead<std::uint16_t>(ByteOrder::big);
        // The length counts its own two bytes, so anything below 2 is malformed.
        if (!length || *length < 2) return std::nullopt;
        if (isFrameMarker(*marker)) {
            const auto precision = cursor.tryRead<std::uint8_t>(ByteOrder::big);
            if (!precision) return std::nullopt;
            return JpegFrameHeader{*marker, *precision};
        }
        cursor.skip(*length - 2);
    }
}
