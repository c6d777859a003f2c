#pragma once
// di_view's main window. It hosts the viewer window unchanged and adds what an everyday
// program needs: files and folders from the command line and by drag and drop, a menu bar with
// every command and its key, the picture fitted and centred in its area, the mouse on the
// picture (wheel for slices, Ctrl+wheel to zoom about the cursor, left-drag for the window,
// middle-drag to pan, double-click for best fit), the information block in the area's corner,
// the cine rate, a title naming the file and frame, a status line with the window, the value
// under the cursor and the last message, the list of the series beside the one shown, and the
// three-plane layout of the volume shown.
#include "DicomWebClient.h"

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InfoOverlay;
class PlanesView;
class ResultsTable;
class VolumeReading;
class QAction;
class MeasureLayer;
struct MeasuredSlice;
struct KeptMeasure;
struct Region;
struct RegionVolume;
struct WindowPreset;
class SeriesList;
class TagPanel;
class WindowPanel;
class SeriesRetrieval;
class QLabel;
class QMenu;
class QScrollArea;
class QSpinBox;
class QTimer;
class TDcmImage;

class ViewHost : public QMainWindow {
    Q_OBJECT

  public:
    // Whether messages also open the window's modal boxes (a screenshot run must not wait for
    // anyone, so its messages go to the status line and standard error only).
    enum class MessageBoxes { shown, suppressed };

    explicit ViewHost(MessageBoxes boxes = MessageBoxes::shown, QWidget* parent = nullptr);
    ~ViewHost() override;

    TDcmImage& window() { return *window_; }
    // The size of the viewer window in place of most of the screen (for a screenshot).
    void useViewerWindowSize();
    MeasureLayer& measureLayer() { return *measureLayer_; }
    ResultsTable& results() { return *results_; }

    // Shows the first of the paths that opens: a file, or of a folder its largest DICOM series,
    // or else its first readable file.
    // The folder of the file shown is the one that next/previous file walk. Every failure is
    // reported; true when an image is shown.
    bool openPaths(const QStringList& paths);
    // A DICOMweb series address: retrieved into the cache in the background, its first instance
    // shown once whole and the series growing as the rest comes. False when it is no such address.
    bool openAddress(const QString& address,
                     const std::optional<ServerSettings>& server = std::nullopt);
    // True while a series is being retrieved.
    bool retrieving() const { return retrieval_ != nullptr; }

    // The three-plane layout (on), or the single view. Turned on, the volume shown is read whole
    // first; one that cannot be held turns it off again, with a message saying why.
    void showPlanes(bool on);
    bool planesShown() const;
    // Whether the planes' volume is still being read.
    bool planesReading() const { return volumeReading_ != nullptr; }
    // Shows the slice a typed world position (millimetres in the image's convention) or voxel
    // ("voxel i j k") lies in, with the planes' cross-hair on it; false, with a message saying
    // why, when the text is no position of the image.
    bool goToCoordinate(const QString& typed);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    class StatusMessages;

    // Where a left-drag on the picture started, and the window it started from.
    struct WindowDrag {
        QPoint start;
        double centre = 0.0;
        double width = 0.0;
        double unitsPerPixel = 1.0;
        double step = 1.0; // the window moves by whole steps, as the sliders do
    };
    // Where a middle-drag started (global position) and the scroll bars then.
    struct Pan {
        QPoint start;
        int horizontal = 0;
        int vertical = 0;
    };

    bool openFile(const QString& path);
    bool openFolder(const QString& folder);
    void click(const char* button);
    QAction* addCommand(QMenu* menu, const QString& text, const QList<QKeySequence>& keys,
                        std::function<void()> command);
    void addMenus();
    void followOpenButtons();
    void followZoomButtons();
    void addCineRate();
    void fitFirstSize();
    void setFirstSize(QSize size, std::optional<QSize> room);
    int barsHeight() const;
    void stepVolume(int steps);
    void toggleCine();
    void toggleBestFit();
    void resetWindow();
    void zoomBy(double factor, QPoint anchor);
    void zoomKey(double factor);
    QPoint areaCentre() const;
    void wheel(QWheelEvent* event, QPoint inArea);
    void showWheelTarget();
    bool pictureMouse(QEvent* event);
    bool pan(QEvent* event);
    void dragWindow(QPoint position);
    bool hasFrame() const;
    QString valueText(QPoint position) const;
    QString worldText(std::int64_t x, std::int64_t y) const;
    QString shownTitle() const;
    void askCoordinate();
    void showMessageInWindow(const QString& text);
    void clearMessage();
    void fileShown();
    std::vector<QString> sliceLines() const;
    void refresh();

    TDcmImage* window_;
    QScrollArea* scrollBox_;
    QWidget* image_;
    QTimer* cineTimer_;
    QTimer* refit_;
    QTimer* wheelStep_;
    QTimer* indexPoll_;
    QTimer* fullResolutionPoll_; // a slice shown reduced waits for its whole decode
    QTimer* valuesPoll_;         // the volume's values, for the start window, are being read
    QLabel* status_;
    QLabel* message_;
    QLabel* notice_; // the last message again, over the empty picture area
    QLabel* zoomReadOut_;
    QLabel* volumeReadOut_ = nullptr;
    QSpinBox* cineRate_ = nullptr;
    InfoOverlay* overlay_;
    std::unique_ptr<StatusMessages> messages_;
    std::optional<QPoint> cursor_; // over the picture, in the image control's coordinates
    std::optional<WindowDrag> drag_;
    std::optional<Pan> pan_;
    int wheelAngle_ = 0;             // eighths of a degree not yet turned into steps
    std::optional<int> wheelTarget_; // the slice the wheel asks for, shown once events settle
    std::string shownFile_;          // the file the title names
    std::string messageFile_;        // the file being opened when the message was shown
    SeriesList* seriesList_ = nullptr;
    TagPanel* tagPanel_ = nullptr;
    WindowPanel* windowPanel_ = nullptr;
    void addWindowPanel();
    void followWindowPanel();
    void autoWindow();

    // The tools for looking closer (ViewHostInspect.cpp): measurements, window presets, invert,
    // the picture saved or copied as on screen.
    MeasureLayer* measureLayer_ = nullptr;
    void addInspectTools();
    MeasuredSlice measuredSlice() const;
    void applyPreset(const WindowPreset& preset);
    void addPresetsMenu();
    void invertGrey();
    QImage pictureOnScreen() const;
    void savePicture();

    // The measurements of the image shown as a table (ViewHostResults.cpp), and a region taken
    // over a run of slices.
    ResultsTable* results_ = nullptr;
    void addResultsTable(QMenu* tools);
    std::string shownImageKey() const;
    void followResults();
    void chooseMeasure(const KeptMeasure& measure);
    void askRegionSlices();
    RegionVolume regionOverShownSlices(const Region& region, std::int32_t first,
                                       std::int32_t last) const;

    std::unique_ptr<SeriesRetrieval> retrieval_;
    QTimer* retrievalPoll_ = nullptr;
    std::size_t retrievedSeen_ = 0; // instances tried, or that the series shown was read with
    bool retrievalShown_ = false;   // one of them is shown
    bool retrievalJudged_ = false;  // the series was read again once whole
    void followRetrieval();
    QString retrievalText() const;
    void openFromServer();

    void addSeriesList();

    PlanesView* planes_ = nullptr;
    QAction* planesAction_ = nullptr;
    QTimer* volumePoll_ = nullptr;
    QTimer* crossHairSlice_ = nullptr;
    void showCrossHairSlice();
    std::unique_ptr<VolumeReading> volumeReading_;
    // The file and volume the planes show (or are being read for).
    std::pair<std::string, std::int32_t> planesOf_;
    QString planesHover_; // the planes' pixel under the cursor
    void addPlanes();
    void readPlanesVolume();
    void collectPlanesVolume();
    void followPlanes();
    void startWindowDrag(QPoint at);
    bool openLargestSeries(const std::string& folder);
    void openSeries(int series, int set = 0);
    void toggleSeriesList();
};
