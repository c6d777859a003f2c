#pragma once
// The DICOMDIR of a CD or DVD (PS3.10 section 8, PS3.3 F.5): a data set whose Directory Record
// Sequence lists patients, their studies, their series and the files of each series, linked by
// byte offsets. A record names its file by path components separated by backslashes, relative
// to the DICOMDIR's folder; discs are written with upper-case names that copies and mounts
// often turn to another case, so components are matched without regard to case.
#include "SeriesIndex.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct DicomdirSeries {
    // From the SERIES record.
    std::string uid;
    std::string modality;
    std::string description;
    // From the PATIENT and STUDY records above it.
    std::string patientName;
    std::string patientID;
    std::string studyDescription;
    std::string studyDate;
    // The referenced files that exist, as full paths, in the order of their records.
    std::vector<std::string> files;
};

struct Dicomdir {
    std::string folder;
    // In the order of the records; series none of whose files exist are left out.
    std::vector<DicomdirSeries> series;
    // Files named by records that were not found, or whose names could leave the folder, or
    // that a symbolic link leads out of it.
    std::int64_t filesMissing = 0;
    // The record sequence ended early or its offsets did not form a tree: what could be read is
    // listed, in the order the records stand in the sequence.
    bool damaged = false;
};

// The Media Storage SOP Class UID of a DICOMDIR.
inline constexpr char mediaStorageDirectoryUID[] = "1.2.840.10008.1.3.10";

// True when the file is named DICOMDIR (in any case) or its meta header says it is one.
bool isDicomdir(const std::string& path);
// True when the bytes (the start of a file suffices) carry a DICOMDIR's meta header.
bool hasDicomdirHeader(std::span<const std::uint8_t> bytes);

// The records of a DICOMDIR held in memory, its files resolved against folder; nothing when the
// bytes are not a DICOMDIR data set (no directory record sequence, an unknown encoding).
std::optional<Dicomdir> parseDicomdir(std::span<const std::uint8_t> bytes,
                                      const std::string& folder);
// The same for a file; nothing also when it cannot be read. Never raises.
std::optional<Dicomdir> readDicomdir(const std::string& path);

// The files the DICOMDIR lists, read and gathered into series as a folder's files are; files
// that are not DICOM images are passed over.
SeriesIndex indexDicomdir(const Dicomdir& directory);
