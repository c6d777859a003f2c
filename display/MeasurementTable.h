#pragma once
// The table of every measurement of an image, as the results window lists it, copies it (tab
// separated) and exports it (CSV): one row a measurement, the figures it has, the rest empty.
#include "Measurement.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct MeasurementRow {
    std::string kind;  // "Distance", "Angle", "Rectangle", "Ellipse"
    std::string slice; // "12", "12-20" for a region over slices, "Axial 40" in a plane
    std::optional<double> length, angle, area, mean, sd, minimum, maximum, volumeMl;
    std::optional<std::int64_t> count;
    std::string unit;      // of the length or area: "mm", "mm²" or "px"
    std::string valueUnit; // of the values: "HU" for CT, else empty
};

// The columns' headings, and a row's cells under them as shown (figures rounded as on the
// picture: lengths and areas to 0.01, angles and values to 0.1, volumes to 0.001 ml); the first
// column numbers the rows from 1.
std::vector<std::string> measurementColumns();
std::vector<std::string> measurementCells(const MeasurementRow& row, std::size_t number);

// The headings and rows, a line each: cells parted by tabs (for the clipboard), or as CSV
// (RFC 4180: parted by commas, lines ended by CR LF, a cell holding a comma, quote or line
// break quoted).
void writeMeasurementsTabbed(std::ostream& out, const std::vector<MeasurementRow>& rows);
void writeMeasurementsCsv(std::ostream& out, const std::vector<MeasurementRow>& rows);
