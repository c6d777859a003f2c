#include "ViewHost.h"

#include "CommandGuard.h"
#include "FileNames.h"
#include "InfoOverlay.h"
#include "InstanceCache.h"
#include "InstanceSeries.h"
#include "MeasureLayer.h"
#include "Messages.h"
#include "Orientation.h"
#include "PacsDialog.h"
#include "PlanesView.h"
#include "ReadableValues.h"
#include "Renderer.h"
#include "SeriesList.h"
#include "SeriesRetrieval.h"
#include "SeriesUrl.h"
#include "TDcmImage.h"
#include "TagPanel.h"
#include "WindowLevel.h"
#include "WindowPanel.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <tuple>

namespace {

const char* const applicationTitle = "DI_Browser";
// One notch of a mouse wheel, in eighths of a degree.
constexpr int wheelNotch = 120;
// A left-drag across this many pixels changes the window by the range of values (the volume's,
// once sampled, else the slice's).
constexpr double dragPixelsPerRange = 512.0;
// Zoom steps of the keys and Ctrl+wheel, and their range (each step resamples the picture at
// its zoomed size); best fit may enlarge a small image further, to fill the area.
constexpr double zoomStep = 1.25;
constexpr int smallestZoom = 10;
constexpr int largestZoom = 1000;
constexpr int largestFitZoom = 6400; // four digits: what the zoom read-out holds
// The overlay starts white: its default, black, does not show on the black picture area.
constexpr std::int32_t white = 0xFFFFFF;
// Cine plays at the file's own rate, or else at this one; the rate control's range.
constexpr double usualFrameTimeMs = 40.0;
constexpr int slowestCineRate = 1;
constexpr int fastestCineRate = 100;
// How often the reading of a series' folder is looked at.
constexpr int indexPollMs = 30;
// The first window's share of the screen (each side); the viewer window's own picture area,
// and the least picture area height.
constexpr double screenShare = 0.85;
constexpr QSize firstPictureArea(770, 547);
constexpr int leastPictureHeight = 120;

QStringList localPaths(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

// Whole numbers in full; fractions to seven significant digits, so that a window computed from
// a single-precision rescale shows without its rounding noise (1.0245, not 1.024500043).
QString number(double value) {
    if (value == std::nearbyint(value) && std::abs(value) < 1e15)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', 7);
}

} // namespace

// Every message also goes to the status line; then to the window's modal boxes, or, when
// those are suppressed, to standard error. While a series is being retrieved its messages stay
// on the status line: a box would hold the series back until dismissed.
class ViewHost::StatusMessages : public MessageHandler {
  public:
    StatusMessages(ViewHost& host, MessageBoxes boxes)
        : host_(host), previous_(installMessageHandler(this)),
          boxes_(boxes == MessageBoxes::shown ? previous_ : nullptr) {}
    ~StatusMessages() override { installMessageHandler(previous_); }
    StatusMessages(const StatusMessages&) = delete;
    StatusMessages& operator=(const StatusMessages&) = delete;

    void showMessage(const std::string& text) override {
        tell(text);
        if (boxes_ && !host_.retrieving()) boxes_->showMessage(text);
    }
    bool askOkAbort(const std::string& text) override {
        tell(text);
        return boxes_ ? boxes_->askOkAbort(text) : true;
    }

  private:
    void tell(const std::string& text) {
        QString shown = QString::fromStdString(text);
        host_.showMessageInWindow(shown.replace('\r', ' '));
        if (!boxes_ || host_.retrieving())
            std::cerr << QString::fromStdString(text).replace('\r', '\n').toStdString() << '\n';
    }

    ViewHost& host_;
    MessageHandler* previous_;
    MessageHandler* boxes_;
};

ViewHost::ViewHost(MessageBoxes boxes, QWidget* parent)
    : QMainWindow(parent), window_(new TDcmImage(this)),
      scrollBox_(window_->findChild<QScrollArea*>("ScrollBox")),
      image_(scrollBox_->findChild<QWidget*>("Image")),
      cineTimer_(window_->findChild<QTimer*>("Timer")), refit_(new QTimer(this)),
      wheelStep_(new QTimer(this)), indexPoll_(new QTimer(this)),
      fullResolutionPoll_(new QTimer(this)), valuesPoll_(new QTimer(this)),
      status_(new QLabel(this)), message_(new QLabel(this)),
      notice_(new QLabel(scrollBox_->viewport())),
      zoomReadOut_(window_->findChild<QLabel*>("lblZoom")),
      overlay_(new InfoOverlay(scrollBox_->viewport(), image_)),
      messages_(std::make_unique<StatusMessages>(*this, boxes)) {
    setObjectName("ViewHost");
    setCentralWidget(window_);
    status_->setObjectName("lblStatus");
    message_->setObjectName("lblMessage");
    message_->setStyleSheet("QLabel { color: #c03000; font-weight: bold; }");
    // A long message is cut at the status line's end rather than widening the window.
    message_->setMinimumWidth(0);
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(status_, 2);
    statusBar()->addWidget(message_, 3);
    statusBar()->setSizeGripEnabled(false);
    notice_->setObjectName("lblNotice");
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setStyleSheet("QLabel { color: #e0e0e0; font-size: 14px; }");
    notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice_->hide();

    // The picture fitted to its area and centred in it; the overlay in the area's corner, white.
    scrollBox_->setAlignment(Qt::AlignCenter);
    window_->setOverlayInPicture(false);
    ViewerState& state = window_->viewer().state();
    state.DCMbestFitZoom = true;
    state.largestFitZoom = largestFitZoom;
    state.DCMoverlayColor = white;
    state.overlayState = 1; // where white stands in the information button's cycle
    state.seriesLoading = true;
    state.indexInBackground = true;
    state.reducedFirstPicture = true;
    state.openAtMiddleSlice = true;
    state.volumeStartWindow = true;
    state.sampleInBackground = true;

    image_->setMouseTracking(true);
    image_->installEventFilter(this);
    scrollBox_->viewport()->installEventFilter(this);
    for (auto* slider : window_->findChildren<QSlider*>()) slider->installEventFilter(this);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Connected after the window's own handlers, so the title and status line read the state
    // they leave.
    connect(window_, &TDcmImage::sliceShown, this, &ViewHost::refresh);
    for (auto* button : window_->findChildren<QToolButton*>())
        connect(button, &QToolButton::clicked, this, &ViewHost::refresh);
    followOpenButtons();
    followZoomButtons();

    // Best fit follows the picture area's size once it has settled.
    refit_->setSingleShot(true);
    refit_->setInterval(0);
    connect(refit_, &QTimer::timeout, this, [this] {
        if (window_->property("DCMbestFitZoom").toBool())
            window_->setProperty("DCMbestFitZoom", true);
        refresh();
    });
    // Wheel notches gather into one slice to show once the events queued have been read.
    wheelStep_->setSingleShot(true);
    wheelStep_->setInterval(0);
    connect(wheelStep_, &QTimer::timeout, this, &ViewHost::showWheelTarget);
    // The folder of the file shown is read on a thread of its own: its series is taken when done.
    indexPoll_->setInterval(indexPollMs);
    connect(indexPoll_, &QTimer::timeout, this, [this] {
        Viewer& viewer = window_->viewer();
        guarded([&] { viewer.collectSeries(); });
        if (!viewer.indexingProgress()) indexPoll_->stop();
        refresh();
    });
    // A large slice shown first at the resolution best fit needs is replaced when decoded whole.
    fullResolutionPoll_->setInterval(indexPollMs);
    connect(fullResolutionPoll_, &QTimer::timeout, this, [this] {
        Viewer& viewer = window_->viewer();
        bool shown = false;
        guarded([&] { shown = viewer.collectFullResolution(); });
        if (viewer.state().loadedReduction == 0) fullResolutionPoll_->stop();
        if (shown) refresh();
    });

    // The volume's values, read in the background, give the start window once read.
    valuesPoll_->setInterval(indexPollMs);
    connect(valuesPoll_, &QTimer::timeout, this, [this] {
        Viewer& viewer = window_->viewer();
        bool collected = false;
        guarded([&] { collected = viewer.collectVolumeValues(); });
        if (!viewer.samplingValues()) valuesPoll_->stop();
        if (!collected) return;
        window_->readySliders();
        refresh();
    });

    addSeriesList();
    addPlanes();
    tagPanel_ = new TagPanel(this); // the elements of the file shown, on the picture's right
    addDockWidget(Qt::RightDockWidgetArea, tagPanel_);
    addWindowPanel();
    addMenus();
    addInspectTools(); // after the picture's other event filters, so that it sees events first
    // The layout switch stands on the tools' bar, after the tools.
    auto* toolsBar = findChild<QToolBar*>("ToolsBar");
    toolsBar->addSeparator();
    toolsBar->addAction(planesAction_);
    addCineRate();
    fitFirstSize();
    refresh();
}

ViewHost::~ViewHost() = default;

void ViewHost::addMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    // Spelt out: the generic platform theme binds no key to the standard Quit.
    addCommand(file, "&Open image...", {Qt::CTRL | Qt::Key_O}, [this] { click("btnOpenFile"); });
    addCommand(file, "Open from &server...", {Qt::CTRL | Qt::SHIFT | Qt::Key_O},
               [this] { openFromServer(); });
    addCommand(file, "&Previous file", {Qt::Key_PageUp}, [this] { click("btnOpenPrevious"); });
    addCommand(file, "&Next file", {Qt::Key_PageDown}, [this] { click("btnOpenNext"); });
    file->addSeparator();
    addCommand(file, "&Quit", {Qt::CTRL | Qt::Key_Q}, [this] { close(); });

    QMenu* view = menuBar()->addMenu("&View");
    // The keypad's keys match these too.
    addCommand(view, "Zoom &in", {Qt::Key_Plus, Qt::Key_Equal}, [this] { zoomKey(zoomStep); });
    addCommand(view, "Zoom &out", {Qt::Key_Minus}, [this] { zoomKey(1.0 / zoomStep); });
    addCommand(view, "Zoom &100 %", {Qt::Key_1}, [this] { click("btnZoomNormal"); });
    addCommand(view, "Best &fit", {Qt::Key_F}, [this] {
        if (planesShown())
            planes_->fitAll();
        else
            toggleBestFit();
    });
    QAction* linkZoom = addCommand(view, "&Link plane zoom", {Qt::Key_L},
                                   [this] { planes_->setZoomLinked(!planes_->zoomLinked()); });
    linkZoom->setCheckable(true);
    view->addSeparator();
    addCommand(view, "&Information", {Qt::Key_I}, [this] { click("btnOverlay"); });
    addCommand(view, "Information &corner", {Qt::Key_C}, [this] { click("btnOverlayPos"); });
    addCommand(view, "&Reset window", {Qt::Key_R}, [this] { resetWindow(); });
    addCommand(view, "&Auto window", {Qt::SHIFT | Qt::Key_R}, [this] { autoWindow(); });
    addCommand(view, "&Window panel", {Qt::SHIFT | Qt::Key_W}, [this] { windowPanel_->toggle(); });
    addCommand(view, "&Series list", {Qt::Key_S}, [this] { toggleSeriesList(); });
    view->addAction(planesAction_);
    addAction(planesAction_);
    addCommand(view, "&Tags", {Qt::Key_T}, [this] { tagPanel_->toggle(); });
    addCommand(view, "&Go to coordinate...", {Qt::CTRL | Qt::Key_G}, [this] { askCoordinate(); });

    QMenu* slice = menuBar()->addMenu("&Slice");
    addCommand(slice, "&Previous slice", {Qt::Key_Left, Qt::Key_Up},
               [this] { click("btnPreviousFrame"); });
    addCommand(slice, "&Next slice", {Qt::Key_Right, Qt::Key_Down},
               [this] { click("btnNextFrame"); });
    addCommand(slice, "&First slice", {Qt::Key_Home}, [this] { click("btnFirstFrame"); });
    addCommand(slice, "&Last slice", {Qt::Key_End}, [this] { click("btnLastFrame"); });
    slice->addSeparator();
    slice->addSeparator();
    addCommand(slice, "Pre&vious volume", {Qt::CTRL | Qt::Key_Left, Qt::Key_Comma},
               [this] { stepVolume(-1); });
    addCommand(slice, "Ne&xt volume", {Qt::CTRL | Qt::Key_Right, Qt::Key_Period},
               [this] { stepVolume(1); });
    slice->addSeparator();
    addCommand(slice, "Play or pa&use", {Qt::Key_Space}, [this] { toggleCine(); });
    QAction* overVolumes = addCommand(slice, "Cine over vol&umes", {Qt::Key_V}, [this] {
        ViewerState& state = window_->viewer().state();
        state.cineOverVolumes = !state.cineOverVolumes;
    });
    overVolumes->setCheckable(true);
    addCommand(slice, "Cine &faster", {Qt::Key_BracketRight}, [this] { cineRate_->stepUp(); });
    addCommand(slice, "Cine &slower", {Qt::Key_BracketLeft}, [this] { cineRate_->stepDown(); });
}

QAction* ViewHost::addCommand(QMenu* menu, const QString& text, const QList<QKeySequence>& keys,
                              std::function<void()> command) {
    auto* action = menu->addAction(text);
    action->setObjectName(text);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, command] {
        command();
        refresh();
    });
    addAction(action); // the right-click menu lists it too
    return action;
}

// Opening from the buttons (and their keys): each file opens fitted to the area. A dialog left
// without a choice leaves the zoom as it was.
void ViewHost::followOpenButtons() {
    for (const char* name : {"btnOpenFile", "btnOpenPrevious", "btnOpenNext"}) {
        auto* button = window_->findChild<QToolButton*>(name);
        auto before = std::make_shared<std::pair<bool, std::string>>();
        connect(button, &QToolButton::pressed, this, [this, before] {
            clearMessage();
            ViewerState& state = window_->viewer().state();
            *before = {state.DCMbestFitZoom, state.imageOK ? window_->viewer().shownName() : ""};
            state.DCMbestFitZoom = true;
        });
        connect(button, &QToolButton::clicked, this, [this, before] {
            ViewerState& state = window_->viewer().state();
            if (state.imageOK && window_->viewer().shownName() == before->second)
                state.DCMbestFitZoom = before->first;
        });
    }
}

// The zoom buttons step by ten from the zoom in use (best fit's, or the keys'), not from where
// they last left it.
void ViewHost::followZoomButtons() {
    for (const char* name : {"btnZoomIn", "btnZoomOut"})
        connect(window_->findChild<QToolButton*>(name), &QToolButton::pressed, this, [this] {
            ViewerState& state = window_->viewer().state();
            state.buttonZoom = std::clamp((state.DCMzoomPct + 5) / 10 * 10, 10, 500);
        });
}

// The rate cine plays at, in frames a second: the file's own when it gives one.
void ViewHost::addCineRate() {
    cineRate_ = new QSpinBox(this);
    cineRate_->setObjectName("spnCineRate");
    cineRate_->setRange(slowestCineRate, fastestCineRate);
    cineRate_->setSuffix(" frames/s");
    cineRate_->setToolTip("Cine rate ([ slower, ] faster)");
    cineRate_->setFocusPolicy(Qt::ClickFocus);
    cineRate_->setValue(qRound(1000.0 / usualFrameTimeMs));
    cineTimer_->setInterval(qRound(usualFrameTimeMs));
    connect(cineRate_, &QSpinBox::valueChanged, this,
            [this](int rate) { cineTimer_->setInterval(qRound(1000.0 / rate)); });
    connect(cineRate_, &QSpinBox::editingFinished, this, [this] { setFocus(); });
    volumeReadOut_ = new QLabel(this);
    volumeReadOut_->setObjectName("lblVolume");
    volumeReadOut_->setToolTip("Volume shown (Ctrl+Left, Ctrl+Right; Shift+wheel)");
    volumeReadOut_->hide();
    statusBar()->addPermanentWidget(volumeReadOut_);
    statusBar()->addPermanentWidget(cineRate_);
}

// Most of the screen, centred on it, so that three planes side by side are large enough to
// read.
void ViewHost::fitFirstSize() {
    const QScreen* shownOn = screen();
    if (shownOn == nullptr) {
        setFirstSize(firstPictureArea + QSize(0, barsHeight()), std::nullopt);
        return;
    }
    const QRect room = shownOn->availableGeometry();
    setFirstSize(room.size() * screenShare, room.size());
    QRect placed = frameGeometry();
    placed.moveCenter(room.center());
    move(placed.topLeft());
}

// The viewer window's own picture area where the screen has room: a picture that does not
// depend on the screen it was made on.
void ViewHost::useViewerWindowSize() {
    QSize size = firstPictureArea + QSize(0, barsHeight());
    std::optional<QSize> room;
    if (const QScreen* shownOn = screen()) room = shownOn->availableGeometry().size() * 0.9;
    setFirstSize(room ? size.boundedTo(*room) : size, room);
}

int ViewHost::barsHeight() const {
    return menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
}

// Never narrower than the command bar's controls need, unless the screen itself is (the menu
// bar still holds every command then). The least size is the viewer window's: the main
// window's own follows from it, growing by the series list while that shows.
void ViewHost::setFirstSize(QSize size, std::optional<QSize> room) {
    const int bars = barsHeight();
    QSize least(window_->narrowestWidthShowingEveryControl(),
                bars + leastPictureHeight + window_->findChild<QWidget*>("PanelMain")->height());
    if (room) least = least.boundedTo(*room);
    window_->setMinimumSize(least - QSize(0, bars));
    resize(size.expandedTo(least));
}

void ViewHost::click(const char* button) {
    if (auto* found = window_->findChild<QToolButton*>(button)) found->click();
}

bool ViewHost::openPaths(const QStringList& paths) {
    clearMessage();
    window_->viewer().state().DCMbestFitZoom = true;
    bool shown = false;
    for (const QString& given : paths) {
        if (looksLikeUrl(given.toStdString())) {
            shown = openAddress(given);
            if (shown) break;
            continue;
        }
        const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        shown = QFileInfo(path).isDir() ? openFolder(path) : openFile(path);
        if (shown) break;
    }
    refresh();
    return shown;
}

// As if chosen in the open dialog: a failure is reported, and its folder is the one walked.
bool ViewHost::openFile(const QString& path) {
    guarded([&] { window_->viewer().openChosenFile(path.toStdString()); });
    window_->readySliders();
    return window_->viewer().state().imageOK;
}

// A folder of DICOM series opens the largest. Otherwise its names are walked from the first as
// the next-file button walks them: files that cannot be shown are passed over quietly. When
// none can be shown, browsing stays where it was.
bool ViewHost::openFolder(const QString& folderPath) {
    ViewerState& state = window_->viewer().state();
    const std::string folder = folderPath.toStdString();
    const auto before = std::tuple(state.browseFolder, state.browseFileName, state.folderFiles);
    state.browseFolder = folder;
    state.browseFileName =
        joinPath(folder, ""); // no name of the list: the walk starts at the first
    window_->viewer().listFolder(folder);
    if (openLargestSeries(folder)) return true;
    click("btnOpenNext");
    window_->readySliders();
    if (state.imageOK && fileFolder(state.fileName) == folder) return true;
    std::tie(state.browseFolder, state.browseFileName, state.folderFiles) = before;
    showMessage("No image could be opened in the folder " + folder);
    return false;
}

void ViewHost::dragEnterEvent(QDragEnterEvent* event) {
    if (!localPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

// Opened once the drop has ended, so that a message box does not run inside the drag.
void ViewHost::dropEvent(QDropEvent* event) {
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    QTimer::singleShot(0, this, [this, paths] { openPaths(paths); });
}

bool ViewHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollBox_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        planes_->setGeometry(scrollBox_->geometry());
    if (watched == image_ || watched == scrollBox_->viewport()) {
        if (pan(event)) return true;
        switch (event->type()) {
        case QEvent::Wheel: {
            auto* turned = static_cast<QWheelEvent*>(event);
            wheel(turned, static_cast<QWidget*>(watched)->mapTo(scrollBox_->viewport(),
                                                                turned->position().toPoint()));
            return true;
        }
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            toggleBestFit();
            refresh();
            return true;
        case QEvent::Resize:
            if (watched != image_) {
                notice_->setGeometry(scrollBox_->viewport()->rect().adjusted(20, 0, -20, 0));
                refit_->start();
            }
            break;
        default:
            if (watched == image_) return pictureMouse(event);
        }
    } else if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QSlider*>(watched)) {
        // The window applies a slider's position when the mouse is released on it: read the
        // state once it has.
        QTimer::singleShot(0, this, &ViewHost::refresh);
    }
    return QMainWindow::eventFilter(watched, event);
}

// A middle-drag over the picture area moves the picture with the mouse.
bool ViewHost::pan(QEvent* event) {
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (mouse == nullptr) return false;
    QScrollBar* horizontal = scrollBox_->horizontalScrollBar();
    QScrollBar* vertical = scrollBox_->verticalScrollBar();
    const QPoint at = mouse->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::MiddleButton) return false;
        pan_ = Pan{at, horizontal->value(), vertical->value()};
        scrollBox_->viewport()->setCursor(Qt::ClosedHandCursor);
        return true;
    case QEvent::MouseMove:
        if (!pan_ || !(mouse->buttons() & Qt::MiddleButton)) return false;
        horizontal->setValue(pan_->horizontal - (at.x() - pan_->start.x()));
        vertical->setValue(pan_->vertical - (at.y() - pan_->start.y()));
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() != Qt::MiddleButton || !pan_) return false;
        pan_.reset();
        scrollBox_->viewport()->unsetCursor();
        return true;
    default:
        return false;
    }
}

// The mouse on the picture: a left-drag sets the window live; every move updates the read-out.
bool ViewHost::pictureMouse(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !hasFrame()) return false;
        startWindowDrag(mouse->position().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        cursor_ = mouse->position().toPoint();
        if (drag_ && (mouse->buttons() & Qt::LeftButton)) dragWindow(*cursor_);
        refresh();
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (!drag_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        drag_.reset();
        window_->readySliders(); // the sliders follow the window the drag left
        return true;
    case QEvent::Leave:
        cursor_.reset();
        refresh();
        return false;
    default:
        return false;
    }
}

// A window drag from the slice's window, in steps of the sliders' units.
void ViewHost::startWindowDrag(QPoint at) {
    const ViewerState& state = window_->viewer().state();
    const double step = window_->viewer().sliderSettings().step;
    const auto [lowest, highest] = window_->viewer().valueSpan();
    const double range = highest - lowest;
    drag_ = WindowDrag{at, state.DCMwinCenter, state.DCMwinWidth,
                       std::max(step, range / dragPixelsPerRange), step};
}

// Right widens the window and down raises its centre, by whole calibrated units, or by the
// sliders' fraction where a slice spans only a few units.
void ViewHost::dragWindow(QPoint position) {
    const QPoint moved = position - drag_->start;
    const double step = drag_->step;
    const auto steps = [&](int pixels) {
        return step * std::nearbyint(pixels * drag_->unitsPerPixel / step);
    };
    const double width = std::max(step, drag_->width + steps(moved.x()));
    const double centre = drag_->centre + steps(moved.y());
    if (width != window_->property("DCMwinWidth").toDouble())
        window_->setProperty("DCMwinWidth", width);
    if (centre != window_->property("DCMwinCenter").toDouble())
        window_->setProperty("DCMwinCenter", centre);
}

// Wheel notches step slices (towards the user: the next one); with Ctrl they zoom about the
// point under the cursor, with Shift they step volumes. A burst of notches shows only the slice
// it ends on.
void ViewHost::wheel(QWheelEvent* event, QPoint inArea) {
    // Some systems turn a wheel held with Shift into a sideways one.
    const QPoint angle = event->angleDelta();
    wheelAngle_ += angle.y() != 0 ? angle.y() : angle.x();
    const int notches = wheelAngle_ / wheelNotch;
    wheelAngle_ -= notches * wheelNotch;
    if (notches == 0) return;
    if (event->modifiers() & Qt::ControlModifier) {
        zoomBy(std::pow(zoomStep, notches), inArea);
        refresh();
        return;
    }
    if (!window_->viewer().state().imageOK) return;
    if (event->modifiers() & Qt::ShiftModifier) {
        stepVolume(-notches);
        refresh();
        return;
    }
    const int from = wheelTarget_.value_or(window_->property("DCMslice").toInt());
    wheelTarget_ = std::clamp(from - notches, 1, window_->property("DCMimageSlices").toInt());
    wheelStep_->start();
}

void ViewHost::showWheelTarget() {
    if (!wheelTarget_) return;
    const int slice = *wheelTarget_;
    wheelTarget_.reset();
    if (window_->viewer().state().imageOK && slice != window_->property("DCMslice").toInt())
        guarded([&] { window_->viewer().showSlice(slice); });
    refresh();
}

// Zooms by a factor, keeping the picture's point under anchor (in the area) where it is.
void ViewHost::zoomBy(double factor, QPoint anchor) {
    ViewerState& state = window_->viewer().state();
    const int from = state.DCMzoomPct;
    const int to = std::clamp(static_cast<int>(std::lround(from * factor)), smallestZoom,
                              std::max(largestZoom, from));
    if (!state.imageOK || to == from || image_->width() <= 0 || image_->height() <= 0) return;
    // The centre of the screen pixel under the anchor stays on the same point of the picture.
    const QPointF at = QPointF(image_->mapFrom(scrollBox_->viewport(), anchor)) + QPointF(0.5, 0.5);
    const QPointF fraction(at.x() / image_->width(), at.y() / image_->height());
    state.DCMbestFitZoom = false;
    window_->setProperty("DCMzoomPct", to);
    scrollBox_->horizontalScrollBar()->setValue(
        qRound(fraction.x() * image_->width() - 0.5 - anchor.x()));
    scrollBox_->verticalScrollBar()->setValue(
        qRound(fraction.y() * image_->height() - 0.5 - anchor.y()));
}

// The keys zoom the plane under the cursor (or last pressed) while the planes show.
void ViewHost::zoomKey(double factor) {
    if (planesShown())
        planes_->zoomBy(factor);
    else
        zoomBy(factor, areaCentre());
}

QPoint ViewHost::areaCentre() const {
    return scrollBox_->viewport()->rect().center();
}

// Steps through the volumes (time points) at the slice shown, stopping at the first and last.
void ViewHost::stepVolume(int steps) {
    Viewer& viewer = window_->viewer();
    if (!viewer.state().imageOK || viewer.volumeCount() < 2) return;
    guarded([&] { viewer.showVolume(viewer.volume() + steps); });
}

void ViewHost::toggleCine() {
    click(cineTimer_->isActive() ? "btnPause" : "btnPlay");
}

// Off again, the picture goes back to the zoom the zoom buttons set.
void ViewHost::toggleBestFit() {
    const bool on = !window_->property("DCMbestFitZoom").toBool();
    window_->setProperty("DCMbestFitZoom", on);
    if (!on) window_->setProperty("DCMzoomPct", window_->viewer().state().buttonZoom);
}

// The window the image opened with, with the sliders put at it.
void ViewHost::resetWindow() {
    guarded([&] { window_->viewer().resetWindow(); });
    click("btnReset");
}

// The volume's robust range, whatever the file stores, with the sliders put at it.
void ViewHost::autoWindow() {
    guarded([&] { window_->viewer().autoWindow(); });
    window_->readySliders();
}

// The window panel, hidden at first: what it sets is the window of the picture and the planes.
void ViewHost::addWindowPanel() {
    windowPanel_ = new WindowPanel(this);
    addDockWidget(Qt::RightDockWidgetArea, windowPanel_);
    windowPanel_->hide();
    connect(windowPanel_, &WindowPanel::windowChosen, this, [this](double centre, double width) {
        if (!hasFrame()) return;
        guarded([&] {
            window_->setProperty("DCMwinWidth", width);
            window_->setProperty("DCMwinCenter", centre);
        });
        refresh();
    });
    connect(windowPanel_, &WindowPanel::windowSettled, this, [this] { window_->readySliders(); });
    connect(windowPanel_, &WindowPanel::autoAsked, this, [this] {
        autoWindow();
        refresh();
    });
}

// Shown, the panel reads the volume's values (sampled once for it) and follows the window.
void ViewHost::followWindowPanel() {
    if (!windowPanel_->isVisible()) return;
    Viewer& viewer = window_->viewer();
    if (!hasFrame()) {
        windowPanel_->showValues(nullptr);
        return;
    }
    std::shared_ptr<const ValueCounts> values;
    guarded([&] { values = viewer.volumeValues(); });
    windowPanel_->showValues(std::move(values));
    const ViewerState& state = viewer.state();
    windowPanel_->showWindow(state.DCMwinCenter, state.DCMwinWidth, viewer.sliderSettings().step);
}

bool ViewHost::hasFrame() const {
    const ViewerState& state = window_->viewer().state();
    return state.imageOK && state.displayWidth > 0 && state.displayHeight > 0 &&
           (!state.pixels16.empty() || !state.pixels8.empty() || !state.pixelsRGB.empty());
}

// The pixel under a point of the image control, which shows the frame stretched to its size:
// its position and its calibrated value (Hounsfield units for CT), or its colour.
QString ViewHost::valueText(QPoint position) const {
    const ViewerState& state = window_->viewer().state();
    if (!hasFrame() || image_->width() <= 0 || image_->height() <= 0 || position.x() < 0 ||
        position.y() < 0)
        return {};
    const std::int64_t x = std::int64_t{position.x()} * state.displayWidth / image_->width();
    const std::int64_t y = std::int64_t{position.y()} * state.displayHeight / image_->height();
    if (x >= state.displayWidth || y >= state.displayHeight) return {};
    const auto index = static_cast<std::size_t>(y * state.displayWidth + x);
    const QString at = QString("x %1  y %2  ").arg(x).arg(y);
    // A fractional rescale (a dose grid, a float image, deep colour) shows its value unrounded.
    const auto real = [&](std::int32_t stored) {
        return state.intScaling ? QString::number(toCalibrated(state, stored))
                                : QString::number(stored * double{state.DICOMdata.slope} +
                                                      state.DICOMdata.intercept,
                                                  'g', 5);
    };
    if (!state.pixelsRGB.empty()) {
        if (3 * index + 2 >= state.pixelsRGB.size()) return {};
        const std::uint8_t* rgb = &state.pixelsRGB[3 * index];
        // Samples deeper than bytes keep their values in the rescale of their mapping.
        const bool deep = state.DICOMdata.allocBits > 16;
        const auto colour = [&](std::uint8_t byte) {
            return deep ? real(byte) : QString::number(byte);
        };
        return at + QString("RGB %1 %2 %3").arg(colour(rgb[0]), colour(rgb[1]), colour(rgb[2])) +
               worldText(x, y);
    }
    std::int32_t stored = 0;
    if (!state.pixels16.empty()) {
        if (index >= state.pixels16.size()) return {};
        stored = state.pixels16[index];
    } else {
        if (index >= state.pixels8.size()) return {};
        stored = state.pixels8[index];
    }
    const bool hounsfield = QString::fromStdString(state.DICOMdata.modality).trimmed() == "CT";
    const QString value =
        state.pixels16.empty() ? QString::number(toCalibrated(state, stored)) : real(stored);
    // Until the whole image replaces a reduced first picture, its values are those of the blocks
    // the reduced samples stand for.
    const QString reduced = state.loadedReduction > 0 ? "  (reduced preview)" : "";
    return at + QString("value %1%2%3").arg(value, hounsfield ? " HU" : "", reduced) +
           worldText(x, y);
}

void ViewHost::askCoordinate() {
    const std::optional<WorldFrame> frame = window_->viewer().worldFrame();
    if (!frame) return;
    const QString convention = QString::fromStdString(worldConvention(*frame));
    bool ok = false;
    const QString typed = QInputDialog::getText(
        this, "Go to coordinate",
        "x y z in millimetres (" + convention + "), or voxel i j k (from 0):", QLineEdit::Normal,
        {}, &ok);
    if (ok) goToCoordinate(typed);
}

bool ViewHost::goToCoordinate(const QString& typed) {
    Viewer& viewer = window_->viewer();
    const std::optional<WorldFrame> frame = viewer.worldFrame();
    if (!frame) return false;
    const TypedPosition at = stackVoxelAt(*frame, typed.toStdString());
    if (!at.stackVoxel) {
        showMessage(at.refusal);
        refresh();
        return false;
    }
    const std::array<std::int64_t, 3> voxel = *at.stackVoxel;
    guarded([&] { viewer.showSlice(static_cast<std::int32_t>(voxel[2] + 1)); });
    if (planesShown() && planes_->volume() != nullptr && !volumeReading_)
        planes_->setPoint(displayPoint(*planes_->volume(), voxel));
    refresh();
    return true;
}

namespace {

// Whether a file lies in the DICOMweb instance cache, whose files are named by instance UIDs.
bool retrievedFile(const std::string& path) {
    try {
        const std::filesystem::path root = InstanceCache::defaultRoot().lexically_normal();
        const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
        const auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
        return end == root.end();
    } catch (const std::exception&) {
        return false; // no cache folder: nothing was retrieved
    }
}

} // namespace

// The title's name: the file's, or a retrieved series' number and description.
QString ViewHost::shownTitle() const {
    const QString file = QString::fromStdString(bareFileName(shownFile_));
    const DICOMdata& d = window_->viewer().state().DICOMdata;
    const QString description = QString::fromStdString(d.seriesDescription).trimmed();
    if (!retrievedFile(shownFile_) || (description.isEmpty() && d.seriesNumber <= 0)) return file;
    const QString number = d.seriesNumber > 0 ? QString("Series %1").arg(d.seriesNumber) : "";
    if (description.isEmpty()) return number;
    return number.isEmpty() ? description : number + ": " + description;
}

// Where a pixel of the slice shown lies in the patient, after two spaces; empty where the
// image does not say.
QString ViewHost::worldText(std::int64_t x, std::int64_t y) const {
    const Viewer& viewer = window_->viewer();
    const std::optional<WorldFrame> frame = viewer.worldFrame();
    if (!frame) return {};
    const std::string text = ::worldText(
        *frame, {static_cast<double>(x), static_cast<double>(y), viewer.DCMslice() - 1.0});
    return text.empty() ? QString() : "  " + QString::fromStdString(text);
}

void ViewHost::showMessageInWindow(const QString& text) {
    message_->setText(text);
    notice_->setText(text);
    messageFile_ = window_->viewer().openingName();
}

void ViewHost::clearMessage() {
    message_->clear();
    notice_->clear();
}

// A file newly on screen: cine takes its rate, and a message about another file goes.
void ViewHost::fileShown() {
    const double frameTime = window_->viewer().state().DICOMdata.frameTimeMs;
    const double wanted = frameTime > 0.0 ? frameTime : usualFrameTimeMs;
    const QSignalBlocker quiet(cineRate_);
    cineRate_->setValue(qRound(1000.0 / wanted));
    cineTimer_->setInterval(qRound(1000.0 / cineRate_->value()));
    if (messageFile_ != shownFile_) clearMessage();
}

// The series, the slice's number, and of a slice of a series its place along the normal and
// its instance number.
std::vector<QString> ViewHost::sliceLines() const {
    const Viewer& viewer = window_->viewer();
    const DICOMdata& d = viewer.state().DICOMdata;
    std::vector<QString> lines;
    if (!d.seriesDescription.empty())
        lines.push_back("Series: " + QString::fromStdString(d.seriesDescription).trimmed());
    lines.push_back(QString("Image %1 / %2").arg(viewer.DCMslice()).arg(viewer.DCMimageSlices()));
    if (viewer.volumeCount() > 1)
        lines.push_back(QString("Volume %1 / %2").arg(viewer.volume()).arg(viewer.volumeCount()));
    if (const Volume* series = viewer.series()) {
        const SliceEntry& slice = series->slices[static_cast<std::size_t>(viewer.DCMslice()) - 1];
        if (slice.position) lines.push_back(QString("Location: %1 mm").arg(number(slice.location)));
        lines.push_back(QString("Instance: %1").arg(slice.instanceNumber));
    }
    return lines;
}

// The title names the file opened and its frame; the status line gives the window and the
// pixel under the cursor; the overlay and the zoom read-out follow the viewer.
void ViewHost::refresh() {
    const ViewerState& state = window_->viewer().state();
    // The list shown or hidden changes the picture area: best fit follows at once.
    if (seriesList_->follow(window_->viewer().seriesIndex(), window_->viewer().shownSeries(),
                            window_->viewer().shownSet())) {
        layout()->activate();
        refit_->stop();
        if (state.DCMbestFitZoom) window_->setProperty("DCMbestFitZoom", true);
    }
    notice_->setVisible(!state.imageOK && !notice_->text().isEmpty());
    tagPanel_->follow(state.imageOK ? state.fileName : std::string(), state.loadedSlice);
    const auto& orientation = state.DICOMdata.imageOrientationPatient;
    if (hasFrame() && state.DCMoverlayOn)
        overlay_->showText(readableOverlayText(state, {overlay_->width(), overlay_->height()}),
                           sliceLines(),
                           orientation ? std::optional(edgeLetters(*orientation)) : std::nullopt);
    else
        overlay_->showText(std::nullopt, {});
    // The scale bar in the lower corner that neither block of the overlay takes.
    measureLayer_->showScaleBar(!hasFrame() || !state.DCMoverlayOn ? std::nullopt
                                : state.overlayPosition % 2 == 0
                                    ? std::optional(Qt::BottomLeftCorner)
                                    : std::optional(Qt::BottomRightCorner));
    measureLayer_->follow();
    followResults();
    const Viewer& viewer = window_->viewer();
    if (viewer.indexingProgress() && !indexPoll_->isActive()) indexPoll_->start();
    followPlanes();
    followWindowPanel();
    if (state.loadedReduction > 0 && !fullResolutionPoll_->isActive()) fullResolutionPoll_->start();
    if (viewer.samplingValues() && !valuesPoll_->isActive()) valuesPoll_->start();
    const bool volumes = state.imageOK && viewer.volumeCount() > 1;
    const QString volumeText =
        QString("volume %1 of %2").arg(viewer.volume()).arg(viewer.volumeCount());
    volumeReadOut_->setVisible(volumes);
    volumeReadOut_->setText("V" + volumeText.mid(1));
    if (!state.imageOK) {
        shownFile_.clear();
        setWindowTitle(applicationTitle);
        status_->setText(retrievalText());
        return;
    }
    if (window_->viewer().shownName() != shownFile_) {
        shownFile_ = window_->viewer().shownName();
        fileShown();
    }
    zoomReadOut_->setText(QString::number(state.DCMzoomPct));
    // A series counts its images (its files), a file its frames.
    setWindowTitle(QString("%1 - %2 %3 of %4%5 - %6")
                       .arg(shownTitle(), viewer.series() ? "image" : "frame")
                       .arg(window_->property("DCMslice").toInt())
                       .arg(window_->property("DCMimageSlices").toInt())
                       .arg(volumes ? " - " + volumeText : QString())
                       .arg(applicationTitle));
    if (!hasFrame()) {
        status_->clear();
        return;
    }
    QString text = QString("Center %1  Width %2")
                       .arg(number(window_->property("DCMwinCenter").toDouble()))
                       .arg(number(window_->property("DCMwinWidth").toDouble()));
    if (const auto progress = viewer.indexingProgress()) {
        text = progress->total > 0 ? QString("Reading the series: %1 of %2 files    ")
                                             .arg(progress->done)
                                             .arg(progress->total) +
                                         text
                                   : "Reading the series...    " + text;
    }
    text = retrievalText() + text;
    if (planesShown()) {
        if (!planesHover_.isEmpty()) text += "    " + planesHover_;
    } else if (cursor_) {
        const QString value = valueText(*cursor_);
        if (!value.isEmpty()) text += "    " + value;
    }
    status_->setText(text);
}

// The series list on the picture's left, hidden until a folder of several series opens.
void ViewHost::addSeriesList() {
    seriesList_ = new SeriesList(this);
    addDockWidget(Qt::LeftDockWidgetArea, seriesList_);
    seriesList_->hide();
    connect(seriesList_, &SeriesList::seriesChosen, this, &ViewHost::openSeries);
}

// The folder's series are read, and the largest opens from slice 1 (the first of the index):
// false when the folder holds no series, or only files without a Series Instance UID (test
// images and exports rather than a scanner's series, walked as any other files).
bool ViewHost::openLargestSeries(const std::string& folder) {
    Viewer& viewer = window_->viewer();
    viewer.readSeriesOf(folder);
    const auto index = viewer.seriesIndex();
    if (!index || index->folder != folder || index->series.empty() ||
        (index->series.size() == 1 && index->series.front().uid.empty()))
        return false;
    openSeries(0);
    return viewer.state().imageOK;
}

// A series chosen in the list opens fitted to the area, as a file chosen in the dialog; the
// keyboard goes back to the picture, to step its slices.
void ViewHost::openSeries(int series, int set) {
    clearMessage();
    window_->viewer().state().DCMbestFitZoom = true;
    guarded([&] {
        window_->viewer().openSeries(static_cast<std::size_t>(series),
                                     static_cast<std::size_t>(set));
    });
    window_->readySliders();
    if (seriesList_->rows()->hasFocus()) setFocus();
    refresh();
}

// Shown, the list takes the keyboard (Up, Down and Enter choose a series, Escape leaves it);
// hidden, the picture has it back.
void ViewHost::toggleSeriesList() {
    if (seriesList_->isVisible()) {
        seriesList_->hide();
        setFocus();
    } else if (seriesList_->rows()->count() > 0) {
        seriesList_->show();
        seriesList_->rows()->setFocus();
    }
}

// The layout switch (P, and its button on the tools' bar), and the planes over the picture area.
void ViewHost::addPlanes() {
    planes_ = new PlanesView(scrollBox_->parentWidget());
    planes_->hide();
    scrollBox_->installEventFilter(this);
    planesAction_ = new QAction("Three &planes", this);
    planesAction_->setObjectName("Three planes");
    planesAction_->setCheckable(true);
    planesAction_->setShortcut(Qt::Key_P);
    planesAction_->setShortcutContext(Qt::WindowShortcut);
    planesAction_->setToolTip("One view or three planes: axial, coronal, sagittal (P)");
    connect(planesAction_, &QAction::triggered, this, [this](bool on) { showPlanes(on); });
    connect(planes_, &PlanesView::hovered, this, [this](const QString& text) {
        planesHover_ = text;
        refresh();
    });
    connect(planes_, &PlanesView::windowDragStarted, this,
            [this](QPoint at) { startWindowDrag(at); });
    connect(planes_, &PlanesView::windowDragged, this, [this](QPoint at) {
        if (drag_) dragWindow(at);
        refresh();
    });
    connect(planes_, &PlanesView::windowDragEnded, this, [this] {
        drag_.reset();
        window_->readySliders();
    });
    // The slice keys and buttons move the cross-hair along the slices as stored.
    connect(window_, &TDcmImage::sliceShown, this, [this] {
        const VoxelVolume* volume = planes_->volume();
        if (!planesShown() || volume == nullptr || volumeReading_) return;
        const DisplayPoint point = planes_->point();
        std::array<std::int64_t, 3> stored = storedIndex(*volume, point);
        stored[2] = window_->viewer().DCMslice() - 1;
        planes_->setPoint(displayPoint(*volume, stored));
    });
    // The single view, and so the command bar's read-out, the title and the tags, follow the
    // cross-hair's slice; a drag through many loads only the one it stops on.
    crossHairSlice_ = new QTimer(this);
    crossHairSlice_->setSingleShot(true);
    crossHairSlice_->setInterval(0);
    connect(planes_, &PlanesView::pointMoved, crossHairSlice_, qOverload<>(&QTimer::start));
    connect(crossHairSlice_, &QTimer::timeout, this, &ViewHost::showCrossHairSlice);
    volumePoll_ = new QTimer(this);
    volumePoll_->setInterval(indexPollMs);
    connect(volumePoll_, &QTimer::timeout, this, &ViewHost::collectPlanesVolume);
}

void ViewHost::showCrossHairSlice() {
    const VoxelVolume* volume = planes_->volume();
    Viewer& viewer = window_->viewer();
    if (!planesShown() || volume == nullptr || volumeReading_ || !viewer.state().imageOK) return;
    const auto slice = static_cast<std::int32_t>(storedIndex(*volume, planes_->point())[2] + 1);
    if (slice == viewer.DCMslice()) return;
    guarded([&] { viewer.showSlice(slice); });
    refresh();
}

bool ViewHost::planesShown() const {
    return planes_->isVisible();
}

void ViewHost::showPlanes(bool on) {
    planesAction_->setChecked(on);
    if (!on) {
        volumeReading_.reset();
        volumePoll_->stop();
        planes_->hide();
        planesHover_.clear();
        refresh();
        return;
    }
    planes_->setGeometry(scrollBox_->geometry());
    planes_->show();
    planes_->raise();
    readPlanesVolume();
    refresh();
}

// The volume shown, read whole on a thread of its own.
void ViewHost::readPlanesVolume() {
    const Viewer& viewer = window_->viewer();
    // Another volume of the same image replaces the one shown once read, at the same point.
    const bool sameImage = planesOf_.first == viewer.shownName() && planes_->volume() != nullptr;
    planesOf_ = {viewer.shownName(), viewer.volume()};
    const std::optional<VolumeRequest> request = viewer.shownVolume();
    if (!request) {
        volumeReading_.reset();
        planes_->showText("No image to show in planes");
        return;
    }
    if (!sameImage) planes_->showText("Reading the volume...");
    volumeReading_ = std::make_unique<VolumeReading>(*request);
    volumePoll_->start();
}

void ViewHost::collectPlanesVolume() {
    if (!volumeReading_) {
        volumePoll_->stop();
        return;
    }
    if (!volumeReading_->finished()) {
        if (planes_->volume() == nullptr)
            planes_->showText(QString("Reading the volume: %1 of %2 slices")
                                  .arg(volumeReading_->slicesRead())
                                  .arg(volumeReading_->sliceCount()));
        return;
    }
    volumePoll_->stop();
    const VolumeRead outcome = volumeReading_->outcome();
    volumeReading_.reset();
    if (!outcome.volume) {
        showPlanes(false);
        showMessage(outcome.failure);
        return;
    }
    // The cross-hair starts at the middle of the volume, or of the slice the single view was
    // moved to; on another volume of the same size it stays where it was.
    const VoxelVolume& volume = *outcome.volume;
    DisplayPoint point = planes_->point();
    if (planes_->volume() == nullptr || planes_->volume()->dims != volume.dims) {
        const std::int32_t slice = window_->viewer().DCMslice();
        point = displayPoint(volume, {volume.dims[0] / 2, volume.dims[1] / 2,
                                      slice > 1 ? slice - 1 : volume.dims[2] / 2});
    }
    planes_->setWorld(window_->viewer().worldFrame());
    planes_->setVolume(outcome.volume, point,
                       planesOf_.first + '\n' + std::to_string(planesOf_.second));
    refresh();
}

// The planes follow the image and volume shown, and the single view's window.
void ViewHost::followPlanes() {
    if (!planesShown()) return;
    const Viewer& viewer = window_->viewer();
    if (std::pair(viewer.shownName(), viewer.volume()) != planesOf_ && viewer.state().imageOK) {
        readPlanesVolume();
        return;
    }
    const ViewerState& state = viewer.state();
    planes_->setLook(state.DCMwinCenter, state.DCMwinWidth, state);
}

// The series' address is checked before anything is asked of the server; the login is the one
// written into the address, else the one given (a search's), else that of the saved server the
// address belongs to, and goes over plain http only once the user accepts that.
bool ViewHost::openAddress(const QString& address, const std::optional<ServerSettings>& server) {
    const auto url = parseSeriesUrl(address.toStdString());
    if (!url) {
        showMessage(notASeriesAddress(address.toStdString()));
        return false;
    }
    ServerSettings settings = serverForSeries(server ? *server : serverSettingsFor(address), *url);
    if (!acceptPlainHttpLogin(settings)) {
        showMessage(plainHttpLoginKept(settings));
        return false;
    }
    retrieval_.reset(); // a transfer under way stops
    try {
        retrieval_ = std::make_unique<SeriesRetrieval>(
            settings, *url,
            InstanceCache(InstanceCache::defaultRoot(), InstanceCache::defaultLimitBytes),
            readSeriesInstanceUid);
    } catch (const std::exception& error) {
        showMessage(error.what());
        return false;
    }
    retrievedSeen_ = 0;
    retrievalShown_ = false;
    retrievalJudged_ = false;
    window_->viewer().setIncompleteFolder(retrieval_->folder());
    if (retrievalPoll_ == nullptr) {
        retrievalPoll_ = new QTimer(this);
        retrievalPoll_->setInterval(indexPollMs);
        connect(retrievalPoll_, &QTimer::timeout, this, &ViewHost::followRetrieval);
    }
    retrievalPoll_->start();
    refresh();
    return true;
}

// The first instance to arrive is shown at once; the series is read again as more come (once
// the last reading is done). Its spacing and tilt are judged only by a last reading once every
// instance has come: instances arrive in any order, and a series read half-way has gaps that
// are no fault. A failure is told once, with how many instances came; what came whole stays
// shown.
void ViewHost::followRetrieval() {
    if (!retrieval_) return;
    Viewer& viewer = window_->viewer();
    const std::vector<std::string> files = retrieval_->files();
    const RetrievalProgress progress = retrieval_->progress();
    const bool whole = progress.finished && progress.error.empty();
    const auto ours = [&] {
        return viewer.state().imageOK &&
               fileFolder(viewer.state().fileName) == retrieval_->folder();
    };
    if (!retrievalShown_) {
        // An instance that cannot be shown (a report, say) leaves the next one to try.
        if (retrievedSeen_ < files.size()) {
            clearMessage();
            window_->viewer().state().DCMbestFitZoom = true;
            retrievalShown_ = openFile(QString::fromStdString(files[retrievedSeen_]));
            retrievedSeen_ = retrievalShown_ ? files.size() : retrievedSeen_ + 1;
        }
    } else if (ours() && !viewer.indexingProgress() &&
               (files.size() > retrievedSeen_ || (whole && !retrievalJudged_))) {
        if (whole) {
            viewer.setIncompleteFolder({});
            retrievalJudged_ = true;
        }
        retrievedSeen_ = files.size();
        viewer.readSeriesAgain();
    }
    const bool read = files.size() <= retrievedSeen_ && (retrievalJudged_ || !whole || !ours());
    if (progress.finished && (read || (retrievalShown_ && !ours()))) {
        retrievalPoll_->stop();
        const std::string server = retrieval_->server();
        retrieval_.reset();
        if (!progress.error.empty()) showMessage(retrievalFailure(progress, server));
    }
    refresh();
}

QString ViewHost::retrievalText() const {
    if (!retrieval_) return {};
    const RetrievalProgress progress = retrieval_->progress();
    QString text = QString("Retrieving from %1: %2")
                       .arg(QString::fromStdString(retrieval_->server()))
                       .arg(progress.instances);
    // The server's count is a hint that more may belie.
    if (progress.expected && *progress.expected >= progress.instances)
        text += QString(" of %1").arg(*progress.expected);
    return text + " instances    ";
}

void ViewHost::openFromServer() {
    PacsDialog dialog(this);
    connect(&dialog, &PacsDialog::seriesChosen, this,
            [this](const QString& address, const ServerSettings& server) {
                QTimer::singleShot(0, this,
                                   [this, address, server] { openAddress(address, server); });
            });
    dialog.exec();
}
