#include "Viewer.h"

#include "AnalyzeReader.h"
#include "AsciiText.h"
#include "DicomReader.h"
#include "FileNames.h"
#include "FormatRouter.h"
#include "IoError.h"
#include "JpegPicture.h"
#include "Messages.h"
#include "NiftiReader.h"
#include "Numbers.h"
#include "PixelLoader.h"
#include "Renderer.h"
#include "ValueSample.h"
#include "WindowLevel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace {

template <class T> void release(std::vector<T>& buffer) {
    std::vector<T>().swap(buffer);
}

// The hourglass for as long as it lives.
class BusyCursor {
  public:
    explicit BusyCursor(ViewerWindow& window) : window_(window) { window_.setBusy(true); }
    ~BusyCursor() { window_.setBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    ViewerWindow& window_;
};

constexpr std::int32_t smallestButtonZoom = 10;
constexpr std::int32_t largestButtonZoom = 500;
constexpr std::int32_t buttonZoomStep = 10;

} // namespace

Viewer::Viewer(ViewerWindow& window, BitmapFileReader readBitmap)
    : screen_(window), readBitmap_(std::move(readBitmap)) {
    state_.DICOMdata.ybrFlag = true;
    state_.browseFolder = currentFolder();
}

void Viewer::openImage(const std::string& name) {
    if (seriesIndex_ && fileFolder(name) != seriesIndex_->folder) seriesIndex_.reset();
    showOpened(name, [&] {
        if (state_.seriesLoading && isDicomdir(name))
            openDicomdir(name);
        else
            openNamedFile(name);
    });
}

// An open begun for name: nothing stays on screen after a failure. In series loading, what
// opened is placed in the series of its folder, read for a DICOM file of a series when the open
// read none.
void Viewer::showOpened(const std::string& name, const std::function<void()>& open) {
    openingName_ = name;
    shownSeries_.reset();
    try {
        open();
    } catch (...) {
        showNoImage();
        throw;
    }
    if (!state_.imageOK) {
        showNoImage();
        return;
    }
    shownName_ = name;
    if (!state_.seriesLoading) return;
    if (!seriesIndex_ && !indexing_ && !state_.DICOMdata.seriesInstanceUID.empty())
        readSeriesOf(fileFolder(name));
    if (!seriesIndex_) return;
    if (const auto at = findFile(*seriesIndex_, state_.fileName)) {
        shownSeries_ = at->series;
        shownSet_ = at->volumeSet;
    }
}

void Viewer::readSeriesOf(const std::string& folder) {
    if (state_.seriesLoading)
        seriesIndex_ = std::make_shared<const SeriesIndex>(indexFolder(folder));
}

void Viewer::openSeries(std::size_t series, std::size_t set) {
    const std::shared_ptr<const SeriesIndex> index = seriesIndex_;
    if (!index || series >= index->series.size()) return;
    const std::vector<VolumeSet>& sets = index->series[series].volumeSets;
    if (set >= sets.size() || sets[set].volumes.empty() || sets[set].volumes.front().slices.empty())
        return;
    const std::string& first = sets[set].volumes.front().slices.front().file->path;
    const BusyCursor busy(screen_);
    if (fileFolder(first) == state_.browseFolder) state_.browseFileName = first;
    state_.DCMerrorRead = false;
    showOpened(first, [&] { openVolumeSet(sets[set]); });
    if (!state_.imageOK) return;
    screen_.showFrameNumber(DCMslice());
    screen_.showFrameCount(DCMimageSlices());
}

void Viewer::openNamedFile(const std::string& name) {
    // Whatever a reader or the loader may report, it is not reported over the previous picture.
    screen_.showPicture({});
    screen_.setImageControlSize({0, 0});
    screen_.showFrameNumber(0);
    screen_.showFrameCount(0);
    prefetch_.reset();
    series_.reset();
    seriesSet_.reset();
    indexing_.reset();
    seriesSlice_ = 0;
    volume_ = 1;
    forgetVolumeValues();
    startWindow_.reset();
    state_.fileCopy.reset();
    releaseImageBuffers();
    state_.intSlope = 1;
    state_.intIntercept = 0;
    state_.intScaling = true;
    state_.loadedSlice = 1;
    state_.imageOK = false;
    state_.fileName = name;
    state_.openingFile = true;
    headerOK_ = false;
    if (!pathExists(name)) {
        showMessage("Unable to find the file: " + name);
        return;
    }
    state_.fileCopy.emplace(name); // refuses what is not a regular file, at once
    const std::string extension = upperCaseText(fileExtension(name));
    if (extension == ".JPG" || extension == ".BMP")
        openPlainPicture(extension);
    else
        openMedicalImage(extension);
}

// Nothing of the previous file stays on screen: a black picture area, no frame numbers, the
// sliders at zero.
void Viewer::showNoImage() {
    state_.DCMsliceMinBright = 0;
    state_.DCMsliceMaxBright = 0;
    state_.DCMwinCenter = 0.0;
    state_.DCMwinWidth = 0.0;
    screen_.showPicture({});
    screen_.setImageControlSize({0, 0});
    screen_.repaint();
    screen_.showFrameNumber(0);
    screen_.showFrameCount(0);
    screen_.setSliders({});
}

void Viewer::openAndLabel(const std::string& name) {
    openImage(name);
    if (!state_.imageOK) return; // the labels were cleared
    screen_.showFrameNumber(DCMslice());
    screen_.showFrameCount(DCMimageSlices());
}

void Viewer::openChosenFile(const std::string& name) {
    const BusyCursor busy(screen_);
    state_.browseFileName = name;
    state_.DCMerrorRead = false; // a file the user chose always reports its failure
    seriesIndex_.reset();        // its folder is read afresh; steps through it reuse what was read
    openAndLabel(name);
    state_.browseFolder = fileFolder(name);
    listFolder(state_.browseFolder);
}

namespace {

// Below this many calibrated units a slice's range is stepped in fractions.
constexpr double fewUnits = 256.0;
// A fractional step leaves at least this many positions over the slice's range.
constexpr double fractionalPositions = 1000.0;

// The sliders' unit: 1, or for grey values in fractional calibrated units (a dose grid in Gy,
// MINC's 0..1) that span fewer than a few hundred units, the power of ten that gives the range
// 1000 to 10000 positions.
double sliderStep(const ViewerState& state, std::pair<double, double> span) {
    const double range = span.second - span.first;
    if (state.pixels16.empty() || state.intScaling || !(range > 0.0) || range >= fewUnits)
        return 1.0;
    return std::pow(10.0, std::floor(std::log10(range / fractionalPositions)));
}

} // namespace

SliderSettings Viewer::sliderSettings() const {
    SliderSettings sliders;
    const auto [lowest, highest] = valueSpan();
    sliders.step = sliderStep(state_, {lowest, highest});
    if (sliders.step == 1.0) {
        // The slice's statistics, widened to the volume's values once sampled.
        std::int32_t most = state_.DCMsliceMaxBright;
        std::int32_t least = state_.DCMsliceMinBright;
        if (volumeValues_ && !volumeValues_->empty()) {
            most = std::max(most, roundToInt32(highest));
            least = std::min(least, roundToInt32(lowest));
        }
        sliders.windowMaximum = clampToInt32(2 * std::int64_t{most});
        sliders.windowMinimum = clampToInt32(2 * std::int64_t{least});
        sliders.centreMaximum = most;
        sliders.centreMinimum = least;
    } else {
        // Widths from one step to twice the range: twice its values, as for whole units, would
        // leave out the narrow windows such slices need.
        sliders.windowMaximum = sliderPosition(2 * (highest - lowest), sliders.step);
        sliders.windowMinimum = 1;
        sliders.centreMaximum = sliderPosition(highest, sliders.step);
        sliders.centreMinimum = sliderPosition(lowest, sliders.step);
    }
    sliders.windowPosition = sliderPosition(state_.DCMwinWidth, sliders.step);
    sliders.centrePosition = sliderPosition(state_.DCMwinCenter, sliders.step);
    return sliders;
}

std::pair<double, double> Viewer::valueSpan() const {
    std::pair<double, double> span{state_.sliceLowestValue, state_.sliceHighestValue};
    if (volumeValues_ && !volumeValues_->empty()) {
        span.first = std::min(span.first, volumeValues_->lowest());
        span.second = std::max(span.second, volumeValues_->highest());
    }
    return span;
}

bool Viewer::greyImageShown() const {
    const DICOMdata& d = state_.DICOMdata;
    return state_.imageOK && !state_.openingFile && state_.pixelsRGB.empty() &&
           state_.colourTableLast == 0 && d.redLutSize == 0 && d.samplesPerPixel <= 1 &&
           (!state_.pixels16.empty() || !state_.pixels8.empty());
}

bool Viewer::storedWindowApplies() const {
    const DICOMdata& d = state_.DICOMdata;
    return state_.DCMuseRecommendedContrast && (d.realWindowWidth > 0 || d.windowWidth != 0);
}

SliceValues Viewer::shownSliceValues() const {
    const DICOMdata& d = state_.DICOMdata;
    return {series_ ? seriesSlice_ : state_.loadedSlice, state_.pixels16, state_.pixels8, d.slope,
            d.intercept};
}

std::shared_ptr<const ValueCounts> Viewer::volumeValues() {
    if (volumeValues_ || sampling_ || !greyImageShown()) return volumeValues_;
    const std::optional<VolumeRequest> request = shownVolume();
    if (!request) return nullptr;
    if (state_.sampleInBackground) {
        sampling_ = std::make_unique<ValueSampling>(*request, shownSliceValues());
        return nullptr;
    }
    const std::atomic<bool> never{false};
    volumeValues_ = std::make_shared<const ValueCounts>(
        sampleVolumeValues(*request, shownSliceValues(), never));
    return volumeValues_;
}

void Viewer::forgetVolumeValues() {
    sampling_.reset();
    volumeValues_.reset();
}

void Viewer::showWindow(const WindowRange& window) {
    state_.DCMwinCenter = window.centre;
    state_.DCMwinWidth = window.width;
    redraw(state_, screen_);
}

// Asked for now, the values being read are waited for.
bool Viewer::autoWindow() {
    volumeValues();
    if (sampling_) {
        sampling_->wait();
        collectVolumeValues();
    }
    if (!volumeValues_ || volumeValues_->empty()) return false;
    showWindow(robustWindow(*volumeValues_));
    return true;
}

bool Viewer::collectVolumeValues() {
    if (!sampling_ || !sampling_->finished()) return false;
    volumeValues_ = sampling_->values();
    sampling_.reset();
    if (!volumeValues_) volumeValues_ = std::make_shared<const ValueCounts>();
    if (volumeValues_->empty() ||
        startWindow_ != std::pair(state_.DCMwinCenter, state_.DCMwinWidth))
        return true;
    showWindow(robustWindow(*volumeValues_));
    startWindow_ = {state_.DCMwinCenter, state_.DCMwinWidth};
    return true;
}

void Viewer::resetWindow() {
    setDCMuseRecommendedContrast(state_.DCMuseRecommendedContrast);
    applyStartWindow();
}

// Grey images without a window of their own open at their volume's robust range: slice 1's
// extremes may be one value (padding, air) or one outlier's. In background sampling the slice
// shown sets the window until the volume's values come.
void Viewer::applyStartWindow() {
    startWindow_.reset();
    if (!state_.volumeStartWindow || !greyImageShown() || storedWindowApplies()) return;
    if (volumeValues_ || !state_.sampleInBackground || DCMimageSlices() < 2) {
        if (!autoWindow()) return;
    } else {
        volumeValues(); // starts reading them
        ValueCounts slice;
        addSliceValues(slice, shownSliceValues());
        if (slice.empty()) return;
        showWindow(robustWindow(slice));
    }
    startWindow_ = {state_.DCMwinCenter, state_.DCMwinWidth};
}

std::int32_t sliderPosition(double value, double step) {
    return roundToInt32(value / step);
}

void Viewer::showSlice(std::int32_t slice) {
    setDCMslice(slice);
    screen_.showFrameNumber(DCMslice());
}

void Viewer::firstFrame() {
    showSlice(1);
}

void Viewer::previousFrame() {
    showSlice(DCMslice() > 1 ? DCMslice() - 1 : DCMslice());
}

void Viewer::nextFrame() {
    showSlice(DCMslice() < DCMimageSlices() ? DCMslice() + 1 : DCMslice());
}

void Viewer::lastFrame() {
    showSlice(DCMimageSlices());
}

void Viewer::cineStep() {
    if (state_.cineOverVolumes && volumeCount() > 1) {
        showVolume(volume_ == volumeCount() ? 1 : volume_ + 1);
        screen_.showFrameNumber(DCMslice());
        return;
    }
    showSlice(DCMslice() == DCMimageSlices() ? 1 : DCMslice() + 1);
}

void Viewer::setZoom(std::int32_t percent) {
    state_.DCMbestFitZoom = false;
    screen_.showZoom(percent);
    setDCMzoomPct(percent);
}

void Viewer::zoomIn() {
    if (state_.buttonZoom < largestButtonZoom) {
        state_.buttonZoom += buttonZoomStep;
        setZoom(state_.buttonZoom);
    }
    screen_.showZoom(state_.buttonZoom);
}

void Viewer::zoomNormal() {
    state_.buttonZoom = 100;
    setZoom(100);
}

void Viewer::zoomOut() {
    if (state_.buttonZoom > smallestButtonZoom) {
        state_.buttonZoom -= buttonZoomStep;
        setZoom(state_.buttonZoom);
    }
    screen_.showZoom(state_.buttonZoom);
}

// Draws the slice again: the contrast reset makes the loader read it even though nothing else
// changed; the window stays.
void Viewer::reloadSlice() {
    loadSlice(true, state_.loadedSlice, state_.DCMwinWidth, state_.DCMwinCenter);
}

void Viewer::overlayButton() {
    static constexpr std::int32_t cycle[] = {0xFFFFFF, 0x00FFFF, 0x000000}; // white, yellow, black
    if (state_.overlayState < 3) {
        state_.DCMoverlayOn = true;
        state_.DCMoverlayColor = cycle[std::clamp(state_.overlayState, 0, 2)];
        drawOverlay(state_, screen_);
        screen_.repaint();
        ++state_.overlayState;
    } else {
        state_.DCMoverlayOn = false;
        reloadSlice();
        state_.overlayState = 0;
    }
}

void Viewer::overlayPositionButton() {
    state_.overlayPosition = state_.overlayPosition >= 3 ? 0 : state_.overlayPosition + 1;
    state_.DCMoverlayOn = false;
    reloadSlice();
    state_.DCMoverlayOn = true;
    drawOverlay(state_, screen_);
    screen_.repaint();
}

// Hidden files are left out; names are kept in name order, as the folder shows them.
void Viewer::listFolder(const std::string& folder) {
    std::vector<std::string> names = fileNamesInFolder(folder);
    std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return upperCaseText(a) < upperCaseText(b);
    });
    state_.folderFiles = std::move(names);
}

// The list index of browseFileName: the same name, or else the same name in another case
// (names may differ in case only on this system; the exact one keeps stepping moving).
std::int32_t Viewer::browsePosition() const {
    const std::string name = bareFileName(state_.browseFileName);
    const auto& files = state_.folderFiles;
    auto found = std::find(files.begin(), files.end(), name);
    if (found == files.end())
        found = std::find_if(files.begin(), files.end(), [&](const std::string& file) {
            return equalIgnoringCase(file, name);
        });
    return found == files.end() ? -1 : static_cast<std::int32_t>(found - files.begin());
}

// Opens the index-th name of the folder quietly; true when it was shown.
bool Viewer::openBrowsed(std::int32_t index) {
    const BusyCursor busy(screen_);
    state_.browseFileName =
        joinPath(state_.browseFolder, state_.folderFiles[static_cast<std::size_t>(index)]);
    if (!fileExists(state_.browseFileName)) {
        state_.DCMerrorRead = false;
        return false;
    }
    state_.DCMerrorRead = true;
    openAndLabel(state_.browseFileName);
    screen_.setSliders(sliderSettings());
    if (state_.overlayState > 0) state_.DCMoverlayOn = true;
    return state_.DCMerrorRead;
}

// The files of the series being left are its slices, not further files: a step passes over
// them (and stays where it was when it finds nothing else).
bool Viewer::passOver(const VolumeSet* leaving, std::int32_t index) {
    if (leaving == nullptr) return false;
    const std::string path =
        joinPath(state_.browseFolder, state_.folderFiles[static_cast<std::size_t>(index)]);
    const bool slice =
        std::any_of(leaving->volumes.begin(), leaving->volumes.end(), [&](const Volume& volume) {
            return std::any_of(volume.slices.begin(), volume.slices.end(),
                               [&](const SliceEntry& entry) { return entry.file->path == path; });
        });
    if (slice) state_.browseFileName = path;
    return slice;
}

void Viewer::openNext() {
    const ShownFile before = shownFile();
    const std::shared_ptr<const VolumeSet> leaving = seriesSet_;
    const auto count = static_cast<std::int32_t>(state_.folderFiles.size());
    bool tried = false;
    for (std::int32_t next = browsePosition() + 1; next < count; next = browsePosition() + 1) {
        if (passOver(leaving.get(), next)) continue;
        if (openBrowsed(next)) return;
        tried = true;
    }
    if (tried)
        showAgain(before);
    else
        state_.browseFileName = before.browseFileName;
}

void Viewer::openPrevious() {
    const ShownFile before = shownFile();
    const std::shared_ptr<const VolumeSet> leaving = seriesSet_;
    bool tried = false;
    for (std::int32_t previous = browsePosition() - 1;; previous = browsePosition() - 1) {
        state_.DCMerrorRead = true;
        if (previous < 0) break;
        if (passOver(leaving.get(), previous)) continue;
        if (openBrowsed(previous)) return;
        tried = true;
    }
    if (tried)
        showAgain(before);
    else
        state_.browseFileName = before.browseFileName;
}

Viewer::ShownFile Viewer::shownFile() const {
    return {state_.imageOK, shownName_,          state_.browseFileName, DCMslice(),
            volume_,        state_.DCMwinCenter, state_.DCMwinWidth};
}

// A step that found nothing to show goes back to the file it left, at its slice and window,
// and to its place in the folder.
void Viewer::showAgain(const ShownFile& file) {
    if (!file.shown) return;
    state_.browseFileName = file.browseFileName;
    state_.DCMerrorRead = true;
    const BusyCursor busy(screen_);
    indexNow_ = true;
    try {
        openAndLabel(file.name);
    } catch (...) {
        indexNow_ = false;
        throw;
    }
    indexNow_ = false;
    if (!state_.imageOK) return;
    if (series_) {
        state_.loadedSlice = 0; // drawn again in the window it had
        state_.DCMwinWidth = file.windowWidth;
        state_.DCMwinCenter = file.windowCentre;
        if (file.volume != volume_) switchSeriesVolume(static_cast<std::size_t>(file.volume) - 1);
        showSeriesSlice(file.slice);
        screen_.showFrameNumber(DCMslice());
    } else if (!state_.openingFile) {
        volume_ = std::clamp(file.volume, 1, volumeCount());
        loadSlice(false, storedSlice(file.slice), file.windowWidth, file.windowCentre);
        screen_.showFrameNumber(DCMslice());
    }
    screen_.setSliders(sliderSettings());
    if (state_.overlayState > 0) state_.DCMoverlayOn = true;
}

// JPEG and BMP pictures are shown as they are: no header, window, overlay or frame buffer.
void Viewer::openPlainPicture(const std::string& extension) {
    std::optional<Picture> picture = extension == ".JPG"
                                         ? decodeJpegPicture(state_.fileCopy->bytes())
                                         : readBitmap_(state_.fileName);
    if (!picture) throw IoError("Unable to read the picture " + state_.fileName);
    DICOMdata& d = state_.DICOMdata;
    d.xDim = picture->width;
    d.yDim = picture->height;
    d.zDim = 1;
    state_.displayWidth = d.xDim;
    state_.displayHeight = d.yDim;
    screen_.showPicture(std::move(*picture));
    screen_.setImageControlSize({d.xDim, d.yDim});
    state_.imageOK = true;
    screen_.repaint();
}

void Viewer::openMedicalImage(const std::string& extension) {
    DICOMdata& d = state_.DICOMdata;
    bool& headerOK = headerOK_;
    // An Analyze or NIfTI pair is opened through its header, whichever half was chosen; the
    // halves may be named in any case (BRAIN.HDR with BRAIN.IMG). A 348-byte header without
    // NIfTI's magic is Analyze.
    const std::string header =
        extension == ".HDR" ? state_.fileName
                            : findFileIgnoringCase(replaceExtension(state_.fileName, ".hdr"));
    const bool pair = extension == ".HDR" || extension == ".IMG";
    const bool niftiPair = pair && isNiftiHeaderFile(header);
    const bool dicom =
        !pair && routeHeader(state_.fileCopy->bytes(), state_.fileName) == HeaderFormat::dicom;
    if (pair && !niftiPair && fileSize(header) == 348) {
        state_.fileName = header;
        readAnalyzeHeader(state_.fileName, d, headerOK, state_.imageOK);
    } else {
        if (niftiPair) state_.fileName = header;
        readDICOMheader(state_.fileName, state_.imageOK, headerOK, d);
    }
    checkIntScaling(state_);
    state_.fileSlope = d.slope;
    state_.fileIntercept = d.intercept;
    if (d.elscintCompressed) {
        showMessage("Unable to decode Elscint compressed images. You may want to convert these "
                    "images with Voxtrel.");
        state_.imageOK = false;
    }
    takeOverFrameTable();
    state_.colourTableLast = 0;
    if (paletteTables.redLut.empty()) {
        state_.DCMcolorScheme = d.photometric == 1 ? -1 : 1;
        buildColourTables(state_);
    }
    state_.DCMwinCenter = 0.0;
    state_.DCMwinWidth = 0.0;
    if (d.yDim < 1 || d.xDim < 1 || !headerOK || !state_.imageOK) {
        refuseImage(false);
        return;
    }
    if (!sliceCountBacked(state_)) {
        refuseImage(true);
        return;
    }
    state_.openingFile = false;
    state_.loadedSlice = 0;
    if (d.redLutSize > 0 || d.samplesPerPixel > 1) { // colour: shown as stored at first
        d.windowCenter = 127;
        d.windowWidth = 255;
        state_.DCMsliceMinBright = 0;
        state_.DCMsliceMaxBright = 255;
        state_.DCMwinCenter = 127.0;
        state_.DCMwinWidth = 0.0;
        state_.brightnessCenter = 128;
        state_.contrastAngle = 128;
    }
    const std::size_t messagesBefore = messagesShown();
    loadSlice(true, openingSlice(dicom), -1.0, 0.0);
    // A first slice that cannot be drawn (the picture stays empty) makes the open fail,
    // reported once.
    if (screen_.pictureSize().width == 0)
        refuseImage(messagesShown() != messagesBefore);
    else if (dicomdirSeries_)
        adoptSeries(std::move(dicomdirSeries_), 0, 1);
    else if (state_.seriesLoading && d.zDim <= 1 && !d.seriesInstanceUID.empty())
        loadSeriesOf(state_.fileName);
    else if (state_.seriesLoading && d.zDim > 1)
        loadFramesOf(state_.fileName);
    applyStartWindow();
}

namespace {

// The middle of n slices, counted from 1: ceil(n / 2).
std::int32_t middleSlice(std::int32_t slices) {
    return static_cast<std::int32_t>((std::int64_t{slices} + 1) / 2);
}

} // namespace

// Where a volume's anatomy is: its middle, not a first slice of air or padding. A DICOM file's
// frames make a volume only where they stand in one stack; a cine's frames are times, played
// from the first. A series (a DICOMDIR's too) opens at the file it was opened by.
std::int32_t Viewer::openingSlice(bool dicom) const {
    const DICOMdata& d = state_.DICOMdata;
    if (!state_.openAtMiddleSlice || d.zDim < 2 || dicomdirSeries_) return 1;
    const bool stacked = d.imagePositionPatient && d.lastFramePosition &&
                         *d.lastFramePosition != *d.imagePositionPatient;
    return dicom && !stacked ? 1 : middleSlice(d.zDim);
}

// An enhanced multi-frame file whose frames make several volumes (time points, echoes), or one
// stored out of order: its frames become the slices of those volumes. A cine of one position
// keeps its frames as slices, in the order stored.
void Viewer::loadFramesOf(const std::string& name) {
    std::optional<IndexedFile> file = readIndexedFile(name);
    if (!file) return;
    std::optional<VolumeSet> set =
        volumesOfFile(std::make_shared<const IndexedFile>(std::move(*file)));
    const auto oneSlice = [](const Volume& volume) { return volume.slices.size() < 2; };
    if (!set || std::all_of(set->volumes.begin(), set->volumes.end(), oneSlice)) return;
    const bool openedAtMiddle = state_.loadedSlice != 1;
    adoptSeries(std::make_shared<const VolumeSet>(std::move(*set)), 0, 1);
    // The frames' order along the normal has its own middle.
    if (series_ && openedAtMiddle) showSeriesSlice(middleSlice(DCMimageSlices()));
}

// A DICOMDIR, the index of a CD: its largest series opens from its first slice, as a folder's
// file would. One that lists no image is refused as any other file that holds none.
void Viewer::openDicomdir(const std::string& name) {
    const std::optional<Dicomdir> directory = readDicomdir(name);
    SeriesIndex index = directory ? indexDicomdir(*directory) : SeriesIndex{};
    if (index.series.empty()) {
        openNamedFile(name);
        return;
    }
    seriesIndex_ = std::make_shared<const SeriesIndex>(std::move(index));
    openVolumeSet(seriesIndex_->series.front().volumeSets.front());
}

// A volume set of the index opens at its first volume, from its first slice's file, which
// becomes its slice 1.
void Viewer::openVolumeSet(const VolumeSet& set) {
    dicomdirSeries_ = std::make_shared<const VolumeSet>(set);
    try {
        openNamedFile(dicomdirSeries_->volumes.front().slices.front().file->path);
    } catch (...) {
        dicomdirSeries_.reset();
        throw;
    }
    dicomdirSeries_.reset();
}

// The folder's headers are read (not its pixels), or taken from the index a step within the
// folder kept, and the volume holding the file found; a volume of one slice leaves the file
// shown alone.
void Viewer::loadSeriesOf(const std::string& name) {
    const std::string folder = fileFolder(name);
    if (seriesIndex_ && seriesIndex_->folder == folder) {
        adoptSeriesOf(seriesIndex_, name);
    } else if (state_.indexInBackground && !indexNow_) {
        indexing_ = std::make_unique<FolderIndexing>(folder, 2);
    } else {
        adoptSeriesOf(std::make_shared<const SeriesIndex>(indexFolder(folder)), name);
    }
}

std::optional<FolderIndexing::Progress> Viewer::indexingProgress() const {
    if (!indexing_) return std::nullopt;
    return indexing_->progress();
}

bool Viewer::collectSeries() {
    std::optional<SeriesIndex> index = indexing_ ? indexing_->take() : std::nullopt;
    if (!index) return false;
    indexing_.reset();
    const std::optional<std::pair<double, double>> startWindow = startWindow_;
    adoptSeriesOf(std::make_shared<const SeriesIndex>(std::move(*index)), state_.fileName);
    if (!series_) return false;
    if (startWindow == std::pair(state_.DCMwinCenter, state_.DCMwinWidth)) applyStartWindow();
    screen_.showFrameNumber(DCMslice());
    screen_.showFrameCount(DCMimageSlices());
    return true;
}

void Viewer::readSeriesAgain() {
    if (indexing_ || !state_.imageOK || !state_.seriesLoading) return;
    indexing_ = std::make_unique<FolderIndexing>(fileFolder(state_.fileName), 2);
}

// The index is kept (for the series list): the file's set is copied out of it.
void Viewer::adoptSeriesOf(std::shared_ptr<const SeriesIndex> index, const std::string& name) {
    seriesIndex_ = std::move(index);
    const auto at = findFile(*seriesIndex_, name);
    if (!at) return;
    shownSeries_ = at->series;
    shownSet_ = at->volumeSet;
    const VolumeSet& set = seriesIndex_->series[at->series].volumeSets[at->volumeSet];
    adoptSeries(std::make_shared<const VolumeSet>(set), at->volume,
                static_cast<std::int32_t>(at->slice) + 1);
}

// The volume's slices become the image's, the slice given shown, and the set's other volumes
// are reachable; a set of one volume of one slice leaves the file shown alone.
void Viewer::adoptSeries(std::shared_ptr<const VolumeSet> set, std::size_t volume,
                         std::int32_t slice) {
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    const auto tooMany = [&](const Volume& each) { return each.slices.size() > most; };
    if (volume >= set->volumes.size() || set->volumes.size() > most ||
        std::any_of(set->volumes.begin(), set->volumes.end(), tooMany) ||
        (set->volumes.size() == 1 && set->volumes.front().slices.size() < 2))
        return;
    seriesSet_ = std::move(set);
    switchSeriesVolume(volume);
    seriesSlice_ = slice;
    seriesSlices_.at(seriesSlice_, 1);
    if (incompleteFolder_.empty() || fileFolder(state_.fileName) != incompleteFolder_)
        for (const std::string& text : series_->messages) showMessage(text);
}

// The set's volume (0-based) becomes the one stepped through; the slice shown stays until the
// next is drawn.
void Viewer::switchSeriesVolume(std::size_t volume) {
    series_ = std::shared_ptr<const Volume>(seriesSet_, &seriesSet_->volumes[volume]);
    volume_ = static_cast<std::int32_t>(volume) + 1;
    prefetch_.reset(); // what it holds is keyed by the places of another volume's slices
    prefetch_.setSeries(series_);
    forgetVolumeValues();
}

std::int32_t Viewer::volumeCount() const {
    if (seriesSet_) return static_cast<std::int32_t>(seriesSet_->volumes.size());
    return state_.imageOK ? std::max(state_.DICOMdata.volumeCount, 1) : 1;
}

std::optional<VolumeRequest> Viewer::shownVolume() const {
    if (!state_.imageOK) return std::nullopt;
    const DICOMdata& d = state_.DICOMdata;
    VolumeRequest request;
    request.source = SliceSource::of(state_, series_);
    request.firstSlice = series_ ? 1 : storedSlice(1);
    request.dims = {d.xDim, d.yDim, DCMimageSlices()};
    request.geometry = shownGeometry();
    return request;
}

VolumeGeometry Viewer::shownGeometry() const {
    const DICOMdata& d = state_.DICOMdata;
    std::optional<std::array<double, 6>> orientation = d.imageOrientationPatient;
    std::optional<Vector3> first = d.imagePositionPatient;
    std::optional<Vector3> last = d.lastFramePosition;
    double spacing = d.zMM;
    if (series_) {
        if (seriesSet_->orientation) orientation = seriesSet_->orientation;
        first = series_->slices.front().position;
        last = series_->slices.back().position;
        spacing = series_->spacing;
    }
    return stackGeometry(orientation, first, last, DCMimageSlices(), {d.xMM, d.yMM, spacing});
}

std::optional<WorldFrame> Viewer::worldFrame() const {
    if (!state_.imageOK) return std::nullopt;
    const DICOMdata& d = state_.DICOMdata;
    WorldFrame frame;
    frame.geometry = shownGeometry();
    frame.dims = {d.xDim, d.yDim, DCMimageSlices()};
    // The file's stored axes, which the display layout may have turned, in their stored order.
    const std::optional<AxisMapping> stored =
        d.voxelToRas ? nearestAxes(*d.voxelToRas) : std::nullopt;
    if (stored && !series_) {
        frame.storedVoxelToRas = d.voxelToRas;
        for (std::size_t axis = 0; axis < 3; ++axis)
            frame.storedDims[axis] =
                frame.dims[static_cast<std::size_t>(stored->patientAxis[axis])];
    }
    return frame;
}

// The series' volumes may differ in their number of slices: the slice number is kept within
// the new volume's.
void Viewer::showVolume(std::int32_t volume) {
    if (!state_.imageOK) return;
    volume = std::clamp(volume, 1, volumeCount());
    if (volume == volume_) return;
    if (seriesSet_) {
        const std::int32_t slice = seriesSlice_;
        switchSeriesVolume(static_cast<std::size_t>(volume) - 1);
        seriesSlice_ = 0; // nothing of the new volume is shown yet
        showSeriesSlice(std::clamp(slice, 1, DCMimageSlices()));
        return;
    }
    const std::int32_t slice = DCMslice();
    volume_ = volume;
    forgetVolumeValues();
    loadSlice(false, storedSlice(slice), state_.DCMwinWidth, state_.DCMwinCenter);
}

// The loader's number for a slice of the volume shown: the file's volumes stand one after another.
std::int32_t Viewer::storedSlice(std::int32_t slice) const {
    const std::int64_t stored =
        std::int64_t{volume_ - 1} * std::max(state_.DICOMdata.zDim, 1) + slice;
    return clampToInt32(stored);
}

std::int32_t Viewer::DCMslice() const {
    if (series_) return seriesSlice_;
    const std::int64_t before = std::int64_t{volume_ - 1} * std::max(state_.DICOMdata.zDim, 1);
    return clampToInt32(state_.loadedSlice - before);
}

// Another file of the series becomes the one whose pixels are loaded; the window, zoom and the
// picture on screen stay until its slice is drawn.
bool Viewer::takeSeriesFile(const std::string& path) {
    releaseImageBuffers();
    frameTable.clear();
    state_.fileName = path;
    state_.loadedSlice = 0;
    bool imageOK = false;
    readDICOMheader(state_.fileName, imageOK, headerOK_, state_.DICOMdata);
    checkIntScaling(state_);
    state_.fileSlope = state_.DICOMdata.slope;
    state_.fileIntercept = state_.DICOMdata.intercept;
    takeOverFrameTable();
    return imageOK && headerOK_ && sliceCountBacked(state_);
}

// A file that no longer reads as it did when indexed shows a black picture at its place.
void Viewer::showSeriesSlice(std::int32_t slice) {
    if (!state_.imageOK || slice < 1 || slice > DCMimageSlices()) return;
    const SliceEntry& entry = series_->slices[static_cast<std::size_t>(slice) - 1];
    const bool wrapped = slice == 1 && seriesSlice_ == DCMimageSlices(); // cine goes round
    seriesSlices_.at(slice, slice < seriesSlice_ && !wrapped ? -1 : 1);
    seriesSlice_ = slice;
    if (entry.file->path != state_.fileName && !takeSeriesFile(entry.file->path)) {
        screen_.showPicture({});
        screen_.repaint();
        return;
    }
    loadSlice(false, entry.frame, state_.DCMwinWidth, state_.DCMwinCenter);
}

// The open fails: quietly when the caller asked for quiet (and is told through DCMerrorRead),
// otherwise with the general message unless a more precise one was given.
void Viewer::refuseImage(bool alreadyReported) {
    state_.imageOK = false;
    state_.openingFile = true;
    if (state_.DCMerrorRead)
        state_.DCMerrorRead = false;
    else if (!alreadyReported)
        showMessage("Error reading image.");
    releaseImageBuffers();
}

void Viewer::takeOverFrameTable() {
    const std::size_t count = frameTable.frameOffsetCount();
    if (count == 0) return;
    if (count <= mostFrameTableEntries) {
        state_.setSliceTable(std::move(frameTable));
    } else {
        state_.imageOK = false;
        showMessage("This ECAT file has too many slices (" + std::to_string(count) + ").");
    }
    frameTable.clear();
}

void Viewer::releaseImageBuffers() {
    release(state_.pixelsRGB);
    release(state_.pixels16);
    release(state_.pixels8);
    state_.loadedReduction = 0;
    paletteTables.clear();
    state_.colourTableLast = 0;
    release(state_.sliceOffsets);
    release(state_.sliceSizes);
    release(state_.sliceFragments);
}

// Loads and draws a slice. Its rescale folds the 16-bit mapping into a single-precision slope and
// intercept: a slice whose values lie beyond what those hold (float64 data, a vast scaling)
// cannot be shown truly, and shows nothing.
void Viewer::loadSlice(bool resetContrast, std::int32_t slice, double width, double center) {
    LoadPixels(state_, screen_, resetContrast, slice, width, center, prepared());
    const DICOMdata& d = state_.DICOMdata;
    if (std::isfinite(d.slope) && std::isfinite(d.intercept)) return;
    showMessage("This slice holds values too large to show (beyond 3.4e38 in magnitude).");
    screen_.showPicture({});
    screen_.repaint();
}

PreparedSlices* Viewer::prepared() {
    if (series_) return &seriesSlices_;
    return &prefetch_;
}

std::int32_t Viewer::DCMimageSlices() const {
    if (series_) return static_cast<std::int32_t>(series_->slices.size());
    return state_.DICOMdata.zDim >= 2 ? state_.DICOMdata.zDim : 1;
}

void Viewer::setDCMbestFitZoom(bool on) {
    state_.DCMbestFitZoom = on;
    redrawAtZoom();
}

void Viewer::setDCMcolorScheme(std::int32_t scheme) {
    state_.DCMcolorScheme = scheme;
    buildColourTables(state_);
    reload(state_.DCMwinWidth, state_.DCMwinCenter);
}

void Viewer::setDCMfilename(const std::string& name) {
    openAndLabel(name);
}

void Viewer::setDCMslice(std::int32_t slice) {
    if (series_) {
        showSeriesSlice(slice);
        return;
    }
    if (!state_.imageOK || slice > state_.DICOMdata.zDim) return;
    loadSlice(false, storedSlice(slice), state_.DCMwinWidth, state_.DCMwinCenter);
}

void Viewer::setDCMsmoothOn(bool on) {
    state_.DCMsmoothOn = on;
    redraw(state_, screen_);
}

void Viewer::setDCMuseRecommendedContrast(bool on) {
    state_.DCMuseRecommendedContrast = on;
    reload(-1.0, 0.0);
}

void Viewer::setDCMwinCenter(double centre) {
    state_.DCMwinCenter = centre;
    redraw(state_, screen_);
}

void Viewer::setDCMwinWidth(double width) {
    state_.DCMwinWidth = width;
    redraw(state_, screen_);
}

void Viewer::setDCMzoomPct(std::int32_t percent) {
    state_.DCMzoomPct = percent;
    redrawAtZoom();
}

// Loads the shown slice again, whatever was loaded.
void Viewer::reload(double width, double center) {
    const std::int32_t slice = state_.loadedSlice;
    state_.loadedSlice = 0;
    loadSlice(false, slice, width, center);
}

// The key the prefetcher knows the loaded slice by: its place in the series, or its frame.
std::int32_t Viewer::preparedKey() const {
    return series_ ? seriesSlice_ : state_.loadedSlice;
}

bool Viewer::collectFullResolution() {
    if (state_.loadedReduction == 0 || !prefetch_.holds(preparedKey())) return false;
    showFullResolution();
    return true;
}

// The loaded slice decoded whole: taken from the prefetcher, which decodes it first, or read
// now.
void Viewer::showFullResolution() {
    const bool automatic = state_.reducedAutomaticWindow &&
                           state_.DCMwinCenter == state_.reducedWindowCentre &&
                           state_.DCMwinWidth == state_.reducedWindowWidth;
    const bool reduce = std::exchange(state_.reducedFirstPicture, false);
    reload(automatic ? -1.0 : state_.DCMwinWidth, automatic ? 0.0 : state_.DCMwinCenter);
    state_.reducedFirstPicture = reduce;
    screen_.setSliders(sliderSettings());
}

// A zoom that shows more detail than a reduced slice holds brings the whole slice.
void Viewer::redrawAtZoom() {
    if (state_.loadedReduction > 0) {
        if (state_.DCMbestFitZoom) bestFitZoom(state_, screen_);
        const std::int64_t pixels = std::int64_t{state_.DICOMdata.xDim} * state_.DICOMdata.yDim;
        if (reductionForZoom(pixels, state_.DCMzoomPct) < state_.loadedReduction) {
            showFullResolution();
            return;
        }
    }
    redraw(state_, screen_);
}
