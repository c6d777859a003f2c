/*
 * Builds the viewer window in Qt and passes every button, slider release, property write and cine
 * tick through guarded to the Viewer. The Viewer answers through the ViewerWindow methods here to
 * show pictures, read-outs and slider ranges. The picture lives in picture_, and repaint wraps it
 * without copying for the ImageControl, which stretches it while painting. The command bar uses
 * fixed pixel geometry, and CommandBar only slides the controls' group sideways when the bar is
 * resized.
 */
#include "TDcmImage.h"

#include "CommandGuard.h"
#include "FileNames.h"
#include "Messages.h"
#include "Numbers.h"
#include "OverlayPainter.h"
#include "PictureImage.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// The image control: shows the picture stretched (nearest pixel) to its own size. Only the
// exposed part is scaled, so a large zoom costs no more memory than the picture itself.
class ImageControl : public QWidget {
  public:
    // With WA_OpaquePaintEvent set, Qt skips clearing the background, because paintEvent fills
    // every pixel black itself.
    explicit ImageControl(QWidget* parent) : QWidget(parent) {
        setObjectName("Image");
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // The stored QImage may share picture_'s buffer, so it must be replaced before that buffer
    // goes, as showPicture does.
    void show(const QImage& picture) {
        picture_ = picture;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!picture_.isNull()) painter.drawImage(rect(), picture_);
    }

  private:
    QImage picture_;
};

namespace {

const char* const caption = "Dravik Image Browser 1.2.1.0 - https://dibrowser.dev";
constexpr int commandBarHeight = 42;
// The controls' group keeps its centre at this fraction of the bar's width.
constexpr double controlsCentre = (83.0 + 616.0 / 2) / 770.0;

// Modal boxes with one OK button (OK and Abort for questions). A carriage return in a text
// starts a new line.
class MessageBoxes : public MessageHandler {
  public:
    void showMessage(const std::string& text) override {
        QMessageBox::information(QApplication::activeWindow(), "DI_Browser", displayed(text),
                                 QMessageBox::Ok);
    }
    // Only the OK button gives true; any other answer gives false.
    bool askOkAbort(const std::string& text) override {
        return QMessageBox::critical(QApplication::activeWindow(), "DI_Browser", displayed(text),
                                     QMessageBox::Ok | QMessageBox::Abort) == QMessageBox::Ok;
    }

  private:
    static QString displayed(const std::string& text) {
        // Each carriage return becomes a line feed, so "\r\n" shows as a blank line.
        return QString::fromStdString(text).replace('\r', '\n');
    }
};

// A single static handler, which each window installs in its constructor and clears in its
// destructor.
MessageBoxes messageBoxes;

void fillBackground(QWidget* widget, QColor colour) {
    // Autofill makes Qt paint the palette's Window colour. The Button colour covers the tool
    // buttons that are passed here.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Button, colour);
    widget->setPalette(palette);
}

QWidget* panel(QWidget* parent, const char* name, QRect geometry) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    fillBackground(widget, Qt::black);
    return widget;
}

// Fixed-size labels: grey 9-pixel captions, silver 11-pixel "Lucida Console" read-outs.
QLabel* label(QWidget* parent, const char* name, const char* text, QRect geometry, bool readOut) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    QFont font = readOut ? QFont("Lucida Console") : label->font();
    font.setStyleHint(readOut ? QFont::Monospace : QFont::SansSerif);
    font.setPixelSize(readOut ? 11 : 9);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, readOut ? QColor(192, 192, 192) : QColor(128, 128, 128));
    label->setPalette(palette);
    if (readOut) label->setAlignment(Qt::AlignCenter);
    return label;
}

QSlider* trackBar(QWidget* parent, const char* name, const char* hint) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setToolTip(hint);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setFocusPolicy(Qt::NoFocus);
    // The slider takes the whole panel's rectangle once, at the panel's size when it is built.
    slider->setGeometry(parent->rect());
    slider->setValue(0);
    return slider;
}

// The bottom bar: its controls' group keeps its centre where it was when the window widens.
class CommandBar : public QWidget {
  public:
    explicit CommandBar(QWidget* parent) : QWidget(parent) {}

  protected:
    void resizeEvent(QResizeEvent*) override {
        // At a bar width of 770, controlsCentre × 770 = 391, so the group's left edge is 391 − 308
        // = 83, its built position. At 1000 wide, the left edge moves to round(507.8 − 308) = 200.
        if (QWidget* controls = findChild<QWidget*>("PanelControls", Qt::FindDirectChildrenOnly))
            controls->move(qRound(controlsCentre * width() - controls->width() / 2.0), 0);
    }
};

} // namespace

// Members initialise in declaration order, so scrollBox_ exists before image_ is parented to it.
// viewer_ receives this window, which is still being built, and readBitmapFile as its file reader.
TDcmImage::TDcmImage(QWidget* parent)
    : QWidget(parent), viewer_(*this, readBitmapFile), scrollBox_(new QScrollArea(this)),
      image_(new ImageControl(scrollBox_)), timer_(new QTimer(this)) {
    installMessageHandler(&messageBoxes);
    setObjectName("DcmImage");
    setWindowTitle(caption);
    setWindowIcon(QIcon(":/MAINICON"));
    scrollBox_->setObjectName("ScrollBox");
    scrollBox_->setFrameShape(QFrame::NoFrame);
    fillBackground(scrollBox_, Qt::black);
    fillBackground(scrollBox_->viewport(), Qt::black);
    // A non-resizable widget keeps the size that setImageControlSize gives it, so a control larger
    // than the viewport scrolls instead of shrinking.
    scrollBox_->setWidget(image_);
    scrollBox_->setWidgetResizable(false);
    image_->resize(552, 366);
    timer_->setObjectName("Timer");
    // A 1 ms interval fires as fast as the event loop allows, and each tick runs one cine step.
    timer_->setInterval(1);
    connect(timer_, &QTimer::timeout, this, [this] { cineTick(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scrollBox_, 1);
    buildCommandBar();
    setGeometry(511, 114, 770, 547);
}

TDcmImage::~TDcmImage() {
    installMessageHandler(nullptr);
}

void TDcmImage::buildCommandBar() {
    auto* bar = new CommandBar(this);
    bar->setObjectName("PanelMain");
    bar->setFixedHeight(commandBarHeight);
    fillBackground(bar, Qt::black);
    // layout() is the QVBoxLayout made in the constructor, so this must run after it. The bar sits
    // below the stretching scroll area.
    layout()->addWidget(bar);

    QWidget* controls = panel(bar, "PanelControls", {83, 0, 616, 42});
    QWidget* tool1 = panel(controls, "PanelTool1", {0, 0, 200, 20});
    QWidget* windowPanel = panel(controls, "PanelWindow", {200, 0, 230, 21});
    QWidget* centrePanel = panel(controls, "PanelCenter", {200, 21, 230, 21});
    QWidget* tool2 = panel(controls, "PanelTool2", {435, 0, 179, 20});
    trackBarWindow_ = trackBar(windowPanel, "TrackBarWindow", "Window Width");
    trackBarCenter_ = trackBar(centrePanel, "TrackBarCenter", "Window Center");
    // The window filters both sliders' events so that it can act on mouse release.
    trackBarWindow_->installEventFilter(this);
    trackBarCenter_->installEventFilter(this);

    label(controls, "Label1", "zoom", {79, 24, 26, 14}, false);
    lblZoom_ = label(controls, "lblZoom", "100", {105, 24, 27, 14}, true);
    label(controls, "Label2", "%", {135, 24, 17, 14}, false);
    label(controls, "Label4", "frame", {490, 24, 26, 14}, false);
    lblFrameNo_ = label(controls, "lblFrameNo", "0", {517, 24, 25, 14}, true);
    label(controls, "Label5", "of", {546, 24, 17, 14}, false);
    lblFrameCount_ = label(controls, "lblFrameCount", "0", {559, 24, 25, 14}, true);

    // The lambdas hold a reference to viewer_, which lives as long as the window that owns the
    // buttons.
    Viewer& v = viewer_;
    addButton(tool1, "btnOpenFile", 0, 21, Glyph::openBox, "Open image", [this] { openFile(); });
    addButton(tool1, "btnOpenPrevious", 23, 21, Glyph::triangleLeft, "Open previous image",
              [&v] { v.openPrevious(); });
    addButton(tool1, "btnOpenNext", 47, 21, Glyph::triangleRight, "Open next image",
              [&v] { v.openNext(); });
    addButton(tool1, "btnZoomIn", 75, 21, Glyph::plus, "Zoom in (+)", [&v] { v.zoomIn(); });
    addButton(tool1, "btnZoomNormal", 99, 21, Glyph::oneToOne, "No zoom", [&v] { v.zoomNormal(); });
    addButton(tool1, "btnZoomOut", 123, 21, Glyph::minus, "Zoom out (-)", [&v] { v.zoomOut(); });
    addButton(tool1, "btnOverlay", 151, 21, Glyph::letterI, "Information",
              [&v] { v.overlayButton(); });
    addButton(tool1, "btnOverlayPos", 174, 21, Glyph::textLinesInBox, "Information position",
              [&v] { v.overlayPositionButton(); });
    addButton(tool2, "btnReset", 0, 21, Glyph::rectangleWithArrows, "Reset", [this] { reset(); });
    addButton(tool2, "btnFirstFrame", 25, 21, Glyph::barAndLeftTriangle, "First frame",
              [&v] { v.firstFrame(); });
    addButton(tool2, "btnPreviousFrame", 51, 21, Glyph::twoLeftTriangles, "Previous frame",
              [&v] { v.previousFrame(); });
    // Pause and Play only stop and start the timer; the Viewer is not called.
    addButton(tool2, "btnPause", 77, 21, Glyph::twoBars, "Video pause", [this] { timer_->stop(); });
    addButton(tool2, "btnPlay", 101, 22, Glyph::rightTriangle, "Video play",
              [this] { timer_->start(); });
    addButton(tool2, "btnNextFrame", 126, 23, Glyph::twoRightTriangles, "Next frame",
              [&v] { v.nextFrame(); });
    addButton(tool2, "btnLastFrame", 153, 24, Glyph::rightTriangleAndBar, "Last frame",
              [&v] { v.lastFrame(); });
}

// The controls' group keeps its centre at a fraction of the bar's width: it fits when neither
// half reaches past its side.
int TDcmImage::narrowestWidthShowingEveryControl() const {
    const double half = findChild<QWidget*>("PanelControls")->width() / 2.0;
    // Half of 616 is 308. 308 / 0.5078 ≈ 606.5 and 308 / 0.4922 ≈ 625.7, so the larger value
    // rounds up to 626, and the extra pixel makes 627.
    const double narrowest = std::max(half / controlsCentre, half / (1.0 - controlsCentre));
    return static_cast<int>(std::ceil(narrowest)) + 1; // and a pixel for the rounded placement
}

void TDcmImage::addButton(QWidget* panel, const char* name, int left, int width, Glyph glyph,
                          const char* hint, std::function<void()> command) {
    auto* button = new QToolButton(panel);
    button->setObjectName(name);
    button->setGeometry(left, 0, width, 20);
    button->setAutoRaise(true); // flat
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(hint);
    button->setFocusPolicy(Qt::NoFocus);
    // Black, except Previous frame, which is silver.
    fillBackground(button, glyph == Glyph::twoLeftTriangles ? QColor(192, 192, 192) : Qt::black);
    // Each command is copied into the connection, and guarded runs it on every click.
    connect(button, &QToolButton::clicked, this, [command] { guarded(command); });
}

// A fresh dialog each time, starting in the browsing folder; the sliders are set afterwards
// whether or not a file was chosen.
void TDcmImage::openFile() {
    // The dialog is created and deleted on each call, so it never keeps a folder from an earlier
    // open.
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName("OpenDialog");
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(QString::fromStdString(viewer_.state().browseFolder));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter("*");
    // A cancelled dialog or an empty selection opens nothing, but the sliders are still readied
    // below.
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        guarded([&] { viewer_.openChosenFile(dialog->selectedFiles().first().toStdString()); });
    readySliders();
    delete dialog;
}

void TDcmImage::readySliders() {
    // slidersReady_ starts false at construction, so slider releases do nothing until the first
    // call here.
    slidersReady_ = false;
    setSliders(viewer_.sliderSettings());
    slidersReady_ = true;
}

// Applies the current window again and puts the sliders at it.
void TDcmImage::reset() {
    // Setting the width and centre to their own current values applies them again.
    viewer_.setDCMwinWidth(viewer_.DCMwinWidth());
    viewer_.setDCMwinCenter(viewer_.DCMwinCenter());
    trackBarWindow_->setValue(sliderPosition(viewer_.DCMwinWidth(), sliderStep_));
    trackBarCenter_->setValue(sliderPosition(viewer_.DCMwinCenter(), sliderStep_));
}

// Pending events first, so that clicks made during play act between two frames.
void TDcmImage::cineTick() {
    // processEvents can run button handlers, Pause among them, so the timer is checked again
    // before stepping.
    QCoreApplication::processEvents();
    if (timer_->isActive()) guarded([this] { viewer_.cineStep(); });
}

// A slider applies its position when the mouse is released on it, and only then.
bool TDcmImage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && slidersReady_) {
        // The slider position times sliderStep_ gives window units; for example, position 40 with
        // a step of 2.5 sets 100.
        if (watched == trackBarWindow_)
            guarded([this] { viewer_.setDCMwinWidth(trackBarWindow_->value() * sliderStep_); });
        else if (watched == trackBarCenter_)
            guarded([this] { viewer_.setDCMwinCenter(trackBarCenter_->value() * sliderStep_); });
    }
    // The event is always passed on, so the slider still handles the release itself.
    return QWidget::eventFilter(watched, event);
}

QImage TDcmImage::shownImage() const {
    // Each call builds a fresh scaled image, unless the sizes match, when the result is the
    // wrapper over picture_.
    return controlImage(picture_, image_->size());
}

void TDcmImage::setDCMbestFitZoom(bool on) {
    guarded([&] { viewer_.setDCMbestFitZoom(on); });
}
void TDcmImage::setDCMcolorScheme(int scheme) {
    guarded([&] { viewer_.setDCMcolorScheme(scheme); });
}
void TDcmImage::setDCMfilename(const QString& name) {
    guarded([&] { viewer_.setDCMfilename(name.toStdString()); });
}
void TDcmImage::setDCMslice(int slice) {
    guarded([&] { viewer_.setDCMslice(slice); });
}
void TDcmImage::setDCMsmoothOn(bool on) {
    guarded([&] { viewer_.setDCMsmoothOn(on); });
}
void TDcmImage::setDCMuseRecommendedContrast(bool on) {
    guarded([&] { viewer_.setDCMuseRecommendedContrast(on); });
}
void TDcmImage::setDCMwinCenter(double centre) {
    guarded([&] { viewer_.setDCMwinCenter(centre); });
}
void TDcmImage::setDCMwinWidth(double width) {
    guarded([&] { viewer_.setDCMwinWidth(width); });
}
void TDcmImage::setDCMzoomPct(int percent) {
    guarded([&] { viewer_.setDCMzoomPct(percent); });
}

int TDcmImage::DCMhorzScrollPosition() const {
    return scrollBox_->horizontalScrollBar()->value();
}
int TDcmImage::DCMvertScrollPosition() const {
    return scrollBox_->verticalScrollBar()->value();
}

void TDcmImage::showPicture(Picture picture) {
    image_->show(QImage()); // it may show the old picture's pixels, which go now
    picture_ = std::move(picture);
}

AreaSize TDcmImage::pictureSize() const {
    return {picture_.width, picture_.height};
}

void TDcmImage::setImageControlSize(AreaSize size) {
    // Negative sizes are clamped to zero.
    image_->resize(std::max(size.width, 0), std::max(size.height, 0));
}

AreaSize TDcmImage::pictureAreaSize() const {
    const QSize area = scrollBox_->viewport()->size();
    return {area.width(), area.height()};
}

void TDcmImage::repaint() {
    // repaint paints at once rather than on a later event, so each frame appears before the caller
    // goes on.
    image_->show(wrapPicture(picture_));
    image_->repaint();
}

void TDcmImage::drawOverlay(const OverlayText& text) {
    // When writing into the picture is off, this draws nothing and leaves the overlay to the host.
    if (overlayInPicture_) paintOverlay(picture_, image_->size(), text);
}

void TDcmImage::showFrameNumber(std::int32_t frameNumber) {
    lblFrameNo_->setText(QString::number(frameNumber));
    // The signal goes out on every call, even when the number is unchanged.
    emit sliceShown(frameNumber);
}

void TDcmImage::showFrameCount(std::int32_t frameCount) {
    lblFrameCount_->setText(QString::number(frameCount));
}

void TDcmImage::showZoom(std::int32_t percent) {
    lblZoom_->setText(QString::number(percent));
}

// In the track bars' own order: maximum, minimum, then the position clamped into the range.
void TDcmImage::setSliders(const SliderSettings& sliders) {
    // The step is stored first, so slider releases after this convert positions with the new step.
    sliderStep_ = sliders.step;
    trackBarWindow_->setMaximum(sliders.windowMaximum);
    trackBarWindow_->setMinimum(sliders.windowMinimum);
    trackBarWindow_->setValue(sliders.windowPosition);
    trackBarCenter_->setMaximum(sliders.centreMaximum);
    trackBarCenter_->setMinimum(sliders.centreMinimum);
    trackBarCenter_->setValue(sliders.centrePosition);
}

void TDcmImage::setBusy(bool busy) {
    // Qt stacks override cursors, so each setBusy(true) needs a matching setBusy(false) to bring
    // the normal cursor back.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
