#pragma once
// The Modality LUT Sequence (0028,3000; PS3.3 C.11.1): a table from stored values to the values
// the image stands for (Hounsfield units, optical density), in place of Rescale Slope and
// Intercept. Its first item holds the LUT Descriptor (0028,3002: the number of entries, 0 for
// 65536; the first stored value mapped; the bits of an entry, 8 or 16) and the LUT Data
// (0028,3006), 16-bit words holding an entry each, or two 8-bit entries packed.
#include "ByteCursor.h"
#include "DICOMdata.h"
#include "DicomValues.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The sequence's first item as stored.
struct ModalityLutItem {
    std::optional<std::array<std::uint16_t, 3>> descriptor;
    std::vector<std::uint8_t> data;
    ByteOrder order = ByteOrder::little;
};

// The first item of the sequence whose value starts value; length is the sequence's, -1 when
// undefined. Nothing when the sequence holds no item.
std::optional<ModalityLutItem> readModalityLutItem(Bytes value, std::int64_t length,
                                                   ByteOrder order);

// The table the item gives, the first value mapped signed when the pixels are (Pixel
// Representation 1); or, for a damaged table, the message that refuses the image.
std::variant<ModalityLut, std::string> makeModalityLut(const ModalityLutItem& item,
                                                       bool signedPixels);
