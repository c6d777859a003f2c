#pragma once
// QIDO-RS answers (PS3.18 10.6, in the DICOM JSON model of PS3.18 F.2): an array of objects
// keyed by tag ("0020000D"), each value an object {"vr": ..., "Value": [...]}, person names as
// {"Alphabetic": ...}. Read with nlohmann's parser; what is missing or of another shape is left
// empty rather than refused, as archives differ in what they return.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StudyRecord {
    std::string studyUid;
    std::string patientName;
    std::string patientId;
    std::string studyDate;
    std::string description;
    std::string accession;
    std::string modalities; // Modalities in Study, joined by '\'
    std::int64_t seriesCount = 0;
    std::int64_t instanceCount = 0;
};

struct SeriesRecord {
    std::string seriesUid;
    std::string modality;
    std::string description;
    std::int64_t number = 0;
    std::int64_t instanceCount = 0;
};

// At most this many records are read from one answer.
constexpr std::size_t maxQidoRecords = 10000;

// Nothing when the text is not a JSON array; records without a valid UID are passed over.
std::optional<std::vector<StudyRecord>> readStudyRecords(std::string_view json);
std::optional<std::vector<SeriesRecord>> readSeriesRecords(std::string_view json);
