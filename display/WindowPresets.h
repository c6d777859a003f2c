#pragma once
// Named windows a user jumps to: those the file recommends, the usual CT windows, the slice's
// full range and the user's own.
#include "ViewerState.h"

#include <optional>
#include <string>
#include <vector>

struct WindowPreset {
    std::string name;
    double width = 0.0;
    double centre = 0.0;
    bool operator==(const WindowPreset&) const = default;
};

// Brain, subdural, stroke, lung, mediastinum, abdomen, liver and bone, in that order.
const std::vector<WindowPreset>& ctWindowPresets();
// Every window the file recommends with a width above 0, named by its explanation (or
// "File window N").
std::vector<WindowPreset> fileWindowPresets(const DICOMdata& data);
// The loaded slice's lowest to highest value; none before a grey slice is loaded.
std::optional<WindowPreset> fullRangePreset(const ViewerState& state);
// A user's preset written "WIDTH/CENTRE" (as the usual "W/L" notation); none when the text is
// not two finite numbers with a width above 0.
std::optional<WindowPreset> parseWindowPreset(const std::string& name, const std::string& text);
