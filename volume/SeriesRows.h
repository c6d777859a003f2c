#pragma once
// The rows a list of a folder's series shows: one for each volume set (a localizer or a
// differently angled stack is a row of its own, and can be opened), named as people read a
// study: "Series 3: Head axial", then "CT  60 slices  2019-06-01 10:31".
#include "SeriesIndex.h"

#include <cstddef>
#include <string>
#include <vector>

struct SeriesRow {
    std::size_t series = 0;
    std::size_t set = 0;
    std::string title;
    std::string details;
};

std::vector<SeriesRow> seriesRows(const SeriesIndex& index);
