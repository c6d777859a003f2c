/*
 * Turns QIDO-RS JSON answers into study and series records: readRecords parses the text without
 * exceptions and passes each object to a filler that reads attributes by tag through text and
 * count. A text that is not a JSON array gives nothing, while a record whose filler finds no valid
 * UID is skipped.
 */
#include "QidoJson.h"

#include "SeriesUrl.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace {

using Json = nlohmann::json;

// The values of one attribute as text, joined by '\' (PS3.5 6.4); a person name by its
// alphabetic group.
std::string text(const Json& record, const char* tag) {
    // An attribute that is absent, not an object or without a Value array gives an empty string.
    const auto attribute = record.find(tag);
    if (attribute == record.end() || !attribute->is_object()) return {};
    const auto values = attribute->find("Value");
    if (values == attribute->end() || !values->is_array()) return {};
    std::string joined;
    for (const Json& value : *values) {
        if (!joined.empty()) joined.push_back('\\');
        if (value.is_string()) {
            joined += value.get_ref<const std::string&>();
        } else if (value.is_number_integer()) {
            joined += std::to_string(value.get<std::int64_t>());
        } else if (value.is_object()) {
            const auto name = value.find("Alphabetic");
            if (name != value.end() && name->is_string())
                joined += name->get_ref<const std::string&>();
        }
    }
    return joined;
}

// An IS value, given as a JSON number or as text; 0 when neither.
std::int64_t count(const Json& record, const char* tag) {
    const std::string value = text(record, tag);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // A text that is not wholly a non-negative integer, such as "12\3" from two values or "-4",
    // counts as 0.
    return error == std::errc{} && end == value.data() + value.size() && number >= 0 ? number : 0;
}

template <class Record, class Fill>
std::optional<std::vector<Record>> readRecords(std::string_view json, Fill fill) {
    // With exceptions off, bad JSON parses to a discarded value, which is no array and so gives
    // nothing.
    const Json answer = Json::parse(json.begin(), json.end(), nullptr, false);
    if (!answer.is_array()) return std::nullopt;
    std::vector<Record> records;
    for (const Json& each : answer) {
        // The cap counts records kept, not elements read, so skipped elements do not use it up.
        if (records.size() >= maxQidoRecords) break;
        if (!each.is_object()) continue;
        Record record;
        if (fill(each, record)) records.push_back(std::move(record));
    }
    return records;
}

} // namespace

std::optional<std::vector<StudyRecord>> readStudyRecords(std::string_view json) {
    return readRecords<StudyRecord>(json, [](const Json& each, StudyRecord& study) {
        study.studyUid = text(each, "0020000D");
        study.patientName = text(each, "00100010");
        study.patientId = text(each, "00100020");
        study.studyDate = text(each, "00080020");
        study.description = text(each, "00081030");
        study.accession = text(each, "00080050");
        study.modalities = text(each, "00080061");
        study.seriesCount = count(each, "00201206");
        study.instanceCount = count(each, "00201208");
        return isUid(study.studyUid);
    });
}

std::optional<std::vector<SeriesRecord>> readSeriesRecords(std::string_view json) {
    return readRecords<SeriesRecord>(json, [](const Json& each, SeriesRecord& series) {
        series.seriesUid = text(each, "0020000E");
        series.modality = text(each, "00080060");
        series.description = text(each, "0008103E");
        series.number = count(each, "00200011");
        series.instanceCount = count(each, "00201209");
        return isUid(series.seriesUid);
    });
}
