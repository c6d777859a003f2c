/*
 * Turns measurement rows into tables, tab-separated for pasting or CSV for files.
 * measurementColumns gives the header and measurementCells a row's texts, both in the same
 * fourteen-column order. writeTable writes the header and then each row numbered from 1, passing
 * every cell through the format's own escaping.
 */
#include "MeasurementTable.h"

#include <cstdio>
#include <functional>

namespace {

// Fixed decimals with a point, whatever the locale.
std::string fixed(const std::optional<double>& value, int decimals) {
    // An absent value gives an empty cell, so the columns still line up.
    if (!value) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    // snprintf follows LC_NUMERIC: the program keeps the "C" one, but a host may not.
    for (char* c = text; *c; ++c)
        if (*c == ',') *c = '.';
    return text;
}

std::string csvCell(const std::string& cell) {
    // A cell free of commas, quotes, CR and LF passes unchanged; any other is quoted with its
    // quotes doubled, so 5"x becomes "5""x".
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

void writeTable(std::ostream& out, const std::vector<MeasurementRow>& rows, char separator,
                const char* lineEnd, const std::function<std::string(const std::string&)>& cell) {
    const auto line = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            out << (i > 0 ? std::string(1, separator) : std::string()) << cell(cells[i]);
        out << lineEnd;
    };
    line(measurementColumns());
    // Numbers count rows in the order given, from 1.
    for (std::size_t i = 0; i < rows.size(); ++i) line(measurementCells(rows[i], i + 1));
}

} // namespace

std::vector<std::string> measurementColumns() {
    return {"Number", "Kind", "Slice", "Length", "Angle (°)",   "Area", "Mean",
            "SD",     "Min",  "Max",   "Count",  "Volume (ml)", "Unit", "Value unit"};
}

std::vector<std::string> measurementCells(const MeasurementRow& row, std::size_t number) {
    // The order must match measurementColumns. Lengths and areas get 2 decimals, angles and values
    // 1, and volumes 3.
    return {std::to_string(number),
            row.kind,
            row.slice,
            fixed(row.length, 2),
            fixed(row.angle, 1),
            fixed(row.area, 2),
            fixed(row.mean, 1),
            fixed(row.sd, 1),
            fixed(row.minimum, 1),
            fixed(row.maximum, 1),
            row.count ? std::to_string(*row.count) : std::string(),
            fixed(row.volumeMl, 3),
            row.unit,
            row.valueUnit};
}

void writeMeasurementsTabbed(std::ostream& out, const std::vector<MeasurementRow>& rows) {
    // A tab or line break inside a cell would shift the columns of what it is pasted into.
    writeTable(out, rows, '\t', "\n", [](const std::string& cell) {
        std::string plain = cell;
        for (char& c : plain)
            if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        return plain;
    });
}

void writeMeasurementsCsv(std::ostream& out, const std::vector<MeasurementRow>& rows) {
    // CSV ends its lines in CR LF, as RFC 4180 asks.
    writeTable(out, rows, ',', "\r\n", csvCell);
}
