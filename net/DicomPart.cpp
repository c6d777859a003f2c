/*
 * Reads the instance UID from a DICOM file's meta group. It checks "DICM" at byte 128, then walks
 * explicit VR little endian elements from byte 132, consuming each whole, until it reaches element
 * 0003. It gives up at the first element outside group 0002, at a header or length that runs past
 * the bytes, or at a value that is not a UID.
 */
#include "DicomPart.h"

#include "ByteCursor.h"
#include "SeriesUrl.h"

#include <string_view>

std::optional<std::string> mediaStorageInstanceUid(std::span<const std::uint8_t> start) {
    ByteCursor cursor(start);
    const auto magic = cursor.bytesAt(128, 4);
    if (!magic || std::string_view(reinterpret_cast<const char*>(magic->data()), 4) != "DICM")
        return std::nullopt;
    cursor.seek(132);
    constexpr auto little = ByteOrder::little;
    for (;;) {
        const auto group = cursor.tryRead<std::uint16_t>(little);
        const auto element = cursor.tryRead<std::uint16_t>(little);
        // The VR is peeked before it is skipped, so a buffer that ends inside the tag shows as an
        // empty optional rather than as a read past its end.
        const auto vr = cursor.bytesAt(cursor.position(), 2);
        if (!group || !element || !vr || *group != 0x0002) return std::nullopt;
        cursor.skip(2);
        const std::string_view name(reinterpret_cast<const char*>(vr->data()), 2);
        // PS3.5 7.1.2: these representations have two reserved bytes and a 32-bit length.
        const bool longLength = name == "OB" || name == "OW" || name == "OF" || name == "SQ" ||
                                name == "UT" || name == "UN" || name == "UC" || name == "UR" ||
                                name == "OD" || name == "OL" || name == "OV";
        std::optional<std::uint32_t> length;
        if (longLength) {
            cursor.skip(2);
            length = cursor.tryRead<std::uint32_t>(little);
        } else if (const auto shortLength = cursor.tryRead<std::uint16_t>(little)) {
            length = *shortLength;
        }
        if (!length || !cursor.fits(*length)) return std::nullopt;
        const auto value = cursor.take(*length);
        // Any other meta element, such as (0002,0001), is consumed whole so that the cursor lands
        // on the next tag; its value is never looked at.
        if (*element != 0x0003) continue;
        std::string uid(reinterpret_cast<const char*>(value.data()), value.size());
        while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.pop_back();
        if (!isUid(uid)) return std::nullopt;
        return uid;
    }
}
