#include "WindowPresets.h"

#include "Numbers.h"

#include <cmath>

const std::vector<WindowPreset>& ctWindowPresets() {
    // Width / level in Hounsfield units as commonly taught in radiology (e.g. Radiopaedia's
    // "Windowing (CT)"): subdural takes the wider of its two usual settings (200/75 rather than
    // 130/50) and stroke the 40/40 one (rather than 8/32), which show more at a glance.
    static const std::vector<WindowPreset> presets = {
        {"Brain", 80, 40},        {"Subdural", 200, 75}, {"Stroke", 40, 40}, {"Lung", 1500, -600},
        {"Mediastinum", 350, 50}, {"Abdomen", 400, 50},  {"Liver", 150, 30}, {"Bone", 1800, 400},
    };
    return presets;
}

std::vector<WindowPreset> fileWindowPresets(const DICOMdata& data) {
    std::vector<WindowPreset> presets;
    const std::size_t count = std::min(data.windowCenters.size(), data.windowWidths.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!(data.windowWidths[i] > 0.0)) continue;
        const bool explained =
            i < data.windowExplanations.size() && !data.windowExplanations[i].empty();
        presets.push_back(
            {explained ? data.windowExplanations[i] : "File window " + std::to_string(i + 1),
             data.windowWidths[i], data.windowCenters[i]});
    }
    return presets;
}

std::optional<WindowPreset> fullRangePreset(const ViewerState& state) {
    if (!state.imageOK || !state.pixelsRGB.empty() ||
        (state.pixels16.empty() && state.pixels8.empty()))
        return std::nullopt;
    const double low = state.sliceLowestValue;
    const double high = state.sliceHighestValue;
    // A slice of one value still gets a window one unit wide about it.
    return WindowPreset{"Full range", std::max(high - low, 1.0), (low + high) / 2.0};
}

std::optional<WindowPreset> parseWindowPreset(const std::string& name, const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto trimmed = [](std::string part) {
        const std::size_t first = part.find_first_not_of(' ');
        if (first == std::string::npos) return std::string();
        return part.substr(first, part.find_last_not_of(' ') - first + 1);
    };
    const auto width = parseReal(trimmed(text.substr(0, slash)));
    const auto centre = parseReal(trimmed(text.substr(slash + 1)));
    if (!width || !centre || !std::isfinite(*width) || !std::isfinite(*centre) || !(*width > 0.0))
        return std::nullopt;
    return WindowPreset{name, *width, *centre};
}
