#pragma once
// The DICOM data dictionary (PS3.6): each tag's value representation and keyword, and those of
// the private tags that vendors have published, known by their private creator. The tables are
// generated at build time from the dictionaries DCMTK ships (Debian package libdcmtk17).
#include <cstdint>
#include <optional>
#include <string_view>

struct DictionaryEntry {
    // Two letters, or one of the dictionary's lower-case codes where the VR depends on the data:
    // "ox" (OB or OW), "xs" (US or SS), "lt" (OW or US), "up" (UL), "px" (OB or OW), "na" (none).
    std::string_view vr;
    std::string_view keyword;
};

// A standard tag, repeating groups (overlays 60xx, curves 50xx) and group lengths included.
std::optional<DictionaryEntry> lookUpTag(std::uint32_t tag);

// A private tag (odd group, element xxyy with xx at least 0x10) whose block xx was reserved by
// creator.
std::optional<DictionaryEntry> lookUpPrivateTag(std::uint32_t tag, std::string_view creator);
