// The whole program as a user drives it: a file of any format opened as the window opens it,
// then the settings changed (colour scheme, smoothing, zoom, the window with its extremes, the
// overlay) and every slice stepped through, forward and back, with the frames decoded ahead.
// The input: a byte choosing the file's format (by the names that route it), seven bytes of
// settings, then the file; formats with a second file split it as their own targets do.
#include "FuzzSupport.h"
#include "IoError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace {

// How the file part of an input holds a second file.
enum class Split { none, lengthFirst, analyzePair };

struct Format {
    const char* headerName;
    const char* dataName;
    Split split;
};

constexpr std::array<Format, 17> formats{{
    {"input.dcm", "", Split::none},
    {"input.v", "", Split::none},
    {"input.hv", "data.img", Split::lengthFirst},
    {"input+orig.HEAD", "input+orig.BRIK", Split::lengthFirst},
    {"input.cub", "", Split::none},
    {"input.vff", "", Split::none},
    {"input.PAR", "input.REC", Split::lengthFirst},
    {"input.mnc", "", Split::none},
    {"input.tif", "", Split::none},
    {"input.PIC", "", Split::none},
    {"input.MR", "", Split::none},
    {"input.ima", "", Split::none},
    {"input.els", "", Split::none},
    {"input.pkr", "", Split::none},
    {"pair.img", "pair.hdr", Split::analyzePair},
    {"input.jpg", "", Split::none},
    {"input", "", Split::none},
}};

constexpr std::size_t settingsBytes = 7;
// Enough to reach every kind of slice; a file claiming millions of one-bit slices is no slower.
constexpr std::int32_t mostSlicesStepped = 300;

// Windows that once overflowed the level tables, beside ordinary ones.
constexpr std::array<std::array<double, 2>, 8> windows{{{-2000000000.0, 1.0},
                                                        {-10000000.0, 0.001},
                                                        {2000000000.0, 1.0},
                                                        {0.0, 0.0},
                                                        {40.0, 400.0},
                                                        {127.0, 255.0},
                                                        {-1024.0, -5.0},
                                                        {1e300, 1e-300}}};

void clearScratchFolder() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder(), error))
        std::filesystem::remove(entry.path(), error);
}

// Writes the file (and its second file) and returns the name to open; nothing when the input
// is too short for its format.
std::optional<std::string> writeFiles(const Format& format, std::span<const std::uint8_t> file) {
    switch (format.split) {
    case Split::none:
        return writeScratchFile(format.headerName, file);
    case Split::lengthFirst:
        return writeHeaderAndData(format.headerName, format.dataName, file);
    case Split::analyzePair:
        return writeAnalyzePair(file);
    }
    return std::nullopt;
}

void changeSettings(Viewer& viewer, std::span<const std::uint8_t> settings) {
    static constexpr std::int32_t schemes[] = {1, -1, 2, -2, 0, 7, -7, 1};
    viewer.setDCMcolorScheme(schemes[settings[0] % 8]);
    viewer.setDCMsmoothOn((settings[1] & 1) != 0);
    viewer.setDCMbestFitZoom((settings[1] & 2) != 0);
    viewer.setDCMuseRecommendedContrast((settings[1] & 4) != 0);
    static constexpr std::int32_t zooms[] = {100, 10, 1, 250, 500, 33, 0, -50};
    viewer.setDCMzoomPct(zooms[settings[2] % 8]);
    if (settings[3] & 8) viewer.zoomIn();
    if (settings[3] & 16) viewer.zoomOut();
    const auto& window = windows[settings[3] % windows.size()];
    viewer.setDCMwinCenter(window[0]);
    viewer.setDCMwinWidth(window[1]);
    for (int click = 0; click < settings[4] % 5; ++click) viewer.overlayButton();
    if (settings[4] & 8) viewer.overlayPositionButton();
}

// Every slice forward as cine plays them, then some back, then the first and last.
void stepThroughSlices(Viewer& viewer, std::span<const std::uint8_t> settings) {
    const std::int32_t slices = std::min(viewer.DCMimageSlices(), mostSlicesStepped);
    for (std::int32_t step = 0; step < slices; ++step) {
        viewer.cineStep();
        if (step == settings[5] % 16)
            viewer.setDCMwinWidth(windows[settings[6] % windows.size()][1]);
    }
    for (std::int32_t step = 0; step < std::min(slices, 8); ++step) viewer.previousFrame();
    viewer.lastFrame();
    viewer.firstFrame();
    viewer.nextFrame();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzViewer fuzzViewer;
    if (size < 1 + settingsBytes) return 0;
    const std::span<const std::uint8_t> input(data, size);
    const Format& format = formats[input[0] % formats.size()];
    const std::span<const std::uint8_t> settings = input.subspan(1, settingsBytes);
    clearScratchFolder();
    const auto name = writeFiles(format, input.subspan(1 + settingsBytes));
    if (!name) return 0;
    Viewer& viewer = fuzzViewer.viewer();
    // Half the inputs open at their volume's robust range, read from a sample of their slices.
    viewer.state().volumeStartWindow = (settings[1] & 8) != 0;
    try {
        viewer.openAndLabel(*name);
        if (!viewer.state().imageOK) return 0;
        changeSettings(viewer, settings);
        stepThroughSlices(viewer, settings);
    } catch (const IoError&) {
        // a read error ends the command, as the window's guard does
    }
    return 0;
}
