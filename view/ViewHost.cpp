#include "ViewHost.h"

#include "CommandGuard.h"
#include "FileNames.h"
#include "Messages.h"
#include "TDcmImage.h"
#include "WindowLevel.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <tuple>

namespace {

const char* const applicationTitle = "DI_Browser";
// One notch of a mouse wheel, in eighths of a degree.
constexpr int wheelNotch = 120;
// A left-drag across this many pixels changes the window by the slice's range of values.
constexpr double dragPixelsPerRange = 512.0;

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
// those are suppressed, to standard error.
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
        if (boxes_) boxes_->showMessage(text);
    }
    bool askOkAbort(const std::string& text) override {
        tell(text);
        return boxes_ ? boxes_->askOkAbort(text) : true;
    }

  private:
    void tell(const std::string& text) {
        QString shown = QString::fromStdString(text);
        host_.showMessageInWindow(shown.replace('\r', ' '));
        if (!boxes_)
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
      status_(new QLabel(this)), message_(new QLabel(this)),
      notice_(new QLabel(scrollBox_->viewport())),
      messages_(std::make_unique<StatusMessages>(*this, boxes)) {
    setObjectName("ViewHost");
    setCentralWidget(window_);
    status_->setObjectName("lblStatus");
    message_->setObjectName("lblMessage");
    message_->setStyleSheet("QLabel { color: #c03000; font-weight: bold; }");
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(message_);
    statusBar()->setSizeGripEnabled(false);
    notice_->setObjectName("lblNotice");
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setStyleSheet("QLabel { color: #e0e0e0; font-size: 14px; }");
    notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice_->hide();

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
    for (const char* name : {"btnOpenFile", "btnOpenPrevious", "btnOpenNext"})
        connect(window_->findChild<QToolButton*>(name), &QToolButton::pressed, this,
                &ViewHost::clearMessage);

    // Best fit follows the picture area's size once it has settled.
    refit_->setSingleShot(true);
    refit_->setInterval(0);
    connect(refit_, &QTimer::timeout, this, [this] {
        if (window_->property("DCMbestFitZoom").toBool())
            window_->setProperty("DCMbestFitZoom", true);
    });

    addCommands();
    resize(770, 547 + statusBar()->sizeHint().height());
    refresh();
}

ViewHost::~ViewHost() = default;

void ViewHost::addCommands() {
    addCommand("Previous slice", {Qt::Key_Left, Qt::Key_Up}, [this] { click("btnPreviousFrame"); });
    addCommand("Next slice", {Qt::Key_Right, Qt::Key_Down}, [this] { click("btnNextFrame"); });
    addCommand("First slice", {Qt::Key_Home}, [this] { click("btnFirstFrame"); });
    addCommand("Last slice", {Qt::Key_End}, [this] { click("btnLastFrame"); });
    addCommand("Previous file", {Qt::Key_PageUp}, [this] { click("btnOpenPrevious"); });
    addCommand("Next file", {Qt::Key_PageDown}, [this] { click("btnOpenNext"); });
    // The keypad's keys match these too.
    addCommand("Zoom in", {Qt::Key_Plus, Qt::Key_Equal}, [this] { click("btnZoomIn"); });
    addCommand("Zoom out", {Qt::Key_Minus}, [this] { click("btnZoomOut"); });
    addCommand("No zoom", {Qt::Key_1}, [this] { click("btnZoomNormal"); });
    addCommand("Best fit", {Qt::Key_F}, [this] { toggleBestFit(); });
    addCommand("Play or pause", {Qt::Key_Space}, [this] { toggleCine(); });
    addCommand("Information", {Qt::Key_I}, [this] { click("btnOverlay"); });
    addCommand("Reset window", {Qt::Key_R}, [this] { resetWindow(); });
    addCommand("Open image...", {QKeySequence::Open}, [this] { click("btnOpenFile"); });
    addCommand("Quit", {QKeySequence::Quit}, [this] { close(); });
}

void ViewHost::addCommand(const QString& text, const QList<QKeySequence>& keys,
                          std::function<void()> command) {
    auto* action = new QAction(text, this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, command] {
        command();
        refresh();
    });
    addAction(action);
}

void ViewHost::click(const char* button) {
    if (auto* found = window_->findChild<QToolButton*>(button)) found->click();
}

bool ViewHost::openPaths(const QStringList& paths) {
    clearMessage();
    bool shown = false;
    for (const QString& given : paths) {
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

// The folder's names are walked from the first as the next-file button walks them: files that
// cannot be shown are passed over quietly. When none can be shown, browsing stays where it was.
bool ViewHost::openFolder(const QString& folderPath) {
    ViewerState& state = window_->viewer().state();
    const std::string folder = folderPath.toStdString();
    const auto before = std::tuple(state.browseFolder, state.browseFileName, state.folderFiles);
    state.browseFolder = folder;
    state.browseFileName =
        joinPath(folder, ""); // no name of the list: the walk starts at the first
    window_->viewer().listFolder(folder);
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
    if (watched == image_ || watched == scrollBox_->viewport()) {
        switch (event->type()) {
        case QEvent::Wheel:
            wheel(static_cast<QWheelEvent*>(event));
            return true;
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

// The mouse on the picture: a left-drag sets the window live; every move updates the read-out.
bool ViewHost::pictureMouse(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !hasFrame()) return false;
        const ViewerState& state = window_->viewer().state();
        const double step = window_->viewer().sliderSettings().step;
        const double range =
            step == 1.0 ? state.sliceRange : state.sliceHighestValue - state.sliceLowestValue;
        drag_ = WindowDrag{mouse->position().toPoint(), state.DCMwinCenter, state.DCMwinWidth,
                           std::max(step, range / dragPixelsPerRange), step};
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

// Wheel notches step slices (towards the user: the next one); with Ctrl they zoom.
void ViewHost::wheel(QWheelEvent* event) {
    const bool zoom = event->modifiers() & Qt::ControlModifier;
    wheelAngle_ += event->angleDelta().y();
    for (; wheelAngle_ >= wheelNotch; wheelAngle_ -= wheelNotch)
        click(zoom ? "btnZoomIn" : "btnPreviousFrame");
    for (; wheelAngle_ <= -wheelNotch; wheelAngle_ += wheelNotch)
        click(zoom ? "btnZoomOut" : "btnNextFrame");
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

// The automatic window of the shown slice (the file's recommended one when it gives one and
// the viewer uses it), with the sliders put at it.
void ViewHost::resetWindow() {
    window_->setProperty("DCMuseRecommendedContrast",
                         window_->property("DCMuseRecommendedContrast"));
    click("btnReset");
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
    if (!state.pixelsRGB.empty()) {
        if (3 * index + 2 >= state.pixelsRGB.size()) return {};
        const std::uint8_t* rgb = &state.pixelsRGB[3 * index];
        return at + QString("RGB %1 %2 %3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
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
    // A fractional rescale (a dose grid, a float image) shows its value unrounded.
    const QString value =
        state.intScaling || state.pixels16.empty()
            ? QString::number(toCalibrated(state, stored))
            : QString::number(stored * double{state.DICOMdata.slope} + state.DICOMdata.intercept,
                              'g', 5);
    return at + QString("value %1%2").arg(value, hounsfield ? " HU" : "");
}

void ViewHost::showMessageInWindow(const QString& text) {
    message_->setText(text);
    notice_->setText(text);
}

void ViewHost::clearMessage() {
    message_->clear();
    notice_->clear();
}

// The title names the file and its frame; the status line gives the window and the pixel under
// the cursor.
void ViewHost::refresh() {
    const ViewerState& state = window_->viewer().state();
    notice_->setVisible(!state.imageOK && !notice_->text().isEmpty());
    if (!state.imageOK) {
        setWindowTitle(applicationTitle);
        status_->clear();
        return;
    }
    setWindowTitle(QString("%1 - frame %2 of %3 - %4")
                       .arg(QString::fromStdString(bareFileName(state.fileName)))
                       .arg(window_->property("DCMslice").toInt())
                       .arg(window_->property("DCMimageSlices").toInt())
                       .arg(applicationTitle));
    if (!hasFrame()) {
        status_->clear();
        return;
    }
    QString text = QString("Center %1  Width %2")
                       .arg(number(window_->property("DCMwinCenter").toDouble()))
                       .arg(number(window_->property("DCMwinWidth").toDouble()));
    if (cursor_) {
        const QString value = valueText(*cursor_);
        if (!value.isEmpty()) text += "    " + value;
    }
    status_->setText(text);
}
