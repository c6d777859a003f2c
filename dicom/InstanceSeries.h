#pragma once
// The series a DICOM instance belongs to: its Series Instance UID (0020,000E), a top-level
// element of the data set (PS3.3 C.7.3.1), read without reading the rest. A retrieved instance
// is kept in a series' folder only when it names that series.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Nothing when the bytes (a whole file, or its first bytes) are no DICOM data set or name no
// series before they end.
std::optional<std::string> readSeriesInstanceUid(std::span<const std::uint8_t> file);
