#pragma once
// Writes DICOM element streams for tests: either byte order, explicit or implicit value
// representation, with or without preamble, so that an edge case takes three lines.
#include "ByteCursor.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class DicomBuilder {
  public:
    // The encoding of the elements written next (default: explicit, little-endian).
    DicomBuilder& encoding(bool explicitVR, ByteOrder order);
    // 128 zero bytes and "DICM".
    DicomBuilder& preamble();
    // (0002,0010) in explicit little-endian, whatever the current encoding.
    DicomBuilder& transferSyntax(const std::string& uid);

    DicomBuilder& element(std::uint16_t group, std::uint16_t element, std::string_view vr,
                          std::span<const std::uint8_t> value);
    // A text value, padded to even length with a space.
    DicomBuilder& text(std::uint16_t group, std::uint16_t element, std::string_view vr,
                       std::string value);
    DicomBuilder& uint16(std::uint16_t group, std::uint16_t element, std::uint16_t value);
    DicomBuilder& uint16s(std::uint16_t group, std::uint16_t element, std::string_view vr,
                          const std::vector<std::uint16_t>& values);
    // An element header alone, with any length (0xFFFFFFFF for undefined).
    DicomBuilder& header(std::uint16_t group, std::uint16_t element, std::string_view vr,
                         std::uint32_t length);
    // Items and delimiters of sequences and encapsulated pixel data (PS3.5 7.5, A.4).
    DicomBuilder& item(std::span<const std::uint8_t> value);
    DicomBuilder& item(std::size_t length, std::uint8_t fill);
    DicomBuilder& itemHeader(std::uint32_t length);
    DicomBuilder& itemStart();
    DicomBuilder& itemEnd();
    DicomBuilder& sequenceEnd();

    DicomBuilder& raw(std::span<const std::uint8_t> bytes);
    DicomBuilder& fill(std::size_t count, std::uint8_t value);

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    void put16(std::uint16_t value);
    void put32(std::uint32_t value);
    void tag(std::uint16_t group, std::uint16_t element);

    std::vector<std::uint8_t> bytes_;
    bool explicitVR_ = true;
    ByteOrder order_ = ByteOrder::little;
};

// A preamble, an explicit little-endian meta header naming transferSyntax, and a 2 × 2
// image header (16 bits allocated) in the encoding given; the caller adds the rest.
DicomBuilder imageStart(const std::string& transferSyntax = "1.2.840.10008.1.2.1",
                        bool explicitVR = true, ByteOrder order = ByteOrder::little);
// Eight bytes of native pixel data.
DicomBuilder& nativePixels(DicomBuilder& builder);
// Native 16-bit little-endian pixel data holding samples.
DicomBuilder& pixels16(DicomBuilder& builder, const std::vector<std::uint16_t>& samples);
