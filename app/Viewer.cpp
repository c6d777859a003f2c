/*
 * Opens an image file by name and keeps the viewer's state in step with it. JPEG and BMP pictures
 * go straight to the screen. Any other file goes through an Analyze or DICOM header reader, then
 * integer-scaling detection, the global frameTable and the colour tables, and finally LoadPixels.
 * Each open first resets state_ and releases the pixel, palette and slice buffers, so nothing from
 * the previous file survives. The setters store one display setting and then either redraw the
 * loaded pixels or reload the shown slice.
 */
#include "Viewer.h"

#include "AnalyzeReader.h"
#include "DicomReader.h"
#include "FileNames.h"
#include "IoError.h"
#include "JpegPicture.h"
#include "Messages.h"
#include "Numbers.h"
#include "PixelLoader.h"
#include "Renderer.h"
#include "WindowLevel.h"

#include <algorithm>
#include <cmath>

namespace {

// The viewer takes over at most this many frame-table entries.
constexpr std::size_t largestFrameTable = 5120;

// Only ASCII a–z change, which is enough to compare extensions without regard to case: ".jpg"
// becomes ".JPG".
std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Swapping with an empty vector gives back the capacity too, which clear() would keep.
template <class T> void release(std::vector<T>& buffer) {
    std::vector<T>().swap(buffer);
}

} // namespace

Viewer::Viewer(Screen& screen, BitmapFileReader readBitmap)
    : screen_(screen), readBitmap_(std::move(readBitmap)) {
    // Set only here; openImage itself never resets it.
    state_.DICOMdata.ybrFlag = true;
}

// The reset runs before the existence check, so a missing file still leaves no image, imageOK
// false and all buffers released.
void Viewer::openImage(const std::string& name) {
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
    if (!fileExists(name)) {
        showMessage("Unable to find the file: " + name);
        return;
    }
    // The held copy is made only for an existing file; the JPEG path decodes from its bytes.
    state_.fileCopy.emplace(name);
    const std::string extension = upperCase(fileExtension(name));
    if (extension == ".JPG" || extension == ".BMP")
        openPlainPicture(extension);
    else
        openMedicalImage(extension);
}

void Viewer::openAndLabel(const std::string& name) {
    openImage(name);
    // The label counts frames from 1 up to DCMimageSlices, which is never below 1.
    screen_.showFrameLabels(1, DCMimageSlices());
}

// JPEG and BMP pictures are shown as they are: no header, window, overlay or frame buffer.
void Viewer::openPlainPicture(const std::string& extension) {
    // A JPEG is decoded from the held copy, while a BMP is read by name through the reader given
    // to the constructor.
    std::optional<Picture> picture = extension == ".JPG"
                                         ? decodeJpegPicture(state_.fileCopy->bytes())
                                         : readBitmap_(state_.fileName);
    // This path throws rather than showing a message, and imageOK stays false.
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
    // An Analyze pair is opened through its 348-byte header, whichever half was chosen.
    const std::string header = replaceExtension(state_.fileName, ".hdr");
    // For example, "scan.IMG" is opened as "scan.hdr" when that file is exactly 348 bytes; with
    // any other size the file goes to the DICOM reader. fileName is replaced by the header's path.
    if ((extension == ".HDR" || extension == ".IMG") && fileSize(header) == 348) {
        state_.fileName = header;
        readAnalyzeHeader(state_.fileName, d, headerOK, state_.imageOK);
    } else {
        readDICOMheader(state_.fileName, state_.imageOK, headerOK, d);
    }
    // Runs right after the header read so the slope and intercept it checks are the ones just
    // read.
    checkIntScaling();
    if (d.elscintCompressed) {
        showMessage("Unable to decode Elscint compressed images. You may want to convert these "
                    "images with Voxtrel.");
        state_.imageOK = false;
    }
    // Must follow the header read, which fills frameTable.
    takeOverFrameTable();
    state_.colourTableLast = 0;
    // Colour tables are built only when the read left no red palette. Photometric 1 picks scheme
    // -1, any other value picks 1.
    if (paletteTables.redLut.empty()) {
        state_.DCMcolorScheme = d.photometric == 1 ? -1 : 1;
        buildColourTables(state_);
    }
    state_.DCMwinCenter = 0.0;
    state_.DCMwinWidth = 0.0;
    // A set DCMerrorRead suppresses the generic message for this one failure and is cleared.
    if (d.yDim < 1 || d.xDim < 1 || !headerOK || !state_.imageOK) {
        if (state_.DCMerrorRead)
            state_.DCMerrorRead = false;
        else
            showMessage("Error reading image.");
        releaseImageBuffers();
        return;
    }
    state_.openingFile = false;
    // Zero means no slice is loaded, as in reload, so LoadPixels reads slice 1 afresh.
    state_.loadedSlice = 0;
    // A palette or multi-sample image starts with the full 0–255 window centred at 127.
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
    LoadPixels(state_, screen_, true, 1, -1.0, 0.0);
}

void Viewer::takeOverFrameTable() {
    // With no entries, the slice vectors stay as releaseImageBuffers left them, empty.
    const std::size_t count = frameTable.frameOffsetCount();
    if (count == 0) return;
    // A table of 5120 entries is taken over; one of 5121 marks the image unusable.
    if (count <= largestFrameTable) {
        state_.sliceOffsets = frameTable.frameOffsets;
        state_.sliceSizes = frameTable.frameSizes;
    } else {
        state_.imageOK = false;
        showMessage("This ECAT file has too many slices (" + std::to_string(count) + ").");
    }
    // Cleared in both cases, so the next header read starts with an empty table.
    frameTable.clear();
}

void Viewer::releaseImageBuffers() {
    release(state_.pixelsRGB);
    release(state_.pixels16);
    release(state_.pixels8);
    paletteTables.clear();
    state_.colourTableLast = 0;
    release(state_.sliceOffsets);
    release(state_.sliceSizes);
}

// For example, slope 2.0 with intercept -1024.0 gives intSlope 2 and intIntercept -1024, while
// slope 0.5 turns intScaling off. A slope of 0 is first treated as 1.
void Viewer::checkIntScaling() {
    DICOMdata& d = state_.DICOMdata;
    state_.intSlope = 1;
    state_.intIntercept = 0;
    state_.intScaling = true;
    if (d.slope == 0.0f) d.slope = 1.0f;
    const double slope = std::nearbyint(double{d.slope});
    const double intercept = std::nearbyint(double{d.intercept});
    // Whole numbers beyond 32 bits are no integer scaling either.
    if (slope != d.slope || intercept != d.intercept || std::abs(slope) > 2147483647.0 ||
        std::abs(intercept) > 2147483647.0) {
        state_.intScaling = false;
        return;
    }
    state_.intSlope = static_cast<std::int32_t>(slope);
    state_.intIntercept = static_cast<std::int32_t>(intercept);
}

// A zDim of 0 or 1 counts as one slice.
std::int32_t Viewer::DCMimageSlices() const {
    return state_.DICOMdata.zDim >= 2 ? state_.DICOMdata.zDim : 1;
}

void Viewer::setDCMbestFitZoom(bool on) {
    state_.DCMbestFitZoom = on;
    redraw(state_, screen_);
}

void Viewer::setDCMcolorScheme(std::int32_t scheme) {
    state_.DCMcolorScheme = scheme;
    buildColourTables(state_);
    // Rebuilt tables are applied by reloading the shown slice with the current window.
    reload(state_.DCMwinWidth, state_.DCMwinCenter);
}

void Viewer::setDCMfilename(const std::string& name) {
    openAndLabel(name);
}

void Viewer::setDCMslice(std::int32_t slice) {
    // A slice above zDim is ignored, as is any call while no image is loaded.
    if (!state_.imageOK || slice > state_.DICOMdata.zDim) return;
    LoadPixels(state_, screen_, false, slice, state_.DCMwinWidth, state_.DCMwinCenter);
}

void Viewer::setDCMsmoothOn(bool on) {
    state_.DCMsmoothOn = on;
    redraw(state_, screen_);
}

void Viewer::setDCMuseRecommendedContrast(bool on) {
    state_.DCMuseRecommendedContrast = on;
    // Reloads with the same -1.0 and 0.0 passed on a fresh open.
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
    redraw(state_, screen_);
}

// Loads the shown slice again, whatever was loaded.
void Viewer::reload(double width, double center) {
    // The slice is saved before loadedSlice is zeroed, so the same slice is read again.
    const std::int32_t slice = state_.loadedSlice;
    state_.loadedSlice = 0;
    LoadPixels(state_, screen_, false, slice, width, center);
}
