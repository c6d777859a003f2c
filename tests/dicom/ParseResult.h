#pragma once
// Runs the DICOM parse over bytes held in a buffer of exactly their size, so that the
// sanitizer build sees any read past the end, and records the messages shown.
#include "DICOMdata.h"
#include "DicomBuilder.h"
#include "DicomReader.h"
#include "Messages.h"

#include <string>
#include <vector>

struct ParseResult {
    DICOMdata data;
    bool imageOK = false;
    bool headerOK = false;
    std::vector<std::string> messages;
};

inline ParseResult parseBytes(const std::vector<std::uint8_t>& bytes, bool ybrFlag = false) {
    ParseResult result;
    ScopedMessageRecorder recorder;
    frameTable.clear();
    result.data.ybrFlag = ybrFlag;
    resetDICOMdata(result.data);
    const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
    parseDICOMstream(exact, result.imageOK, result.headerOK, result.data);
    result.messages = recorder.messages();
    return result;
}

// A preamble, an explicit little-endian meta header naming transferSyntax, and a 2 × 2
// image header in the encoding given; the caller adds elements and the pixel data.
inline DicomBuilder imageStart(const std::string& transferSyntax = "1.2.840.10008.1.2.1",
                               bool explicitVR = true, ByteOrder order = ByteOrder::little) {
    DicomBuilder builder;
    builder.preamble().transferSyntax(transferSyntax).encoding(explicitVR, order);
    builder.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2).uint16(0x0028, 0x0100, 16);
    return builder;
}

inline DicomBuilder& nativePixels(DicomBuilder& builder) {
    builder.header(0x7FE0, 0x0010, "OW", 8).fill(8, 0x11);
    return builder;
}
