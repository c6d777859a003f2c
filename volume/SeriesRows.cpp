/*
 * Builds the rows of a series list from an index. seriesRows walks each series and each of its
 * volume sets, giving one row per set that keeps the series and set positions for opening it, a
 * title and a details line. The title pairs the series number from the first set's header with the
 * description from descriptionOf. The details join the modality, the slice and volume counts, and
 * the date and time from that set's header.
 */
#include "SeriesRows.h"

#include "ReadableValues.h"

#include <algorithm>
#include <cctype>

namespace {

// Only the first slice of each volume is looked at: volumes with no slices, or whose first slice
// has no file, are skipped, and nullptr comes back when none has a file.
const DICOMdata* firstHeader(const VolumeSet& set) {
    for (const Volume& volume : set.volumes)
        if (!volume.slices.empty() && volume.slices.front().file)
            return &volume.slices.front().file->header;
    return nullptr;
}

// The series' description from the first of its files that gives one: a file without it (a
// localizer written apart) does not leave the series unnamed.
std::string descriptionOf(const Series& series) {
    const std::string first = trimmedText(series.description);
    if (!first.empty()) return first;
    for (const VolumeSet& set : series.volumeSets)
        for (const Volume& volume : set.volumes)
            for (const SliceEntry& slice : volume.slices)
                if (slice.file)
                    if (const std::string text = trimmedText(slice.file->header.seriesDescription);
                        !text.empty())
                        return text;
    return {};
}

// For example, 1 gives "1 slice" and 0 gives "0 slices".
std::string countText(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string details(const Series& series, const VolumeSet& set) {
    std::vector<std::string> parts;
    if (const std::string modality = trimmedText(series.modality); !modality.empty())
        parts.push_back(modality);
    // The count comes from the first volume only, so volumes of a set are taken to share its
    // length; an empty set counts 0.
    const std::int64_t slices =
        set.volumes.empty() ? 0 : std::int64_t(set.volumes.front().slices.size());
    std::string count = countText(slices, "slice", "slices");
    // A set of two 60-slice volumes reads "60 slices × 2 volumes".
    if (set.volumes.size() > 1)
        count += " × " + countText(std::int64_t(set.volumes.size()), "volume", "volumes");
    parts.push_back(count);
    if (const DICOMdata* header = firstHeader(set)) {
        std::string when = readableDate(header->studyDate);
        // The acquisition time is preferred, and the image time stands in only when it is empty.
        const std::string time = readableTime(
            header->acquisitionTime.empty() ? header->imageTime : header->acquisitionTime);
        // The space goes in only when both date and time are present, so neither leaves a stray
        // space.
        if (!when.empty() && !time.empty()) when += ' ';
        when += time;
        if (!when.empty()) parts.push_back(when);
    }
    std::string text;
    for (const std::string& part : parts) {
        // Parts are joined by two spaces, with none leading or trailing.
        if (!text.empty()) text += "  ";
        text += part;
    }
    return text;
}

} // namespace

std::vector<SeriesRow> seriesRows(const SeriesIndex& index) {
    std::vector<SeriesRow> rows;
    for (std::size_t s = 0; s < index.series.size(); ++s) {
        const Series& series = index.series[s];
        // The number comes from the first set even for the rows of later sets, so every row of a
        // series shares one title prefix.
        const DICOMdata* header =
            series.volumeSets.empty() ? nullptr : firstHeader(series.volumeSets.front());
        const std::string description = descriptionOf(series);
        // With no header, or a series number of zero or below, the title has no "Series N: "
        // prefix.
        std::string title = header && header->seriesNumber > 0
                                ? "Series " + std::to_string(header->seriesNumber) + ": "
                                : "";
        title += description.empty() ? "(no description)" : description;
        for (std::size_t set = 0; set < series.volumeSets.size(); ++set) {
            // A series with three sets titles its rows " (1 of 3)" to " (3 of 3)"; a single set
            // gets no suffix.
            const std::string part = series.volumeSets.size() > 1
                                         ? " (" + std::to_string(set + 1) + " of " +
                                               std::to_string(series.volumeSets.size()) + ")"
                                         : "";
            rows.push_back({s, set, title + part, details(series, series.volumeSets[set])});
        }
    }
    return rows;
}
