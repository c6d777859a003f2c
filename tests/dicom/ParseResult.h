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
