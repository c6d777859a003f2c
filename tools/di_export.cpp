// di_export: the viewer's core on the command line. Every verb opens the file by the window's
// own road, so its messages, outcome and pictures are the viewer's. Qt is loaded only for what
// needs it (the overlay's text, BMP pictures): every other verb starts in a few milliseconds, and
// many files in one call pay even that once.
#include "DICOMdataFields.h"
#include "DetachedWorkers.h"
#include "ExportOptions.h"
#include "ExportPlane.h"
#include "ExportScreen.h"
#include "FileNames.h"
#include "IoError.h"
#include "MappedFile.h"
#include "Measurement.h"
#include "Messages.h"
#include "Numbers.h"
#include "Orientation.h"
#include "PixelLoader.h"
#include "PngWriter.h"
#include "QtPartLoader.h"
#include "RegionOverSlices.h"
#include "SeriesAddress.h"
#include "SeriesUrl.h"
#include "TagList.h"
#include "Viewer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t framesListed = 8;

constexpr std::string_view usage = R"(usage: di_export --info FILE...
       di_export --tags FILE... [--slice N] [--series] [--volume V]
       di_export FILE [settings] --png OUT.png
       di_export FILE [settings] --raw OUT
       di_export FILE [settings] --all-slices DIR
       di_export FILE... [settings] --png DIR | --raw DIR | --all-slices DIR
       di_export FILE [settings] [--measure X1,Y1,X2,Y2] [--roi X,Y,W,H [--slices A-B]]
       di_export --help

Opens each FILE as the viewer does and
  --info            prints every image-description field as name=value, one a
                    line, in record order; then headerOK, imageOK, volumes=
                    (the volumes of a 4D image, 1 for most), the frame
                    table (count and first entries as offset,size), the palette
                    table counts, the size of the picture made and how the
                    frame was read or decoded (codec=) and the fragments of
                    encapsulated pixel data holding it (fragments=, 0 for
                    a frame not in fragments); text values without
                    DICOM's padding; with several files, each file's lines
                    follow a line file=FILE. A file that cannot be read prints
                    its message only
  --tags            prints every element of the DICOM file in the shape of
                    DCMTK's dcmdump: "(gggg,eeee) VR value", then "#" with the
                    length, value multiplicity and keyword; the items of
                    sequences indented two spaces a level, long values in
                    full. Of an enhanced multi-frame file, the per-frame
                    functional groups of the slice --slice N alone (default
                    1); with --series (and --volume), the file of that slice
                    of the series. Exit 1 when the file ends early or does not
                    parse (what was read is printed)
  --png OUT.png     writes the picture the viewer would show, as PNG: a single
                    OUT must end in .png
  --raw OUT         writes the loaded frame buffer as it is in memory, before
                    any window: 16-bit samples little-endian, bytes, or RGB triples
  --all-slices DIR  writes the picture of every slice as DIR/slice-0001.png, ...
  --measure X1,Y1,X2,Y2
                    prints distance_mm= between the two points, in the slice's
                    pixel coordinates (pixel (i, j) covers i..i+1, j..j+1);
                    distance_px= where the file gives no pixel spacing
  --roi X,Y,W,H     prints the statistics of the calibrated values (HU for CT)
                    of the pixels x in [X, X+W), y in [Y, Y+H) of the slice
                    shown: roi_pixels=, roi_mean=, roi_sd= (of the pixels, divided
                    by their count), roi_min=, roi_max=, roi_area_mm2= (or
                    roi_area_px=) and roi_unit=; the part outside the slice is
                    left out, a region with no pixel of it is an error (exit 1)
  --slices A-B      with --roi: the statistics of the same pixels of slices A
                    to B (from 1, inclusive, of the volume shown), each slice
                    through its own rescale: roi_slices=A-B, roi_voxels=,
                    roi_mean=, roi_sd=, roi_min=, roi_max=, roi_volume_ml=
                    (voxels x pixel spacing x spacing between slices; left out
                    where the file gives no pixel spacing) and roi_unit=
                    --measure and --roi follow any other verb's output, and may
                    be given alone
With several files (--png and --raw: also when OUT is a folder) the output is a
folder, made if need be, holding DIR/NAME.png, DIR/NAME.raw or
DIR/NAME/slice-0001.png, ..., where NAME is the file's name without its
extension; two files of one NAME are a usage error.

settings, applied in this order after the open:
  --scheme S        colour scheme: 1 grey, -1 inverted, 2 colour scale, -2 inverted
  --smooth on|off   bilinear smoothing of zoomed pictures (default on)
  --zoom P          zoom in percent, above 0 (default 100); a picture larger
                    than the memory budget, or longer than 32767 pixels a side,
                    is refused (exit 1)
  --volume V        the volume (time point, echo) of a 4D image or series to show
                    (default 1): slices, --all-slices and --info's zDim are those
                    of that volume. A volume beyond the image writes nothing
                    (exit 1)
  --slice N         the slice to show (default 1); with --info, the slice whose
                    description is printed (its rescale, for samples deeper than
                    16 bits). A slice beyond the image, or one that cannot be
                    shown, writes nothing (exit 1)
  --width W --center C   the window, in calibrated units (8-bit and colour: levels)
  --overlay         writes the patient and study block in white, as one click on the
                    window's Information button does (no overlay otherwise)
  --plane P         axial, coronal or sagittal: with --png or --raw, writes slice
                    --slice N (default 1) of that plane of the volume (read whole)
                    instead of the slice as stored. Axial slices count from the
                    feet, coronal from the front, sagittal from the patient's
                    right; pictures stand as radiologists read them (the
                    patient's right on the left) at the voxels' true
                    proportions; --raw writes the plane's voxel grid, 16-bit
                    little-endian stored values, rows top down
  --series          a single-frame DICOM file opens as the volume of its folder's
                    series that holds it (as di_view opens it): slices are the
                    files in order along the normal; --info's zDim counts them
                    and volumes= the series' volumes (echoes, time points)
A FILE may be a DICOMweb series address, http(s)://HOST[:PORT]/.../studies/UID/
series/UID: the series is retrieved into the cache (~/.cache/di-browser) and
opens as with --series; DIB_DICOMWEB_USER and DIB_DICOMWEB_PASSWORD, or
DIB_DICOMWEB_TOKEN, log in (over plain http only to the servers named in
DIB_DICOMWEB_PLAIN_HTTP, e.g. "http://pacs:8042"). A transfer that fails shows
what came (exit 1).

Messages the viewer shows go to standard error as "message: <text>", each
further line of a message indented under the first.
Exit status: 0 when every image was accepted and its picture made, 1 otherwise,
2 on a usage error (one line on standard error naming the argument at fault).
)";

// The viewer's messages break their lines with carriage returns, which a terminal would print
// over each other: each line goes on a line of its own, under the first.
std::string messageLines(const std::string& text) {
    constexpr std::string_view prefix = "message: ";
    std::string lines(prefix);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char character = text[at];
        if (character != '\r' && character != '\n') {
            lines += character;
            continue;
        }
        if (character == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        lines.append("\n").append(prefix.size(), ' ');
    }
    return lines + '\n';
}

class StandardErrorMessages : public MessageHandler {
  public:
    void showMessage(const std::string& text) override { std::cerr << messageLines(text); }
    bool askOkAbort(const std::string& text) override {
        showMessage(text);
        return true;
    }
} standardErrorMessages;

// A picture was shown since picturesBefore, and holds pixels: a series slice whose file cannot be
// read shows an empty one.
bool newPictureShown(const ExportScreen& screen, int picturesBefore) {
    return screen.picturesShown() != picturesBefore && !screen.shownPicture().empty();
}

// Shows the slice asked for; false when it cannot be shown, for the picture left on screen is
// then another slice's, or none. A slice that cannot be read was reported by the loader; one
// beyond the image is reported here. Slices below 1 show slice 1, as in the window.
bool showSlice(Viewer& viewer, const ExportScreen& screen, std::int32_t slice) {
    if (slice > viewer.DCMimageSlices()) {
        std::cerr << "error: the image has no slice " << slice << " (it has "
                  << viewer.DCMimageSlices() << ")\n";
        return false;
    }
    const std::int32_t before = viewer.DCMslice();
    const int picturesBefore = screen.picturesShown();
    viewer.setDCMslice(slice);
    return std::max(slice, 1) == before || newPictureShown(screen, picturesBefore);
}

// Shows the volume asked for at slice 1, as showSlice shows a slice.
bool showVolume(Viewer& viewer, const ExportScreen& screen, std::int32_t volume) {
    if (volume > viewer.volumeCount()) {
        std::cerr << "error: the image has no volume " << volume << " (it has "
                  << viewer.volumeCount() << ")\n";
        return false;
    }
    // The volume shown already (the file given is of that echo or time point) is shown as it is.
    if (volume == viewer.volume()) return true;
    const int picturesBefore = screen.picturesShown();
    viewer.showVolume(volume);
    if (newPictureShown(screen, picturesBefore)) return true;
    std::cerr << "error: volume " << volume << " could not be shown\n";
    return false;
}

// The settings in their order; false when the slice asked for cannot be shown.
bool applySettings(Viewer& viewer, const ExportScreen& screen, const Options& options) {
    if (options.scheme) viewer.setDCMcolorScheme(*options.scheme);
    if (options.smooth) viewer.setDCMsmoothOn(*options.smooth);
    if (options.zoom) viewer.setDCMzoomPct(*options.zoom);
    if (options.volume && !showVolume(viewer, screen, *options.volume)) return false;
    if (options.slice && !showSlice(viewer, screen, *options.slice)) return false;
    if (options.width) viewer.setDCMwinWidth(*options.width);
    if (options.center) viewer.setDCMwinCenter(*options.center);
    if (options.overlay) viewer.overlayButton();
    return true;
}

// DICOM pads text to an even length with a space (UIDs with a NUL), and some writers put
// spaces before it too; none of it is part of the value.
std::string_view withoutPadding(std::string_view value) {
    constexpr std::string_view padding(" \0", 2);
    const std::size_t first = value.find_first_not_of(padding);
    if (first == std::string_view::npos) return {};
    return value.substr(first, value.find_last_not_of(padding) - first + 1);
}

void printInfo(const Viewer& viewer, const ExportScreen& screen) {
    const ControlPicture picture = screen.shownPicture();
    const ViewerState& state = viewer.state();
    for (const auto& [name, value] : describeFields(state.DICOMdata)) {
        // A series' slices are its files: the file's own zDim is 1.
        const std::string slices = std::to_string(viewer.DCMimageSlices());
        std::cout << name << '='
                  << (name == "zDim" && viewer.series() ? slices : withoutPadding(value)) << '\n';
    }
    std::cout << "headerOK=" << (viewer.headerOK() ? "true" : "false") << '\n'
              << "imageOK=" << (state.imageOK ? "true" : "false") << '\n'
              << "volumes=" << viewer.volumeCount() << '\n';
    // Where the rows and the columns run, as the nearest axes' letters of the picture's right and
    // bottom edges (an oblique edge's second letter left out, as axis codes have one an axis).
    const DICOMdata& d = state.DICOMdata;
    const auto& iop = d.imageOrientationPatient;
    const EdgeLetters letters = iop ? edgeLetters(*iop) : EdgeLetters();
    const auto stored = d.voxelToRas ? nearestAxes(*d.voxelToRas) : std::nullopt;
    if (stored && !d.orientationSource.empty()) { // the transform used, and the stored axes
        std::cout << "orientation=" << d.orientationSource << ' ' << axisCodes(*stored) << '\n';
    } else if (!letters.right.empty() && !letters.bottom.empty()) {
        std::cout << "orientation=IOP " << letters.right.front() << letters.bottom.front() << '\n';
    } else {
        std::cout << "orientation=none\n";
    }
    std::cout << "frameOffsetCount=" << state.sliceTableCount() << '\n';
    const std::size_t listed = std::min(state.sliceOffsets.size(), framesListed);
    for (std::size_t i = 0; i < listed; ++i)
        std::cout << "frame[" << i << "]=" << state.sliceOffsets[i] << ',' << state.sliceSizes[i]
                  << '\n';
    std::cout << "redLutCount=" << paletteTables.redLut.size() << '\n'
              << "greenLutCount=" << paletteTables.greenLut.size() << '\n'
              << "blueLutCount=" << paletteTables.blueLut.size() << '\n'
              << "picture=" << picture.width() << 'x' << picture.height() << '\n'
              << "codec=" << state.frameCodec << '\n'
              << "fragments=" << sliceFragmentCount(state, state.loadedSlice) << '\n';
}

// The shortest text that reads back as the same number.
std::string exactText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The rectangle of --roi, in the slice's pixel coordinates.
Region roiRegion(const std::array<std::int32_t, 4>& roi) {
    const auto& [x, y, w, h] = roi;
    return {RegionShape::rectangle,
            {static_cast<double>(x), static_cast<double>(y)},
            {static_cast<double>(std::int64_t{x} + w), static_cast<double>(std::int64_t{y} + h)}};
}

void printStatistics(const RegionStatistics& statistics, const char* count) {
    std::cout << "roi_" << count << '=' << statistics.pixels << '\n'
              << "roi_mean=" << exactText(statistics.mean) << '\n'
              << "roi_sd=" << exactText(statistics.standardDeviation) << '\n'
              << "roi_min=" << exactText(statistics.minimum) << '\n'
              << "roi_max=" << exactText(statistics.maximum) << '\n';
}

// The statistics of --roi over the slices of --slices.
bool printRegionOverSlices(const Viewer& viewer, const Options& options) {
    const auto [first, last] = *options.slices;
    const std::optional<VolumeRequest> volume = viewer.shownVolume();
    const PixelSpacing spacing = pixelSpacing(viewer.state().DICOMdata);
    const RegionVolume outcome =
        volume ? regionOverSlices(*volume, roiRegion(*options.roi), first, last, spacing)
               : RegionVolume{std::nullopt, std::nullopt, "No image is shown."};
    if (!outcome.failure.empty()) {
        std::cerr << "error: --slices: " << outcome.failure << '\n';
        return false;
    }
    if (!outcome.statistics) {
        std::cerr << "error: --roi: the region holds no pixel of the " << volume->dims[0] << " x "
                  << volume->dims[1] << " slices\n";
        return false;
    }
    std::cout << "roi_slices=" << first << '-' << last << '\n';
    printStatistics(*outcome.statistics, "voxels");
    if (outcome.volumeMl) std::cout << "roi_volume_ml=" << exactText(*outcome.volumeMl) << '\n';
    std::cout << "roi_unit=" << sliceSamples(viewer.state()).unit << '\n';
    return true;
}

// The figures of --measure and --roi on the slice shown (or --roi over --slices); false when a
// region holds nothing to measure.
bool printMeasures(const Viewer& viewer, const Options& options) {
    const ViewerState& state = viewer.state();
    const PixelSpacing spacing = pixelSpacing(state.DICOMdata);
    const std::string unit = spacing.unit();
    if (const auto& m = options.measure)
        std::cout << "distance_" << unit << '='
                  << exactText(distance({(*m)[0], (*m)[1]}, {(*m)[2], (*m)[3]}, spacing)) << '\n';
    if (!options.roi) return true;
    const SliceSamples slice = sliceSamples(state);
    if (slice.empty()) {
        std::cerr << "error: --roi: the slice has no grey values (a colour image)\n";
        return false;
    }
    if (options.slices) return printRegionOverSlices(viewer, options);
    const auto statistics = regionStatistics(slice, roiRegion(*options.roi), spacing);
    if (!statistics) {
        std::cerr << "error: --roi: the region holds no pixel of the " << slice.width << " x "
                  << slice.height << " slice\n";
        return false;
    }
    printStatistics(*statistics, "pixels");
    std::cout << "roi_area_" << unit << (spacing.known ? "2=" : "=") << exactText(statistics->area)
              << '\n'
              << "roi_unit=" << slice.unit << '\n';
    return true;
}

bool cannotWrite(const std::string& path) {
    std::cerr << "error: cannot write " << path << '\n';
    return false;
}

// A picture far beyond any screen (a zoom of millions of percent) is refused, not written for
// hours: the window could not even have drawn it.
bool writePicture(const ExportScreen& screen, const std::string& path) {
    const AreaSize size = screen.controlSize();
    if (const auto refusal = pictureRefusal(size.width, size.height)) {
        std::cerr << "error: " << *refusal << '\n';
        return false;
    }
    if (screen.shownPicture().empty()) return false;
    return screen.writeShownPicture(path) || cannotWrite(path);
}

// The loaded frame buffer as it is in memory; 16-bit samples little-endian.
bool writeRaw(const ViewerState& state, const std::string& path) {
    const std::vector<std::uint8_t> bytes = loadedFrameBytes(state);
    if (bytes.empty()) return false;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file) || cannotWrite(path);
}

bool writeAllSlices(Viewer& viewer, ExportScreen& screen, const std::string& folder) {
    std::error_code error; // a folder that cannot be made shows as pictures that cannot be written
    std::filesystem::create_directories(folder, error);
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

// The file and frame whose elements --tags prints: the file itself at the slice asked for, or
// with --series the file that holds that slice of the series.
std::pair<std::string, std::int64_t> tagsSource(const std::string& fileName, const Options& options,
                                                QtPartLoader& qt) {
    const std::int64_t slice = std::max(options.slice.value_or(1), 1);
    if (!options.series) return {fileName, slice};
    ExportScreen screen(qt);
    Viewer viewer(screen, [](const std::string&) -> std::optional<Picture> { return {}; });
    viewer.setDCMoverlayOn(false);
    viewer.state().seriesLoading = true;
    viewer.openImage(fileName);
    if (!viewer.state().imageOK ||
        (options.volume && !showVolume(viewer, screen, *options.volume)) ||
        !showSlice(viewer, screen, static_cast<std::int32_t>(slice)))
        return {fileName, slice};
    return {viewer.state().fileName, viewer.state().loadedSlice};
}

int printTags(const std::string& fileName, const Options& options, QtPartLoader& qt) {
    const auto [path, frame] = tagsSource(fileName, options, qt);
    const MappedFile file(path);
    const TagList list = readTagList(file.bytes(), frame);
    if (!readAsDicom(list)) {
        std::cerr << "error: " << path << " is not a DICOM file: it has no elements to list\n";
        return 1;
    }
    printTagList(std::cout, list);
    if (list.complete) return 0;
    std::cout.flush();
    if (list.tooManyElements)
        std::cerr << "error: " << path << " holds more than " << mostTagElements
                  << " elements: the first ones are shown\n";
    else
        std::cerr << "error: " << path
                  << " ends early or does not parse after the elements shown\n";
    return 1;
}

// Opens one file and does the verb, writing to output.
int run(const std::string& fileName, const Options& options, const std::string& output,
        QtPartLoader& qt) {
    if (options.verb == Verb::tags) return printTags(fileName, options, qt);
    ExportScreen screen(qt);
    Viewer viewer(screen, [&qt](const std::string& path) -> std::optional<Picture> {
        const ExportQtPart* part = qt.part();
        return part ? part->readBitmapFile(path) : std::nullopt;
    });
    viewer.setDCMoverlayOn(false);
    viewer.state().seriesLoading = options.series;
    // Pictures start from the volume's window, as the viewer's do; other verbs, and a window
    // given in full, need none.
    viewer.state().volumeStartWindow =
        (options.verb == Verb::png || options.verb == Verb::allSlices) &&
        !(options.width && options.center);
    std::optional<RetrievedSeries> retrieved;
    if (looksLikeUrl(fileName)) {
        retrieved = retrieveSeriesAddress(fileName);
        if (!retrieved) return 1;
        viewer.state().seriesLoading = true;
        if (!retrieved->complete) viewer.setIncompleteFolder(fileFolder(retrieved->firstSlice));
    }
    viewer.openImage(retrieved ? retrieved->firstSlice : fileName);
    const bool accepted = viewer.state().imageOK && screen.picturesShown() > 0;
    // What came whole of an interrupted retrieval is still written, and the exit status tells.
    const bool whole = !retrieved || retrieved->complete;
    if (options.verb == Verb::info) {
        // A file that could not be read has no description: the message says it all.
        if (!viewer.state().fileCopy) return 1;
        // The rescale of deeper samples is the slice's own: the slice asked for is shown first.
        const bool shown =
            !accepted || ((!options.volume || showVolume(viewer, screen, *options.volume)) &&
                          (!options.slice || showSlice(viewer, screen, *options.slice)));
        printInfo(viewer, screen);
        if (!accepted || !shown) return 1;
        return printMeasures(viewer, options) && whole ? 0 : 1;
    }
    if (options.plane) { // --slice is the plane's
        Options singleView = options;
        singleView.slice.reset();
        if (!accepted || !applySettings(viewer, screen, singleView)) return 1;
        return writePlane(viewer, options, output) && whole ? 0 : 1;
    }
    if (!accepted || !applySettings(viewer, screen, options)) return 1;
    bool done = options.verb == Verb::none;
    switch (options.verb) {
    case Verb::png:
        done = writePicture(screen, output);
        break;
    case Verb::raw:
        done = writeRaw(viewer.state(), output);
        break;
    case Verb::allSlices:
        done = writeAllSlices(viewer, screen, output);
        break;
    default:
        break;
    }
    if (!done || !screen.overlaysDrawn()) return 1;
    return printMeasures(viewer, options) && whole ? 0 : 1;
}

int runGuarded(const std::string& fileName, const Options& options, const std::string& output,
               QtPartLoader& qt) {
    try {
        return run(fileName, options, output, qt);
    } catch (const IoError& error) {
        std::cerr << "error: " << error.what() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        showMessage(outOfMemoryMessage);
        return 1;
    }
}

// Runs the verb on every file in turn; 1 when any of them failed.
int runAll(const Options& options, const std::vector<std::string>& outputs) {
    if (options.verb != Verb::info && options.verb != Verb::none &&
        outputs.front() != options.output) {
        std::error_code error; // a folder that cannot be made shows as files that cannot be written
        std::filesystem::create_directories(options.output, error);
    }
    QtPartLoader qt;
    const bool several = options.files.size() > 1;
    int status = 0;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        // Messages go to standard error as they come: each block is flushed before the next file
        // opens, so that they stay in order where both streams meet.
        if (several &&
            (options.verb == Verb::info || options.verb == Verb::tags || options.measures()))
            std::cout << "file=" << options.files[i] << std::endl;
        if (runGuarded(options.files[i], options, outputs[i], qt) != 0) status = 1;
        if (several) std::cout.flush();
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const DetachedWorkersAwaited awaited;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
        std::cout << usage;
        return 0;
    }
    if (arguments.empty()) {
        std::cerr << usage;
        return 2;
    }
    installMessageHandler(&standardErrorMessages);
    try {
        const Options options = parseArguments(arguments);
        return runAll(options, outputNames(options));
    } catch (const UsageError& error) {
        std::cerr << "di_export: " << error.what() << "\n(di_export --help lists the options)\n";
        return 2;
    }
}
