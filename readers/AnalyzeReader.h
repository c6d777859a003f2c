#pragma once
// Analyze 7.5: a 348-byte header (".hdr") beside a raw data file (".img") of the same name.
#include "DICOMdata.h"

#include <cstdint>
#include <span>
#include <string>

// fileName names the header on entry and the data file on success. Returns headerOK.
bool readAnalyzeHeader(std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK);

// Reverses every numeric field of a big-endian header in place.
void swapAnalyzeHeader(std::span<std::uint8_t, 348> header);

// The name without its last extension; a name whose only '.' is its first character is kept.
std::string stripExtension(const std::string& name);
