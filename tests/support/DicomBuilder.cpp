/*
 * Builds DICOM byte streams by appending to one vector, each call returning *this so calls chain.
 * The current encoding (explicitVR_, order_) decides how header, put16 and put32 write everything
 * that follows, so encoding must be called before the elements it should govern. transferSyntax
 * switches to explicit little-endian and then restores the encoding. imageStart and the pixel
 * helpers build on these calls to make short test files.
 */
#include "DicomBuilder.h"

#include <stdexcept>

namespace {
// In explicit encoding these value representations take two reserved bytes and a 32-bit length;
// all others take a 16-bit length.
bool hasLongLength(std::string_view vr) {
    for (const std::string_view name :
         {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
        if (vr == name) return true;
    return false;
}
} // namespace

DicomBuilder& DicomBuilder::encoding(bool explicitVR, ByteOrder order) {
    explicitVR_ = explicitVR;
    order_ = order;
    return *this;
}

DicomBuilder& DicomBuilder::preamble() {
    fill(128, 0);
    return raw(std::span(reinterpret_cast<const std::uint8_t*>("DICM"), 4));
}

DicomBuilder& DicomBuilder::transferSyntax(const std::string& uid) {
    // Saves the caller's encoding, because the meta element is always written explicit
    // little-endian.
    const bool explicitVR = explicitVR_;
    const ByteOrder order = order_;
    encoding(true, ByteOrder::little);
    std::string padded = uid;
    // UIDs are padded to even length with a NUL: "1.2.840.10008.1.2.1" has 19 characters and
    // becomes 20.
    if (padded.size() % 2) padded.push_back('\0');
    element(0x0002, 0x0010, "UI",
            std::span(reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size()));
    return encoding(explicitVR, order);
}

DicomBuilder& DicomBuilder::element(std::uint16_t group, std::uint16_t element, std::string_view vr,
                                    std::span<const std::uint8_t> value) {
    header(group, element, vr, static_cast<std::uint32_t>(value.size()));
    return raw(value);
}

DicomBuilder& DicomBuilder::text(std::uint16_t group, std::uint16_t element, std::string_view vr,
                                 std::string value) {
    // Text is padded with a space: "MONOCHROME2" (11) becomes 12 bytes, while "DX" stays 2.
    if (value.size() % 2) value.push_back(' ');
    return this->element(
        group, element, vr,
        std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

DicomBuilder& DicomBuilder::uint16(std::uint16_t group, std::uint16_t element,
                                   std::uint16_t value) {
    return uint16s(group, element, "US", {value});
}

DicomBuilder& DicomBuilder::uint16s(std::uint16_t group, std::uint16_t element, std::string_view vr,
                                    const std::vector<std::uint16_t>& values) {
    header(group, element, vr, static_cast<std::uint32_t>(2 * values.size()));
    for (const std::uint16_t value : values) put16(value);
    return *this;
}

DicomBuilder& DicomBuilder::header(std::uint16_t group, std::uint16_t element, std::string_view vr,
                                   std::uint32_t length) {
    tag(group, element);
    // Implicit encoding writes the tag and a 32-bit length and does not use vr at all.
    if (!explicitVR_) {
        put32(length);
    } else if (vr.size() != 2) {
        throw std::invalid_argument("explicit elements need a two-letter value representation");
    } else if (hasLongLength(vr)) {
        raw(std::span(reinterpret_cast<const std::uint8_t*>(vr.data()), 2));
        put16(0);
        put32(length);
    } else {
        raw(std::span(reinterpret_cast<const std::uint8_t*>(vr.data()), 2));
        // The short form keeps only the low 16 bits of length.
        put16(static_cast<std::uint16_t>(length));
    }
    return *this;
}

DicomBuilder& DicomBuilder::item(std::span<const std::uint8_t> value) {
    itemHeader(static_cast<std::uint32_t>(value.size()));
    return raw(value);
}

DicomBuilder& DicomBuilder::item(std::size_t length, std::uint8_t fillValue) {
    itemHeader(static_cast<std::uint32_t>(length));
    return fill(length, fillValue);
}

DicomBuilder& DicomBuilder::itemHeader(std::uint32_t length) {
    tag(0xFFFE, 0xE000);
    put32(length);
    return *this;
}

DicomBuilder& DicomBuilder::itemStart() {
    // An item of undefined length, which itemEnd closes.
    return itemHeader(0xFFFFFFFF);
}

DicomBuilder& DicomBuilder::itemEnd() {
    tag(0xFFFE, 0xE00D);
    put32(0);
    return *this;
}

DicomBuilder& DicomBuilder::sequenceEnd() {
    tag(0xFFFE, 0xE0DD);
    put32(0);
    return *this;
}

DicomBuilder& DicomBuilder::raw(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) bytes_.push_back(byte);
    return *this;
}

DicomBuilder& DicomBuilder::fill(std::size_t count, std::uint8_t value) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
}

// 0x0010 is written 10 00 in little-endian order and 00 10 in big-endian order.
void DicomBuilder::put16(std::uint16_t value) {
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    if (order_ == ByteOrder::little)
        bytes_.insert(bytes_.end(), {low, high});
    else
        bytes_.insert(bytes_.end(), {high, low});
}

// Puts the word order around put16's byte order: 0x12345678 becomes 78 56 34 12 little-endian and
// 12 34 56 78 big-endian.
void DicomBuilder::put32(std::uint32_t value) {
    const auto high = static_cast<std::uint16_t>(value >> 16);
    const auto low = static_cast<std::uint16_t>(value & 0xFFFF);
    put16(order_ == ByteOrder::little ? low : high);
    put16(order_ == ByteOrder::little ? high : low);
}

// Group before element in both byte orders; only the bytes inside each half are swapped.
void DicomBuilder::tag(std::uint16_t group, std::uint16_t element) {
    put16(group);
    put16(element);
}

DicomBuilder imageStart(const std::string& transferSyntax, bool explicitVR, ByteOrder order) {
    DicomBuilder builder;
    builder.preamble().transferSyntax(transferSyntax).encoding(explicitVR, order);
    // Rows 2, columns 2 and 16 bits allocated, written in the encoding chosen after the meta
    // header.
    builder.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2).uint16(0x0028, 0x0100, 16);
    return builder;
}

DicomBuilder& nativePixels(DicomBuilder& builder) {
    // 2 × 2 pixels × 2 bytes = 8 bytes, all 0x11.
    builder.header(0x7FE0, 0x0010, "OW", 8).fill(8, 0x11);
    return builder;
}

DicomBuilder& pixels16(DicomBuilder& builder, const std::vector<std::uint16_t>& samples) {
    // The samples follow the builder's current byte order, so they are little-endian only when
    // that is the encoding in force.
    return builder.uint16s(0x7FE0, 0x0010, "OW", samples);
}
