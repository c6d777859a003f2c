#pragma once
// The viewer without a toolkit: the state of the open image, opening files, and the logic of
// the thirty published properties. The window (or the tool) supplies the Screen.
#include "Dicomdir.h"
#include "FolderIndexing.h"
#include "FramePrefetch.h"
#include "Screen.h"
#include "SeriesIndex.h"
#include "ValueCounts.h"
#include "ValueSample.h"
#include "ViewerState.h"
#include "VolumeReading.h"
#include "WorldCoordinates.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// Reads a ".BMP" picture with the toolkit's own reader.
using BitmapFileReader = std::function<std::optional<Picture>(const std::string& path)>;

// Ranges and positions of the two window sliders (width and centre). A position stands for
// position × step in the window's units: whole units, or a fraction where a slice's values span
// only a few units.
struct SliderSettings {
    std::int32_t windowMinimum = 0, windowMaximum = 0, windowPosition = 0;
    std::int32_t centreMinimum = 0, centreMaximum = 0, centrePosition = 0;
    double step = 1.0;
};

// The position of a slider that stands nearest to value (rounded).
std::int32_t sliderPosition(double value, double step);

// The window around the picture: its read-outs, sliders and cursor.
class ViewerWindow : public Screen {
  public:
    virtual void showFrameNumber(std::int32_t frameNumber) = 0;
    virtual void showFrameCount(std::int32_t frameCount) = 0;
    virtual void showZoom(std::int32_t percent) = 0;
    virtual void setSliders(const SliderSettings& sliders) = 0;
    // The hourglass while true.
    virtual void setBusy(bool busy) = 0;
};

// The prefetcher keys a series' slices by their place in the series, where the loader asks by
// the frame of the slice's file.
class SeriesSlices : public PreparedSlices {
  public:
    explicit SeriesSlices(PreparedSlices& prefetch) : prefetch_(prefetch) {}
    void at(std::int32_t slice, int direction) {
        slice_ = slice;
        direction_ = direction;
    }
    std::optional<PreparedSlice> take(const ViewerState& state, std::int32_t) override {
        return prefetch_.take(state, slice_);
    }
    void shown(const ViewerState& state, std::int32_t, int) override {
        prefetch_.shown(state, slice_, direction_);
    }

  private:
    PreparedSlices& prefetch_;
    std::int32_t slice_ = 1;
    int direction_ = 1;
};

class Viewer {
  public:
    Viewer(ViewerWindow& window, BitmapFileReader readBitmap);

    ViewerState& state() { return state_; }
    const ViewerState& state() const { return state_; }

    // Opens a file: a plain picture, or a medical image shown from slice 1. Failures are
    // reported by message and leave nothing on screen; the outcome is left in imageOK.
    void openImage(const std::string& name);
    // openImage, then the frame labels show 1 and the slice count (nothing after a failure).
    void openAndLabel(const std::string& name);
    // A file chosen in the open dialog: opened, and its folder listed for browsing.
    void openChosenFile(const std::string& name);
    // The sliders' ranges and positions from the loaded slice (with the volume's values, once
    // sampled) and the window.
    SliderSettings sliderSettings() const;
    // The lowest and highest value the sliders and a window drag span: the loaded slice's, widened
    // to the volume's sampled values once they are known.
    std::pair<double, double> valueSpan() const;
    // The calibrated values of the grey volume shown, from a sample of its slices, read once for
    // it; null while no grey image is shown, and in background sampling until collected (the
    // first call starts the reading).
    std::shared_ptr<const ValueCounts> volumeValues();
    // Sets the window to the robust range of volumeValues() (waiting for them where they are
    // being read) and redraws; false (nothing changed) without grey values.
    bool autoWindow();
    // In background sampling, takes the volume's values once read: the window follows them
    // where it still stands at the start window. True when they were taken.
    bool collectVolumeValues();
    bool samplingValues() const { return sampling_ != nullptr; }
    // The window an image opens with, again: the file's own where it stores one and the viewer
    // uses it, else (with volumeStartWindow) the volume's robust range, else the slice's range.
    void resetWindow();
    void releaseImageBuffers();
    // The name the image on screen was opened by (a header, where the pixels lie elsewhere).
    const std::string& shownName() const { return shownName_; }
    // In series loading, the volume of the file opened when it has more than one slice: its
    // slices are the image's slices. Null otherwise.
    const Volume* series() const { return series_.get(); }
    // The volumes (time points, echoes) of the image: those stored one after another in the
    // file, or those of the series' volume set. The slice number is that within the volume shown.
    std::int32_t volumeCount() const;
    std::int32_t volume() const { return volume_; }
    // Shows volume v (kept within the image's) at the same slice number, in the same window.
    void showVolume(std::int32_t volume);
    // What reading the volume shown whole takes (for the planes): its slices, size and place
    // in the patient. Nothing while no image is shown.
    std::optional<VolumeRequest> shownVolume() const;
    // Where the voxels of the volume shown lie, as the file's own world tells it (for the
    // position read-out and "Go to coordinate"). Nothing while no image is shown.
    std::optional<WorldFrame> worldFrame() const;
    // In background indexing, how far the reading of the shown file's folder has come; nothing
    // when no folder is being read.
    std::optional<FolderIndexing::Progress> indexingProgress() const;
    // Takes the series once its folder was read: the file shown becomes its slice, the slice
    // labels follow. True when the series changed what is shown.
    bool collectSeries();
    // Reads the shown file's folder again in the background, for files that came since (a
    // series being retrieved): collectSeries takes it. Nothing while a reading is under way.
    void readSeriesAgain();
    // A folder whose series is not whole (being retrieved into it, or whose retrieval failed):
    // the series read of it are not judged for uneven spacing or tilt, since the slices missing
    // are known to be missing. Empty for none.
    void setIncompleteFolder(std::string folder) { incompleteFolder_ = std::move(folder); }
    // Shows the whole slice in place of the reduced one shown first, once it was decoded in the
    // background (the window from its values where the automatic window stands). True when it
    // was shown.
    bool collectFullResolution();

    // The name of the last file an open was begun for, shown or not.
    const std::string& openingName() const { return openingName_; }
    // Whether the last open's header reader recognised and read the header.
    bool headerOK() const { return headerOK_; }

    // Frame stepping and cine play (over the volumes where the state asks and there are
    // several); each shows the slice number afterwards.
    void firstFrame();
    void previousFrame();
    void nextFrame();
    void lastFrame();
    void cineStep();
    // Shows a slice (kept within the image's) and its number, as the frame buttons do.
    void showSlice(std::int32_t slice);

    // The zoom buttons, stepping by ten between 10 and 500.
    void zoomIn();
    void zoomNormal();
    void zoomOut();

    // The overlay buttons: white, yellow, black text, then none; the next corner.
    void overlayButton();
    void overlayPositionButton();

    // Folder browsing: the names of the folder's files, and stepping through them. Files that
    // cannot be shown are skipped without a message; a step that finds none shows again the
    // file it started from.
    void listFolder(const std::string& folder);
    void openNext();
    void openPrevious();

    // The published properties.
    std::int32_t DCMtool() const { return 1; }
    void setDCMtool(std::int32_t) {}
    bool DCMbestFitZoom() const { return state_.DCMbestFitZoom; }
    void setDCMbestFitZoom(bool on);
    std::int32_t DCMcolorScheme() const { return state_.DCMcolorScheme; }
    void setDCMcolorScheme(std::int32_t scheme);
    const std::string& DCMfilename() const { return state_.fileName; }
    void setDCMfilename(const std::string& name);
    std::int32_t DCMimageHt() const { return state_.DICOMdata.yDim; }
    std::int32_t DCMimageSlices() const;
    std::int32_t DCMimageWid() const { return state_.DICOMdata.xDim; }
    double DCMintercept() const { return state_.DICOMdata.intercept; }
    double DCMlineMM() const { return state_.DCMlineMM; }
    bool DCMloadMultipleFiles() const { return state_.DCMloadMultipleFiles; }
    void setDCMloadMultipleFiles(bool on) { state_.DCMloadMultipleFiles = on; }
    double DCMmmHt() const { return state_.DICOMdata.yMM; }
    double DCMmmSlices() const { return state_.DICOMdata.zMM; }
    double DCMmmWid() const { return state_.DICOMdata.xMM; }
    void setDCMmmWid(double millimetres) { state_.DICOMdata.xMM = millimetres; }
    std::int32_t DCMrecWinCenter() const { return state_.DICOMdata.windowCenter; }
    std::int32_t DCMrecWinWidth() const { return state_.DICOMdata.windowWidth; }
    std::int32_t DCMslice() const;
    void setDCMslice(std::int32_t slice);
    std::int32_t DCMsliceMaxBright() const { return state_.DCMsliceMaxBright; }
    std::int32_t DCMsliceMinBright() const { return state_.DCMsliceMinBright; }
    double DCMslope() const { return state_.DICOMdata.slope; }
    bool DCMsmoothOn() const { return state_.DCMsmoothOn; }
    void setDCMsmoothOn(bool on);
    bool DCMuseRecommendedContrast() const { return state_.DCMuseRecommendedContrast; }
    void setDCMuseRecommendedContrast(bool on);
    double DCMwinCenter() const { return state_.DCMwinCenter; }
    void setDCMwinCenter(double centre);
    double DCMwinWidth() const { return state_.DCMwinWidth; }
    void setDCMwinWidth(double width);
    std::int32_t DCMzoomPct() const { return state_.DCMzoomPct; }
    void setDCMzoomPct(std::int32_t percent);
    bool DCMYBRflag() const { return state_.DICOMdata.ybrFlag; }
    void setDCMYBRflag(bool on) { state_.DICOMdata.ybrFlag = on; }
    bool DCMerrorRead() const { return state_.DCMerrorRead; }
    void setDCMerrorRead(bool on) { state_.DCMerrorRead = on; }
    bool DCMoverlayOn() const { return state_.DCMoverlayOn; }
    void setDCMoverlayOn(bool on) { state_.DCMoverlayOn = on; }
    std::int32_t DCMoverlayColor() const { return state_.DCMoverlayColor; }
    void setDCMoverlayColor(std::int32_t colour) { state_.DCMoverlayColor = colour; }

    // In series loading, the series of the folder (or DICOMDIR) of the file last opened, as read
    // for it: null when series loading is off or no DICOM file with a Series Instance UID (nor a
    // DICOMDIR) of that folder was opened. Opening a file of the same folder keeps it, unless the
    // file reads it again (a single-frame DICOM file, to find its volume).
    std::shared_ptr<const SeriesIndex> seriesIndex() const { return seriesIndex_; }
    // The series of seriesIndex() that the image on screen belongs to, and its volume set.
    std::optional<std::size_t> shownSeries() const { return shownSeries_; }
    std::size_t shownSet() const { return shownSet_; }
    // In series loading, reads the series of a folder's files into seriesIndex(), opening none.
    void readSeriesOf(const std::string& folder);
    // Opens a series of seriesIndex(): the first volume of a volume set (the largest unless
    // another is named), from slice 1, its failure reported as a chosen file's. The frame labels
    // follow.
    void openSeries(std::size_t series, std::size_t set = 0);

  private:
    // The shown stack's place in the patient: the series' slice positions, or the image's.
    VolumeGeometry shownGeometry() const;
    // What a folder step leaves, so that it can come back when it finds nothing to show.
    struct ShownFile {
        bool shown = false;
        std::string name;
        std::string browseFileName;
        std::int32_t slice = 1;
        std::int32_t volume = 1;
        double windowCentre = 0.0;
        double windowWidth = 0.0;
    };

    void openNamedFile(const std::string& name);
    void showNoImage();
    void refuseImage(bool alreadyReported);
    ShownFile shownFile() const;
    void showAgain(const ShownFile& file);
    void setZoom(std::int32_t percent);
    void reloadSlice();
    std::int32_t browsePosition() const;
    bool openBrowsed(std::int32_t index);
    bool passOver(const VolumeSet* leaving, std::int32_t index);
    void openPlainPicture(const std::string& extension);
    void openMedicalImage(const std::string& extension);
    std::int32_t openingSlice(bool dicom) const;
    void takeOverFrameTable();
    void loadSeriesOf(const std::string& name);
    void loadFramesOf(const std::string& name);
    void adoptSeriesOf(std::shared_ptr<const SeriesIndex> index, const std::string& name);
    void openDicomdir(const std::string& name);
    void adoptSeries(std::shared_ptr<const VolumeSet> set, std::size_t volume, std::int32_t slice);
    void switchSeriesVolume(std::size_t volume);
    bool takeSeriesFile(const std::string& path);
    void showSeriesSlice(std::int32_t slice);
    std::int32_t storedSlice(std::int32_t slice) const;
    PreparedSlices* prepared();
    void loadSlice(bool resetContrast, std::int32_t slice, double width, double center);
    void reload(double width, double center);
    std::int32_t preparedKey() const;
    void showFullResolution();
    void redrawAtZoom();
    bool greyImageShown() const;
    bool storedWindowApplies() const;
    void applyStartWindow();
    SliceValues shownSliceValues() const;
    void showWindow(const WindowRange& window);
    void forgetVolumeValues();

    ViewerState state_;
    FramePrefetch prefetch_;
    SeriesSlices seriesSlices_{prefetch_};
    ViewerWindow& screen_;
    BitmapFileReader readBitmap_;
    bool headerOK_ = false;
    std::string shownName_; // the name the image on screen was opened by
    std::string openingName_;
    std::shared_ptr<const VolumeSet> seriesSet_; // the set series_ belongs to
    std::shared_ptr<const Volume> series_;
    // A DICOMDIR's largest series, for the open of its first file.
    std::shared_ptr<const VolumeSet> dicomdirSeries_;
    std::int32_t seriesSlice_ = 0;             // the slice of series_ shown, 1-based
    std::int32_t volume_ = 1;                  // the volume shown, 1-based
    std::unique_ptr<FolderIndexing> indexing_; // the folder of the file shown, being read
    bool indexNow_ = false;                    // a file shown again takes its series back at once
    std::shared_ptr<const SeriesIndex> seriesIndex_;
    std::optional<std::size_t> shownSeries_;
    std::size_t shownSet_ = 0;
    std::shared_ptr<const ValueCounts> volumeValues_; // of the volume shown, once sampled
    std::unique_ptr<ValueSampling> sampling_;         // reading them in the background
    // The window applyStartWindow set, while nothing has changed it: a series collected later
    // takes its own.
    std::optional<std::pair<double, double>> startWindow_;
    std::string incompleteFolder_;

    void showOpened(const std::string& name, const std::function<void()>& open);
    void openVolumeSet(const VolumeSet& set);
};
