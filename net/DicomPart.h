#pragma once
// A WADO-RS part is a DICOM file (PS3.10): 128 bytes of preamble, "DICM", then the file meta
// group in explicit VR little endian, which names the instance (0002,0003). This is all the
// client reads of it; the viewer reads the rest.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The Media Storage SOP Instance UID of a file that begins with these bytes; nothing when they
// are not the start of a DICOM file or name no valid UID.
std::optional<std::string> mediaStorageInstanceUid(std::span<const std::uint8_t> start);
