/*
 * Turns raw DICOM header strings into forms people read, and rebuilds the overlay's patient and
 * study block from them. Each readable function trims the value first. When the value lacks the
 * expected shape, the function hands back that trimmed text unchanged, so a malformed header shows
 * as stored. readableOverlayText starts from overlayText, which supplies the font, colour and
 * corner, and replaces only its lines and placement values.
 */
#include "ReadableValues.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

// True only for a non-empty run of ASCII digits. Taking unsigned char keeps isdigit defined for
// bytes above 127.
bool digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Pieces of fixed width, joined by a separator: "2019" "06" "01" as 2019-06-01.
std::string joined(const std::string& text, std::initializer_list<std::size_t> widths,
                   char separator) {
    std::string out;
    // Callers pass widths that sum to the text's size (8 for a date, 4 or 6 for a time), so each
    // piece is read in full.
    std::size_t at = 0;
    for (const std::size_t width : widths) {
        if (!out.empty()) out += separator;
        out.append(text, at, width);
        at += width;
    }
    return out;
}

} // namespace

std::string trimmedText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // first is not npos here, so a non-blank character exists and find_last_not_of finds one too.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string readableDate(const std::string& date) {
    const std::string text = trimmedText(date);
    return text.size() == 8 && digits(text) ? joined(text, {4, 2, 2}, '-') : text;
}

std::string readableTime(const std::string& time) {
    const std::string text = trimmedText(time);
    // The whole seconds: the digits before a fraction (however the reader marked it).
    const std::string whole = text.substr(0, text.find_first_not_of("0123456789"));
    if (whole.size() != 4 && whole.size() != 6) return text;
    // Seconds only where they say something.
    return whole.size() == 6 && whole.compare(4, 2, "00") != 0 ? joined(whole, {2, 2, 2}, ':')
                                                               : joined(whole, {2, 2}, ':');
}

std::string readableAge(const std::string& age) {
    const std::string text = trimmedText(age);
    // Only the form of three digits and a unit letter is read: 045Y gives 45 years, 001M gives 1
    // month.
    if (text.size() != 4 || !digits(text.substr(0, 3))) return text;
    const int count = std::stoi(text.substr(0, 3));
    if (count == 0) return {};
    const char* unit = nullptr;
    switch (text[3]) {
    case 'D':
        unit = "day";
        break;
    case 'W':
        unit = "week";
        break;
    case 'M':
        unit = "month";
        break;
    case 'Y':
        unit = "year";
        break;
    default:
        return text;
    }
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

std::string readableWeight(const std::string& weight) {
    const std::string text = trimmedText(weight);
    double kilograms = 0;
    // The whole trimmed text must parse as one finite number; a value with a trailing unit, such
    // as 72 kg, is handed back as given.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kilograms);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(kilograms))
        return text;
    if (kilograms <= 0) return {};
    char number[32];
    const auto written =
        std::to_chars(number, number + sizeof number, std::round(kilograms * 10) / 10);
    return std::string(number, written.ptr) + " kg";
}

OverlayText readableOverlayText(const ViewerState& state, AreaSize picture) {
    OverlayText text = overlayText(state, picture);
    const DICOMdata& d = state.DICOMdata;
    if (!d.imageNotes.empty()) return text;
    std::vector<std::string> lines;
    std::vector<std::string> values;
    const auto add = [&](const char* label, const std::string& value) {
        const std::string shown = trimmedText(value);
        if (shown.empty()) return;
        lines.push_back(std::string("   ") + label + ": " + shown);
        values.push_back(shown);
    };
    lines.emplace_back("Patient - ");
    add("Name", d.patientName);
    add("ID", d.patientID);
    add("Birth Date", readableDate(d.patientDOB));
    add("Age", readableAge(d.patientAge));
    add("Weight", readableWeight(d.patientWeight));
    lines.emplace_back(" ");
    lines.emplace_back("Study - ");
    add("ID", d.studyID);
    add("Date", readableDate(d.studyDate));
    add("Modality", d.modality);
    // Three fixed lines plus at most eight values fill the eleven lines. Clearing both arrays
    // first leaves the slots of missing values empty. measuredValues holds seven, so when all
    // eight values are present the min leaves the modality out of the placement values.
    text.lines = {};
    text.measuredValues = {};
    std::copy_n(lines.begin(), std::min(lines.size(), text.lines.size()), text.lines.begin());
    std::copy_n(values.begin(), std::min(values.size(), text.measuredValues.size()),
                text.measuredValues.begin());
    return text;
}
