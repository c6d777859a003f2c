#pragma once
// The universal header reader: DICOM with or without preamble and meta header, either byte
// order, explicit or implicit value representation, native or encapsulated pixel data.
#include "DICOMdata.h"

#include <cstdint>
#include <span>
#include <string>

// Fills data from the file's header up to its pixel data. headerOK: the header was recognised
// and read; imageOK: the described pixels can be loaded. fileName may be replaced by the name
// of the file that holds the data. Raises IoError when an existing file cannot be read.
void readDICOMheader(std::string& fileName, bool& imageOK, bool& headerOK, DICOMdata& data);

// The DICOM parse proper over a file held in memory; data must have been reset.
void parseDICOMstream(std::span<const std::uint8_t> file, bool& imageOK, bool& headerOK,
                      DICOMdata& data);
// The same parse into frame and palette tables of the caller's own: it touches no module-level
// state, so headers can be read on worker threads while the viewer opens a file.
void parseDICOMstream(std::span<const std::uint8_t> file, bool& imageOK, bool& headerOK,
                      DICOMdata& data, FrameTable& frames, PaletteTables& palettes);
// The same parse for reading many headers fast, over the first bytes of a file or the whole: true
// when the header ended at native pixel data without any rule looking at the end of those bytes,
// so that the record is the one the whole file gives; otherwise the whole file must be parsed.
// Of a deflated file only the header is inflated, at most inflateLimit bytes of it, and the pixel
// data's claim is weighed against that limit: data.inflatedFile ends at imageStart.
bool parseDICOMhead(std::span<const std::uint8_t> head, bool& imageOK, bool& headerOK,
                    DICOMdata& data, FrameTable& frames, PaletteTables& palettes,
                    std::int64_t inflateLimit);
