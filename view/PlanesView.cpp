#include "PlanesView.h"

#include "OverlayPainter.h"
#include "ViewerState.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::array<Plane, 3> allPlanes{Plane::axial, Plane::coronal, Plane::sagittal};
// One notch of a mouse wheel, in eighths of a degree.
constexpr int wheelNotch = 120;
// A press this close to a cross-hair line drags the cross-hair; a move this far makes a press
// a drag.
constexpr double crossHairReach = 6.0;
constexpr int dragThreshold = 3;
constexpr std::int32_t labelPoints = 10;
constexpr std::int32_t white = 0xFFFFFF;
const QColor crossHairColour(255, 200, 0, 170);
// A zoom step of the keys and Ctrl+wheel, as on the single view, and how far a plane zooms out
// and in from its fitted size.
constexpr double zoomStep = 1.25;
constexpr double leastZoom = 0.25;
constexpr double mostZoom = 32.0;

const char* planeName(Plane plane) {
    switch (plane) {
    case Plane::axial:
        return "Axial";
    case Plane::coronal:
        return "Coronal";
    case Plane::sagittal:
        break;
    }
    return "Sagittal";
}

QString millimetres(double value) {
    return QString::number(value, 'f', 1) + " mm";
}

// A volume that carries no orientation is shown as stored: its planes are named by the stored
// axis they cut (its slices, rows and columns) and placed by voxel axis (i, j, k), not by
// anatomical planes and patient axes it may not follow.
const char* planeName(Plane plane, bool oriented) {
    if (oriented) return planeName(plane);
    return plane == Plane::axial ? "Slices" : plane == Plane::coronal ? "Rows" : "Columns";
}

// Where a plane's slice lies: its patient coordinate in the file's convention (RAS reverses
// LPS's x and y), or its distance along the stored axis it steps on.
QString slicePlace(Plane plane, double lpsMM, const std::optional<WorldFrame>& world,
                   bool oriented) {
    if (!oriented) {
        const char* axis = plane == Plane::axial ? "k" : plane == Plane::coronal ? "j" : "i";
        return QString("%1 = %2").arg(axis, millimetres(lpsMM));
    }
    const std::string convention = world ? worldConvention(*world) : "LPS";
    const bool reversed = convention == "RAS" && plane != Plane::axial;
    const char* axis = plane == Plane::axial ? "z" : plane == Plane::coronal ? "y" : "x";
    return QString("%1 %2 = %3")
        .arg(QString::fromStdString(convention), axis,
             millimetres(reversed && lpsMM != 0 ? -lpsMM : lpsMM));
}

std::size_t axisIndex(Plane plane) {
    return plane == Plane::axial ? 2 : plane == Plane::coronal ? 1 : 0;
}

} // namespace

PlanesView::PlanesView(QWidget* parent) : QWidget(parent) {
    setObjectName("PlanesView");
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (const Plane plane : allPlanes) {
        auto* pane = new PlanePane(*this, plane);
        panes_[static_cast<std::size_t>(plane)] = pane;
        row->addWidget(pane);
    }
}

void PlanesView::setVolume(std::shared_ptr<const VoxelVolume> volume, DisplayPoint point,
                           const std::string& key) {
    // Another image (not another volume of the same one) is shown fitted again: the key names
    // the image, then the volume on a line of its own.
    const auto image = [](const std::string& named) { return named.substr(0, named.rfind('\n')); };
    const bool another = !volume_ || image(key_) != image(key);
    volume_ = std::move(volume);
    key_ = key;
    text_.clear();
    ++lookGeneration_;
    if (volume_) colours_.clear(); // made again for the volume's rescale
    if (another) fitAll();
    setPoint(point);
}

void PlanesView::showText(const QString& text) {
    volume_.reset();
    text_ = text;
    update();
    for (PlanePane* pane : panes_) pane->update();
}

void PlanesView::setLook(double centre, double width, const ViewerState& look) {
    const bool smooth = look.DCMsmoothOn;
    spacingKnown_ = pixelSpacing(look.DICOMdata).known;
    unit_ = QString::fromStdString(look.DICOMdata.modality).trimmed() == "CT" ? " HU" : "";
    if (!volume_) return;
    if (!colours_.empty() && centre == centre_ && width == width_ && smooth == smooth_) return;
    centre_ = centre;
    width_ = width;
    smooth_ = smooth;
    colours_ = planeColours(*volume_, centre, width, look);
    ++lookGeneration_;
    for (PlanePane* pane : panes_) pane->update();
}

void PlanesView::setPoint(const DisplayPoint& point) {
    if (volume_)
        for (std::size_t a = 0; a < 3; ++a)
            point_[a] = std::clamp<std::int64_t>(point[a], 0, volume_->layout.dims[a] - 1);
    for (PlanePane* pane : panes_) pane->follow();
    emit pointMoved();
}

void PlanesView::zoomBy(double factor) {
    PlanePane* target = pane(underCursor_.value_or(lastPressed_));
    if (!target->isVisible()) target = pane(maximized_.value_or(Plane::axial));
    target->zoomBy(factor, QRectF(target->rect()).center());
}

void PlanesView::fitAll() {
    for (PlanePane* pane : panes_) pane->fit();
}

void PlanesView::setZoomLinked(bool linked) {
    zoomLinked_ = linked;
    if (linked) zoomed(*pane(lastPressed_));
}

void PlanesView::zoomed(const PlanePane& source) {
    if (!zoomLinked_) return;
    for (PlanePane* pane : panes_)
        if (pane != &source) pane->setScale(source.scale(), pane->crossHair());
}

void PlanesView::setMeasureTool(MeasureTool tool) {
    for (PlanePane* pane : panes_) pane->measures().setTool(tool);
}

bool PlanesView::deleteSelectedMeasure() {
    return pane(lastPressed_)->measures().deleteSelected();
}

void PlanesView::toggleMaximized(Plane plane) {
    maximized_ = maximized_ ? std::nullopt : std::optional(plane);
    arrange();
}

void PlanesView::arrange() {
    for (PlanePane* pane : panes_) pane->setVisible(!maximized_ || pane->plane() == *maximized_);
}

void PlanesView::windowDrag(QPoint at, int phase) {
    if (phase == 0) emit windowDragStarted(at);
    if (phase == 1) emit windowDragged(at);
    if (phase == 2) emit windowDragEnded();
}

PlanePane::PlanePane(PlanesView& planes, Plane plane)
    : QWidget(&planes), planes_(planes), plane_(plane), pictureArea_(new QWidget(this)),
      layer_(new MeasureLayer(
          this, pictureArea_, [this] { return measuredSlice(); },
          // A region is taken over the plane's slices from the volume in memory.
          [this](const Region& region, std::int32_t first, std::int32_t last) {
              const VoxelVolume* volume = planes_.volume();
              if (volume == nullptr)
                  return RegionVolume{std::nullopt, std::nullopt, "No volume is shown."};
              return regionOverPlaneSlices(*volume, plane_, region, first, last, planeSpacing());
          })) {
    setObjectName(QString(planeName(plane)) + "Plane");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(40, 40);
    // Draws nothing and leaves the mouse to the pane; the layer sees its events first.
    pictureArea_->setObjectName("PlanePicture");
    pictureArea_->setMouseTracking(true);
    pictureArea_->installEventFilter(this); // before the layer's: which plane was pressed last
}

PixelSpacing PlanePane::planeSpacing() const {
    const PlaneGrid grid = planeGrid(*planes_.volume(), plane_);
    return {grid.pixelWidthMM, grid.pixelHeightMM, planes_.spacingKnown()};
}

bool PlanePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pictureArea_ && event->type() == QEvent::MouseButtonPress)
        planes_.pressed(plane_);
    return QWidget::eventFilter(watched, event);
}

void PlanePane::follow() {
    pictureArea_->setGeometry(pictureRect().toAlignedRect());
    layer_->follow();
    update();
}

void PlanePane::resizeEvent(QResizeEvent*) {
    follow();
}

// The slice through the cross-hair, as the measurements read it.
MeasuredSlice PlanePane::measuredSlice() {
    MeasuredSlice slice;
    const VoxelVolume* volume = planes_.volume();
    if (volume == nullptr) return slice;
    const std::int64_t index = planeSlice(plane_, planes_.point(), *volume);
    if (valuesVolume_ != volume || valuesSlice_ != index) {
        values_ = reslice(*volume, plane_, index);
        valuesVolume_ = volume;
        valuesSlice_ = index;
    }
    const PlaneGrid grid = planeGrid(*volume, plane_);
    slice.image = planes_.key();
    slice.plane = planeName(plane_, volume->geometry.oriented);
    slice.number = index + 1;
    slice.key = planes_.key() + '\n' + planeName(plane_) + '\n' + std::to_string(index);
    slice.width = static_cast<std::int32_t>(grid.width);
    slice.height = static_cast<std::int32_t>(grid.height);
    slice.samples.width = slice.width;
    slice.samples.height = slice.height;
    slice.samples.samples16 = values_;
    slice.samples.slope = volume->slope;
    slice.samples.intercept = volume->intercept;
    slice.samples.unit = planes_.unit().trimmed().toStdString();
    slice.spacing = planeSpacing();
    return slice;
}

QSizeF PlanePane::pictureMillimetres() const {
    const VoxelVolume* volume = planes_.volume();
    if (volume == nullptr) return {};
    const PlaneGrid grid = planeGrid(*volume, plane_);
    const QSizeF size(static_cast<double>(grid.width) * grid.pixelWidthMM,
                      static_cast<double>(grid.height) * grid.pixelHeightMM);
    return size.width() > 0 && size.height() > 0 ? size : QSizeF();
}

double PlanePane::fittedScale() const {
    const QSizeF millimetres = pictureMillimetres();
    if (millimetres.isEmpty()) return 1.0;
    return std::min(width() / millimetres.width(), height() / millimetres.height());
}

double PlanePane::scale() const {
    return scale_.value_or(fittedScale());
}

QRectF PlanePane::pictureRect() const {
    const QSizeF millimetres = pictureMillimetres();
    if (millimetres.isEmpty()) return {};
    const double scale = this->scale();
    const QPointF centre =
        centre_.value_or(QPointF(millimetres.width() / 2, millimetres.height() / 2));
    const QPointF topLeft = QRectF(rect()).center() - centre * scale;
    return QRect(qRound(topLeft.x()), qRound(topLeft.y()), qRound(millimetres.width() * scale),
                 qRound(millimetres.height() * scale));
}

void PlanePane::zoomBy(double factor, QPointF anchor) {
    const double from = scale();
    const double fitted = fittedScale();
    setScale(std::clamp(from * factor, std::min(from, fitted * leastZoom),
                        std::max(from, fitted * mostZoom)),
             anchor);
    planes_.zoomed(*this);
}

// The picture's place under the anchor stays there; the pane's centre stays over the picture.
void PlanePane::setScale(double scale, QPointF anchor) {
    const QSizeF millimetres = pictureMillimetres();
    const QRectF rect = pictureRect();
    if (millimetres.isEmpty() || rect.isEmpty() || !(scale > 0)) return;
    const QPointF under((anchor.x() - rect.left()) * millimetres.width() / rect.width(),
                        (anchor.y() - rect.top()) * millimetres.height() / rect.height());
    scale_ = scale;
    placeCentre(under + (QRectF(this->rect()).center() - anchor) / scale);
}

// Kept on the picture, so that a plane is never moved out of sight.
void PlanePane::placeCentre(QPointF centre) {
    const QSizeF millimetres = pictureMillimetres();
    if (millimetres.isEmpty()) return; // the volume went while the mouse moved it
    centre_ = QPointF(std::clamp(centre.x(), 0.0, millimetres.width()),
                      std::clamp(centre.y(), 0.0, millimetres.height()));
    follow();
}

void PlanePane::fit() {
    scale_.reset();
    centre_.reset();
    follow();
}

void PlanePane::pan(QPointF at) {
    const auto [start, centre] = *panStart_;
    placeCentre(centre - (at - start) / scale());
}

std::array<std::int64_t, 2> PlanePane::pixelAt(QPointF at) const {
    const QRectF rect = pictureRect();
    const PlaneGrid grid = planeGrid(*planes_.volume(), plane_);
    const auto along = [](double offset, double length, std::int64_t pixels) {
        const auto pixel = static_cast<std::int64_t>(std::floor(offset / length * pixels));
        return std::clamp<std::int64_t>(pixel, 0, pixels - 1);
    };
    return {along(at.x() - rect.left(), rect.width(), grid.width),
            along(at.y() - rect.top(), rect.height(), grid.height)};
}

// The picture of the slice through the cross-hair, made again when the slice or look changed.
const QImage& PlanePane::picture() {
    const VoxelVolume& volume = *planes_.volume();
    const std::int64_t slice = planeSlice(plane_, planes_.point(), volume);
    if (pictureVolume_ == &volume && pictureSlice_ == slice &&
        pictureLook_ == planes_.lookGeneration())
        return picture_;
    const PlaneGrid grid = planeGrid(volume, plane_);
    if (picture_.width() != grid.width || picture_.height() != grid.height)
        picture_ = QImage(static_cast<int>(grid.width), static_cast<int>(grid.height),
                          QImage::Format_RGB32);
    if (picture_.isNull()) return picture_; // more than the toolkit could allocate: none
    // RGB32 rows are whole 32-bit words: the picture's bytes are its pixels, row after row.
    windowPlane(volume, plane_, slice, planes_.colours(),
                {reinterpret_cast<std::uint32_t*>(picture_.bits()),
                 static_cast<std::size_t>(grid.width * grid.height)});
    pictureVolume_ = &volume;
    pictureSlice_ = slice;
    pictureLook_ = planes_.lookGeneration();
    return picture_;
}

QPointF PlanePane::crossHair() const {
    const QRectF rect = pictureRect();
    const PlaneGrid grid = planeGrid(*planes_.volume(), plane_);
    const auto [x, y] = planePixel(plane_, planes_.point(), *planes_.volume());
    return {rect.left() +
                (static_cast<double>(x) + 0.5) * rect.width() / static_cast<double>(grid.width),
            rect.top() +
                (static_cast<double>(y) + 0.5) * rect.height() / static_cast<double>(grid.height)};
}

void PlanePane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (planes_.volume() == nullptr || planes_.colours().empty()) {
        if (plane_ == Plane::axial && !planes_.text().isEmpty()) {
            painter.setPen(QColor(0xe0, 0xe0, 0xe0));
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, planes_.text());
        }
        return;
    }
    const QRectF target = pictureRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, planes_.smooth());
    painter.drawImage(target, picture());
    const QPointF centre = crossHair();
    painter.setPen(QPen(crossHairColour, 1));
    painter.drawLine(QPointF(centre.x(), target.top()), QPointF(centre.x(), target.bottom()));
    painter.drawLine(QPointF(target.left(), centre.y()), QPointF(target.right(), centre.y()));
    paintLabels(painter, target);
}

// The plane's name, slice and position in the top-left corner, with a note under them on an
// oblique volume, and the orientation letters on the picture's edges.
void PlanePane::paintLabels(QPainter& painter, const QRectF& picture) const {
    const VoxelVolume& volume = *planes_.volume();
    const std::int64_t slice = planeSlice(plane_, planes_.point(), volume);
    const PlaneGrid grid = planeGrid(volume, plane_);
    std::vector<QString> lines{QString("%1  %2 / %3")
                                   .arg(planeName(plane_, volume.geometry.oriented))
                                   .arg(slice + 1)
                                   .arg(grid.slices),
                               slicePlace(plane_, slicePositionMM(volume, plane_, slice),
                                          planes_.world(), volume.geometry.oriented)};
    // Under the labels: across the top of a narrow pane it would run over them.
    if (volume.oblique) lines.emplace_back("Oblique: shown on the nearest axes");
    paintLinesInCorner(painter, size(), lines, labelPoints, white, 0);
    if (volume.geometry.oriented)
        paintEdgeLetters(painter, picture.toAlignedRect() & rect(), planeEdgeLetters(plane_),
                         labelPoints, white);
}

QString PlanePane::valueText(QPointF at) const {
    const VoxelVolume* volume = planes_.volume();
    if (volume == nullptr || !pictureRect().contains(at)) return {};
    const auto [x, y] = pixelAt(at);
    const DisplayPoint point = pointAt(plane_, x, y, planes_.point(), *volume);
    const double value = calibratedValue(*volume, point);
    QString text = QString("%1  x %2  y %3  value %4%5")
                       .arg(planeName(plane_, volume->geometry.oriented))
                       .arg(x)
                       .arg(y)
                       .arg(QString::number(value, 'g', 6), planes_.unit());
    if (planes_.world()) {
        const std::array<std::int64_t, 3> voxel = storedIndex(*volume, point);
        const std::string world = worldText(*planes_.world(), {static_cast<double>(voxel[0]),
                                                               static_cast<double>(voxel[1]),
                                                               static_cast<double>(voxel[2])});
        if (!world.empty()) text += "  " + QString::fromStdString(world);
    }
    return text;
}

void PlanePane::moveCrossHair(QPointF at) {
    const auto [x, y] = pixelAt(at);
    planes_.setPoint(pointAt(plane_, x, y, planes_.point(), *planes_.volume()));
}

void PlanePane::mousePressEvent(QMouseEvent* event) {
    if (planes_.volume() == nullptr) return;
    if (event->button() == Qt::MiddleButton) {
        const QSizeF millimetres = pictureMillimetres();
        panStart_ = {event->position(),
                     centre_.value_or(QPointF(millimetres.width() / 2, millimetres.height() / 2))};
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const auto interval = static_cast<std::uint64_t>(QApplication::doubleClickInterval());
    if (!clickStarted_ || event->timestamp() - *clickStarted_ > interval) {
        beforeClick_ = planes_.point();
        clickStarted_ = event->timestamp();
    }
    press_ = event->position();
    const QPointF centre = crossHair();
    dragsCrossHair_ = std::abs(event->position().x() - centre.x()) <= crossHairReach ||
                      std::abs(event->position().y() - centre.y()) <= crossHairReach;
    dragsWindow_ = false;
}

void PlanePane::mouseMoveEvent(QMouseEvent* event) {
    planes_.hoveredOver(plane_);
    planes_.hover(valueText(event->position()));
    if (panStart_ && (event->buttons() & Qt::MiddleButton)) pan(event->position());
    if (!press_ || !(event->buttons() & Qt::LeftButton)) return;
    if (dragsCrossHair_) {
        moveCrossHair(event->position());
        return;
    }
    if (!dragsWindow_ && (event->position() - *press_).manhattanLength() >= dragThreshold) {
        dragsWindow_ = true;
        planes_.windowDrag(mapTo(&planes_, press_->toPoint()), 0);
    }
    if (dragsWindow_) planes_.windowDrag(mapTo(&planes_, event->position().toPoint()), 1);
}

void PlanePane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) panStart_.reset();
    if (event->button() != Qt::LeftButton || !press_) return;
    if (dragsWindow_)
        planes_.windowDrag({}, 2);
    else if (!std::exchange(doubleClicked_, false))
        moveCrossHair(event->position());
    press_.reset();
    dragsWindow_ = dragsCrossHair_ = false;
}

// The first click of the two moved the cross-hair: it goes back to where it stood.
void PlanePane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto interval = static_cast<std::uint64_t>(QApplication::doubleClickInterval());
    if (clickStarted_ && event->timestamp() - *clickStarted_ <= interval) {
        planes_.setPoint(beforeClick_);
        doubleClicked_ = true;
    }
    planes_.toggleMaximized(plane_);
}

// Towards the user: the next slice, as on the single view; with Ctrl, the zoom about the cursor
// (away from the user: in).
void PlanePane::wheelEvent(QWheelEvent* event) {
    const VoxelVolume* volume = planes_.volume();
    if (volume == nullptr) return;
    const QPoint angle = event->angleDelta();
    wheelAngle_ += angle.y() != 0 ? angle.y() : angle.x();
    const int notches = wheelAngle_ / wheelNotch;
    wheelAngle_ -= notches * wheelNotch;
    event->accept();
    if (event->modifiers() & Qt::ControlModifier) {
        if (notches != 0) zoomBy(std::pow(zoomStep, notches), event->position());
        return;
    }
    DisplayPoint point = planes_.point();
    // Axial slices count upwards, coronal backwards and sagittal leftwards: all along the axis.
    point[axisIndex(plane_)] -= notches;
    planes_.setPoint(point);
    planes_.hover(valueText(event->position()));
}

void PlanePane::leaveEvent(QEvent*) {
    planes_.hoveredOver(std::nullopt);
    planes_.hover({});
}
