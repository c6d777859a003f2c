// di_export: the viewer's core on the command line. Every verb opens the file by the window's
// own road, so its messages, outcome and pictures are the viewer's.
#include "DICOMdataFields.h"
#include "ExportScreen.h"
#include "IoError.h"
#include "Messages.h"
#include "Numbers.h"
#include "PictureImage.h"
#include "PixelLoader.h"
#include "Viewer.h"

#include <QGuiApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t framesListed = 8;

constexpr std::string_view usage = R"(usage: di_export --info FILE
       di_export FILE [settings] --png OUT.png
       di_export FILE [settings] --raw OUT
       di_export FILE [settings] --all-slices DIR
       di_export --help

Opens FILE as the viewer does and
  --info            prints every image-description field as name=value, one a
                    line, in record order; then headerOK, imageOK, the frame
                    table (count and first entries as offset,size), the palette
                    table counts, the size of the picture made and how the
                    frame was read or decoded (codec=)
  --png OUT.png     writes the picture the viewer would show
  --raw OUT         writes the loaded frame buffer as it is in memory, before
                    any window: 16-bit samples little-endian, bytes, or RGB triples
  --all-slices DIR  writes the picture of every slice as DIR/slice-0001.png, ...

settings, applied in this order after the open:
  --scheme S        colour scheme: 1 grey, -1 inverted, 2 colour scale, -2 inverted
  --smooth on|off   bilinear smoothing of zoomed pictures (default on)
  --zoom P          zoom in percent (default 100)
  --slice N         the slice to show (default 1)
  --width W --center C   the window, in calibrated units (8-bit and colour: levels)
  --overlay         writes the patient and study block in white, as one click on the
                    window's Information button does (no overlay otherwise)

Messages the viewer shows go to standard error as "message: <text>".
Exit status: 0 when the image was accepted and a picture made, 1 otherwise,
2 on a usage error.
)";

enum class Verb { none, info, png, raw, allSlices };

struct Options {
    std::string file;
    Verb verb = Verb::none;
    std::string output;
    std::optional<std::int32_t> scheme, zoom, slice;
    std::optional<bool> smooth;
    bool overlay = false;
    std::optional<double> width, center;
};

std::optional<std::int32_t> integerArgument(const std::string& text) {
    return parseInteger(text);
}

// Reads the command line; nothing when it is not a valid one.
std::optional<Options> parseArguments(const std::vector<std::string>& arguments) {
    Options options;
    const auto setVerb = [&](Verb verb, const std::string& output) {
        if (options.verb != Verb::none) return false;
        options.verb = verb;
        options.output = output;
        return true;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        const std::string value = hasValue ? arguments[i + 1] : "";
        bool ok = true;
        if (argument == "--overlay") {
            options.overlay = true;
            continue;
        }
        if (argument == "--info") {
            ok = hasValue && options.file.empty() && setVerb(Verb::info, "");
            options.file = value;
        } else if (!argument.starts_with("--")) {
            ok = options.file.empty();
            options.file = argument;
            continue;
        } else if (!hasValue)
            ok = false;
        else if (argument == "--png")
            ok = setVerb(Verb::png, value);
        else if (argument == "--raw")
            ok = setVerb(Verb::raw, value);
        else if (argument == "--all-slices")
            ok = setVerb(Verb::allSlices, value);
        else if (argument == "--scheme")
            ok = (options.scheme = integerArgument(value)).has_value();
        else if (argument == "--zoom")
            ok = (options.zoom = integerArgument(value)).has_value();
        else if (argument == "--slice")
            ok = (options.slice = integerArgument(value)).has_value();
        else if (argument == "--width")
            ok = (options.width = parseReal(value)).has_value();
        else if (argument == "--center")
            ok = (options.center = parseReal(value)).has_value();
        else if (argument == "--smooth") {
            ok = value == "on" || value == "off";
            options.smooth = value == "on";
        } else
            ok = false;
        if (!ok) return std::nullopt;
        ++i;
    }
    if (options.file.empty() || options.verb == Verb::none) return std::nullopt;
    return options;
}

void applySettings(Viewer& viewer, const Options& options) {
    if (options.scheme) viewer.setDCMcolorScheme(*options.scheme);
    if (options.smooth) viewer.setDCMsmoothOn(*options.smooth);
    if (options.zoom) viewer.setDCMzoomPct(*options.zoom);
    if (options.slice) viewer.setDCMslice(*options.slice);
    if (options.width) viewer.setDCMwinWidth(*options.width);
    if (options.center) viewer.setDCMwinCenter(*options.center);
    if (options.overlay) viewer.overlayButton();
}

void printInfo(const Viewer& viewer, const ExportScreen& screen) {
    const ViewerState& state = viewer.state();
    for (const auto& [name, value] : describeFields(state.DICOMdata))
        std::cout << name << '=' << value << '\n';
    std::cout << "headerOK=" << (viewer.headerOK() ? "true" : "false") << '\n'
              << "imageOK=" << (state.imageOK ? "true" : "false") << '\n'
              << "frameOffsetCount=" << state.sliceTableCount() << '\n';
    const std::size_t listed = std::min(state.sliceOffsets.size(), framesListed);
    for (std::size_t i = 0; i < listed; ++i)
        std::cout << "frame[" << i << "]=" << state.sliceOffsets[i] << ',' << state.sliceSizes[i]
                  << '\n';
    const QImage picture = screen.shownImage();
    std::cout << "redLutCount=" << paletteTables.redLut.size() << '\n'
              << "greenLutCount=" << paletteTables.greenLut.size() << '\n'
              << "blueLutCount=" << paletteTables.blueLut.size() << '\n'
              << "picture=" << picture.width() << 'x' << picture.height() << '\n'
              << "codec=" << state.frameCodec << '\n';
}

bool writePicture(const ExportScreen& screen, const std::string& path) {
    const QImage picture = screen.shownImage();
    return !picture.isNull() && picture.save(QString::fromStdString(path), "PNG");
}

// The loaded frame buffer as it is in memory; 16-bit samples little-endian.
bool writeRaw(const ViewerState& state, const std::string& path) {
    const std::vector<std::uint8_t> bytes = loadedFrameBytes(state);
    if (bytes.empty()) return false;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool writeAllSlices(Viewer& viewer, ExportScreen& screen, const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::int32_t slices = viewer.DCMimageSlices();
    for (std::int32_t slice = 1; slice <= slices; ++slice) {
        const int before = screen.picturesShown();
        viewer.setDCMslice(slice);
        if (slice > 1 && screen.picturesShown() == before) return false;
        char name[32];
        std::snprintf(name, sizeof name, "slice-%04d.png", slice);
        if (!writePicture(screen, (std::filesystem::path(folder) / name).string())) return false;
    }
    return true;
}

int run(const Options& options) {
    ExportScreen screen;
    Viewer viewer(screen, readBitmapFile);
    viewer.setDCMoverlayOn(false);
    viewer.openImage(options.file);
    const bool accepted = viewer.state().imageOK && screen.picturesShown() > 0;
    if (options.verb == Verb::info) {
        printInfo(viewer, screen);
        return accepted ? 0 : 1;
    }
    if (!accepted) return 1;
    applySettings(viewer, options);
    switch (options.verb) {
    case Verb::png:
        return writePicture(screen, options.output) ? 0 : 1;
    case Verb::raw:
        return writeRaw(viewer.state(), options.output) ? 0 : 1;
    case Verb::allSlices:
        return writeAllSlices(viewer, screen, options.output) ? 0 : 1;
    default:
        return 1;
    }
}

// Qt wants a private runtime folder and complains on standard error when the session has none
// (a shell over ssh, a container, cron); the tool prints nothing but its own output, so it makes
// one of its own.
void useOwnRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("di_export-runtime-" + std::to_string(::getuid()));
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.string()));
}

} // namespace

int main(int argc, char** argv) {
    // Text of the overlay needs the font system of a GUI application; no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    useOwnRuntimeFolder();
    QGuiApplication application(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments == std::vector<std::string>{"--help"}) {
        std::cout << usage;
        return 0;
    }
    const auto options = parseArguments(arguments);
    if (!options) {
        std::cerr << usage;
        return 2;
    }
    try {
        return run(*options);
    } catch (const IoError& error) {
        std::cerr << "error: " << error.what() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        showMessage(outOfMemoryMessage);
        return 1;
    }
}
