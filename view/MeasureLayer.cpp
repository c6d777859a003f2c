/*
 * Keeps measurements per slice key in a map and turns the picture's left-button events into
 * drawing, selecting and moving them. A press either finishes an angle's second arm, picks the
 * topmost measurement under the cursor for moving, or starts a new one; move updates points and
 * figures; release drops drawings without extent or moves an angle on to its second arm. Every
 * entry point calls readSlice first, so the key, grey values and placement are those of the slice
 * shown at that moment. Figures come from the slice's samples, or from the overSlices reader once
 * a region is extended over slices, and paintEvent draws extended regions, measurements and the
 * scale bar in that order.
 */
#include "MeasureLayer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// How near (in screen pixels) a click must fall to a line to take it.
constexpr double reach = 5.0;
// Green, apart from the planes' amber cross-hair; selected, cyan.
const QColor drawnColour(96, 232, 96);
const QColor selectedColour(0, 224, 255);

double distanceToSegment(QPointF point, QPointF a, QPointF b) {
    const QPointF along = b - a;
    const double length2 = QPointF::dotProduct(along, along);
    const double t =
        length2 > 0.0 ? std::clamp(QPointF::dotProduct(point - a, along) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * along;
    return std::hypot(point.x() - nearest.x(), point.y() - nearest.y());
}

// Fixed notation with the given decimals, for example 3.14159 with 2 gives "3.14".
QString figure(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

bool isRegion(MeasureTool tool) {
    return tool == MeasureTool::rectangle || tool == MeasureTool::ellipse;
}

// A dark edge under lines and text, so that they read on any grey, inverted grey's white too.
const QColor haloColour(0, 0, 0, 220);

// Text in the measurement's colour over a dark outline.
void shadowedText(QPainter& painter, QPointF at, const QStringList& lines, const QColor& colour) {
    // Each line is drawn four times in the halo colour, offset one pixel diagonally, then once in
    // its colour on top, so the outline frames every glyph.
    const QFontMetrics metrics = painter.fontMetrics();
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const QPointF base = at + QPointF(0, metrics.ascent() + line * metrics.height());
        painter.setPen(haloColour);
        for (const QPointF step : {QPointF(1, 1), QPointF(-1, 1), QPointF(1, -1), QPointF(-1, -1)})
            painter.drawText(base + step, lines[line]);
        painter.setPen(colour);
        painter.drawText(base, lines[line]);
    }
}

} // namespace

MeasureLayer::MeasureLayer(QWidget* area, QWidget* picture, std::function<MeasuredSlice()> slice,
                           RegionOverSlicesReader overSlices)
    : PictureLayer(area, picture), slice_(std::move(slice)), overSlices_(std::move(overSlices)) {
    setObjectName("MeasureLayer");
}

void MeasureLayer::setTool(MeasureTool tool) {
    tool_ = tool;
    if (drag_ == Drag::placingAngle) release(); // an angle left half drawn stays as drawn
    // Any drag under way ends with the tool change; the measurement keeps the points it has.
    drag_ = Drag::none;
}

void MeasureLayer::showScaleBar(std::optional<Qt::Corner> corner) {
    // Repaints only when the corner differs, including a change between none and a corner.
    if (corner == scaleBarCorner_) return;
    scaleBarCorner_ = corner;
    update();
}

void MeasureLayer::follow() {
    readSlice();
    // paintEvent records the key and picture place it painted; a repaint is asked for only when
    // either has changed since.
    if (current_.key != paintedKey_ || pictureInArea() != paintedPicture_) update();
}

// Another slice drops the selection and whatever was being drawn.
void MeasureLayer::readSlice() {
    // The provider is asked afresh on every call. selected_ is an index into one slice's list, so
    // another key must drop it, and any drag, before the old index points into the wrong list.
    MeasuredSlice slice = slice_();
    if (slice.key != current_.key) {
        selected_.reset();
        drag_ = Drag::none;
    }
    current_ = std::move(slice);
}

bool MeasureLayer::deleteSelected() {
    readSlice();
    std::vector<Measure>* measures = shownMeasures();
    // A stale index past the end of the list is refused as if nothing were selected.
    if (!measures || !selected_ || *selected_ >= measures->size()) return false;
    measures->erase(measures->begin() + static_cast<std::ptrdiff_t>(*selected_));
    selected_.reset();
    drag_ = Drag::none;
    changed();
    return true;
}

const std::vector<Measure>& MeasureLayer::measures() const {
    // Returned by reference when no slice is shown or the slice has no entry yet, so callers
    // always get a valid empty list.
    static const std::vector<Measure> none;
    const auto found = measures_.find(current_.key);
    return found == measures_.end() || current_.key.empty() ? none : found->second.measures;
}

std::vector<Measure>* MeasureLayer::shownMeasures() {
    if (current_.key.empty()) return nullptr;
    // operator[] creates the slice's entry on first use; image, plane and number are refreshed
    // each time so measuresOf and paintExtendedRegions see the slice's current description.
    // Entries may stay empty, which measuresOf skips.
    SliceMeasures& slice = measures_[current_.key];
    slice.image = current_.image;
    slice.plane = current_.plane;
    slice.number = current_.number;
    return &slice.measures;
}

std::vector<KeptMeasure> MeasureLayer::measuresOf(const std::string& image) const {
    // Pointers into the map stay valid here because nothing is inserted or erased while they are
    // in use.
    std::vector<std::pair<const std::string*, const SliceMeasures*>> slices;
    for (const auto& [key, slice] : measures_)
        if (slice.image == image && !slice.measures.empty()) slices.emplace_back(&key, &slice);
    // Orders by plane name, then slice number; the stored slices, with an empty plane, come before
    // any named plane.
    std::sort(slices.begin(), slices.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second->plane, a.second->number) <
               std::tie(b.second->plane, b.second->number);
    });
    std::vector<KeptMeasure> kept;
    for (const auto& [key, slice] : slices)
        for (std::size_t i = 0; i < slice->measures.size(); ++i) {
            const Measure& measure = slice->measures[i];
            KeptMeasure entry{*key, i, slice->plane, slice->number, measure.row};
            // The table's slice text: a region over slices 3 to 7 gives "3-7"; otherwise the
            // number alone for stored slices (12 gives "12"), or the plane name, a space and the
            // number for a named plane.
            entry.row.slice = measure.slices ? std::to_string((*measure.slices)[0]) + "-" +
                                                   std::to_string((*measure.slices)[1])
                              : slice->plane.empty()
                                  ? std::to_string(slice->number)
                                  : slice->plane + " " + std::to_string(slice->number);
            kept.push_back(std::move(entry));
        }
    return kept;
}

std::string MeasureLayer::extendSelected(std::int32_t first, std::int32_t last) {
    readSlice();
    std::vector<Measure>* measures = shownMeasures();
    // Only a selected rectangle or ellipse can take statistics over slices; distances and angles
    // are refused with this text.
    if (!measures || !selected_ || *selected_ >= measures->size() ||
        !isRegion((*measures)[*selected_].tool))
        return "Select a rectangle or an ellipse first.";
    Measure& measure = (*measures)[*selected_];
    // The range is stored as given and read back by computeVolumeFigures through overSlices_, and
    // again by paintExtendedRegions to draw the region on those slices.
    measure.slices = std::array{first, last};
    computeVolumeFigures(measure);
    changed();
    return {};
}

void MeasureLayer::select(const std::string& key, std::size_t index) {
    readSlice();
    // A key other than the slice shown, or an index past its list, is ignored without changing the
    // selection.
    if (key != current_.key || index >= measures().size()) return;
    selected_ = index;
    drag_ = Drag::none;
    update();
}

// Repaints first, then tells the owner so it can refresh what lists the measurements.
void MeasureLayer::changed() {
    update();
    if (changed_) changed_();
}

SlicePlacement MeasureLayer::placement() const {
    SlicePlacement placement;
    // Maps slice pixels onto the picture's place in the area: a 256-pixel-wide slice shown 512
    // pixels wide gives scaleX 2. A slice without size keeps scale 1 and only the offset.
    const QRect shown = pictureInArea();
    placement.offset = shown.topLeft();
    if (current_.width > 0 && current_.height > 0) {
        placement.scaleX = static_cast<double>(shown.width()) / current_.width;
        placement.scaleY = static_cast<double>(shown.height()) / current_.height;
    }
    return placement;
}

bool MeasureLayer::pictureEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // The measurements are drawn in slice coordinates, so a moved or resized picture needs a
        // repaint to keep them over it.
        update();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        // A second click of a drawing tool is a click, not the host's double-click.
        const bool taken = press(picture()->mapTo(parentWidget(), mouse->position()));
        // A double-click with a drawing tool over a shown slice is swallowed even when press did
        // not take it, so the host never acts on it.
        return taken || (event->type() == QEvent::MouseButtonDblClick &&
                         tool_ != MeasureTool::window && !current_.key.empty());
    }
    case QEvent::MouseMove:
        move(picture()->mapTo(parentWidget(), static_cast<QMouseEvent*>(event)->position()));
        break; // the host still reads the value under the cursor
    case QEvent::MouseButtonRelease:
        // Only a release that ended a drag is taken; others reach the host.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && release()) return true;
        break;
    default:
        break;
    }
    return false;
}

// A press on a measurement selects it and starts moving it; elsewhere a drawing tool starts a
// new one, and the window tool leaves the press to the host.
bool MeasureLayer::press(QPointF at) {
    readSlice();
    std::vector<Measure>* measures = shownMeasures();
    if (!measures) return false;
    const SlicePoint point = placement().toSlice(at);
    // After an angle's first drag, the next press places its second arm's end instead of selecting
    // or drawing.
    if (drag_ == Drag::placingAngle && selected_ && *selected_ < measures->size()) {
        (*measures)[*selected_].points[2] = point;
        computeFigures((*measures)[*selected_]);
        drag_ = Drag::none;
        changed();
        return true;
    }
    // A hit takes precedence over drawing, so pressing on an existing measurement with a drawing
    // tool selects and moves it.
    if (const auto index = hit(at)) {
        selected_ = index;
        drag_ = Drag::moving;
        dragStart_ = point;
        // The points as they were at the press; move adds the cursor's offset to these rather than
        // to the moving points, so rounding does not build up.
        before_ = (*measures)[*index].points;
        update();
        return true;
    }
    selected_.reset();
    update();
    // The selection is dropped first, so a press on empty space with the window tool still
    // deselects.
    if (tool_ == MeasureTool::window) return false;
    Measure measure;
    measure.tool = tool_;
    // Every point starts at the press point, so a new measurement has no extent until dragged; an
    // angle has three points, the others two.
    measure.points.assign(tool_ == MeasureTool::angle ? 3 : 2, point);
    computeFigures(measure);
    measures->push_back(std::move(measure));
    selected_ = measures->size() - 1;
    drag_ = Drag::drawing;
    changed();
    return true;
}

void MeasureLayer::move(QPointF at) {
    // Returns before readSlice, so hovering without a drag does not call the slice provider.
    if (drag_ == Drag::none) return;
    readSlice(); // the slice's buffers of the moment: cine may have stepped since the press
    std::vector<Measure>* measures = shownMeasures();
    // Checked again because readSlice resets drag_ and the selection when the slice key has
    // changed since the press.
    if (drag_ == Drag::none || !measures || !selected_ || *selected_ >= measures->size()) return;
    Measure& measure = (*measures)[*selected_];
    const SlicePoint point = placement().toSlice(at);
    if (drag_ == Drag::moving) {
        // Moving shifts every point by the cursor's offset from the press in slice pixels: pressed
        // at (10,10) and now at (13,8), a point first at (20,20) goes to (23,18).
        for (std::size_t i = 0; i < measure.points.size(); ++i)
            measure.points[i] = {before_[i].x + point.x - dragStart_.x,
                                 before_[i].y + point.y - dragStart_.y};
    } else if (drag_ == Drag::placingAngle) {
        measure.points[2] = point;
    } else {
        measure.points[1] = point; // an angle's first drag runs from an arm's end to the vertex
        if (measure.tool == MeasureTool::angle) measure.points[2] = point;
    }
    // A region over slices shows its own slice's figures while dragged; release reads its slices
    // again once it has moved.
    computeFigures(measure);
    changed();
}

// The end of a drag: a drawing without extent (a click) is dropped, and an angle goes on to
// its second arm, placed by the next click.
bool MeasureLayer::release() {
    readSlice();
    std::vector<Measure>* measures = shownMeasures();
    // placingAngle is not ended by a release: the angle waits for the press that places its second
    // arm.
    if (drag_ == Drag::none || drag_ == Drag::placingAngle || !measures || !selected_ ||
        *selected_ >= measures->size())
        return false;
    const Measure& measure = (*measures)[*selected_];
    const QPointF a = placement().toLayer(measure.points[0]);
    const QPointF b = placement().toLayer(measure.points[1]);
    // Extent is judged in layer pixels: a region needs at least 2 in both width and height, a line
    // at least 2 in length. Corners (10,10) and (11,30) make no region (width 1) but a distance of
    // about 20.
    const bool extent = isRegion(measure.tool)
                            ? std::abs(a.x() - b.x()) >= 2 && std::abs(a.y() - b.y()) >= 2
                            : std::hypot(a.x() - b.x(), a.y() - b.y()) >= 2;
    // Only a new drawing is dropped; a click that selected an existing measurement keeps it.
    if (drag_ == Drag::drawing && !extent) {
        measures->erase(measures->begin() + static_cast<std::ptrdiff_t>(*selected_));
        selected_.reset();
        drag_ = Drag::none;
    } else {
        drag_ = drag_ == Drag::drawing && measure.tool == MeasureTool::angle ? Drag::placingAngle
                                                                             : Drag::none;
        // Moved, a region over slices reads its slices again; a click that only selects it
        // leaves its figures.
        const auto moved = [&] {
            // before_ holds the points from the press that started the move, so an unmoved
            // selection is told apart from a drag.
            for (std::size_t i = 0; i < before_.size() && i < measure.points.size(); ++i)
                if (measure.points[i].x != before_[i].x || measure.points[i].y != before_[i].y)
                    return true;
            return false;
        };
        // Newly drawn measurements carry no slices, so only a moved extended region reads its
        // slices again here.
        if (measure.slices && moved()) computeVolumeFigures((*measures)[*selected_]);
    }
    changed();
    return true;
}

// The last drawn first, as it lies on top.
std::optional<std::size_t> MeasureLayer::hit(QPointF at) const {
    const std::vector<Measure>& shown = measures();
    const SlicePlacement place = placement();
    // Walks from the last index down to 0; the post-decrement test stops cleanly at zero for an
    // unsigned index.
    for (std::size_t i = shown.size(); i-- > 0;) {
        const Measure& measure = shown[i];
        std::vector<QPointF> points;
        for (const SlicePoint& point : measure.points) points.push_back(place.toLayer(point));
        if (isRegion(measure.tool)) {
            // Inside a region a drawing tool draws (a region within a region); the window tool
            // takes the region anywhere.
            const QRectF box = QRectF(points[0], points[1]).normalized();
            // A band of reach on each side of the edge takes the region with any tool; the inner
            // part only with the window tool. For a box from (0,0) to (100,60), (2,30) is in the
            // band and (50,30) inside.
            const bool inside = box.adjusted(reach, reach, -reach, -reach).contains(at);
            if (box.adjusted(-reach, -reach, reach, reach).contains(at) &&
                (!inside || tool_ == MeasureTool::window))
                return i;
        } else if (distanceToSegment(at, points[0], points[1]) <= reach ||
                   (points.size() > 2 && distanceToSegment(at, points[1], points[2]) <= reach)) {
            return i;
        }
    }
    return std::nullopt;
}

namespace {

Region regionOf(const Measure& measure) {
    // Points 0 and 1 are the region's opposite corners; any tool other than ellipse is taken as a
    // rectangle.
    return {measure.tool == MeasureTool::ellipse ? RegionShape::ellipse : RegionShape::rectangle,
            measure.points[0], measure.points[1]};
}

const char* kindOf(MeasureTool tool) {
    switch (tool) {
    case MeasureTool::distance:
        return "Distance";
    case MeasureTool::angle:
        return "Angle";
    case MeasureTool::ellipse:
        return "Ellipse";
    // Rectangle and the window tool both fall here.
    default:
        return "Rectangle";
    }
}

QString valuesUnit(const std::string& unit) {
    // The leading space is included, so an empty unit leaves no trailing gap.
    return unit.empty() ? QString() : " " + QString::fromStdString(unit);
}

// The lines of a region's mean, spread and extremes; first leads the first line.
QStringList statisticsLines(const QString& first, const RegionStatistics& statistics,
                            const std::string& unit) {
    // Two lines; first is prefixed to the mean, so "Slices 3-7  " gives "Slices 3-7  Mean …".
    return {first + "Mean " + figure(statistics.mean, 1) + valuesUnit(unit) + "  SD " +
                figure(statistics.standardDeviation, 1),
            "Min " + figure(statistics.minimum, 1) + "  Max " + figure(statistics.maximum, 1)};
}

void takeStatistics(MeasurementRow& row, const RegionStatistics& statistics) {
    row.mean = statistics.mean;
    row.sd = statistics.standardDeviation;
    row.minimum = statistics.minimum;
    row.maximum = statistics.maximum;
    row.count = statistics.pixels;
}

} // namespace

// Rebuilds the row and figures from the current slice; distances and angles return early, regions
// go on to the slice's samples.
void MeasureLayer::computeFigures(Measure& measure) const {
    const PixelSpacing spacing = current_.spacing;
    const QString unit = spacing.unit();
    const auto& p = measure.points;
    // The row is reset so figures from an earlier computation, volume among them, do not linger.
    measure.row = MeasurementRow();
    measure.row.kind = kindOf(measure.tool);
    measure.row.unit = spacing.unit();
    switch (measure.tool) {
    case MeasureTool::distance:
        measure.row.length = distance(p[0], p[1], spacing);
        measure.figures = {figure(*measure.row.length, 2) + " " + unit};
        return;
    case MeasureTool::angle:
        // p[1] is the angle's vertex, with the arm ends p[0] and p[2] on either side.
        measure.row.angle = angleDegrees(p[1], p[0], p[2], spacing);
        measure.row.unit = "°";
        measure.figures = {figure(*measure.row.angle, 1) + "°"};
        return;
    default:
        break;
    }
    measure.row.valueUnit = current_.samples.unit;
    // A region's area is in mm² once the spacing is known; otherwise the spacing's own unit stays.
    if (spacing.known) measure.row.unit = "mm²";
    const auto statistics = regionStatistics(current_.samples, regionOf(measure), spacing);
    if (!statistics) {
        // No statistics: with no samples at all the slice has no grey values, otherwise the region
        // covered no pixel.
        measure.figures = {current_.samples.empty() ? "No grey values" : "No pixels"};
        return;
    }
    takeStatistics(measure.row, *statistics);
    measure.row.area = statistics->area;
    measure.figures = statisticsLines({}, *statistics, current_.samples.unit);
    measure.figures << "Area " + figure(statistics->area, 2) + (spacing.known ? " mm²" : " px");
}

// A region over slices stands for the voxels of them all: their statistics and volume.
void MeasureLayer::computeVolumeFigures(Measure& measure) const {
    // Reads the region over the stored range and replaces the row's single-slice figures with
    // those of the voxels.
    const auto [first, last] = *measure.slices;
    const RegionVolume volume = overSlices_(regionOf(measure), first, last);
    const QString slices = QString("Slices %1-%2  ").arg(first).arg(last);
    MeasurementRow& row = measure.row;
    // All figures are cleared first so a failure leaves no stale single-slice values in the row;
    // valueUnit is kept for the lines below.
    row.area.reset();
    row.mean = row.sd = row.minimum = row.maximum = row.volumeMl = std::nullopt;
    row.count.reset();
    // A failure text from the reader is shown after the range; no text and no statistics show "No
    // pixels".
    if (!volume.failure.empty() || !volume.statistics) {
        measure.figures = {slices + (volume.failure.empty()
                                         ? QString("No pixels")
                                         : QString::fromStdString(volume.failure))};
        return;
    }
    takeStatistics(row, *volume.statistics);
    row.volumeMl = volume.volumeMl;
    // The volume's unit is shown only when a volume was given; otherwise the unit is left empty.
    row.unit = volume.volumeMl ? "ml" : "";
    measure.figures = statisticsLines(slices, *volume.statistics, row.valueUnit);
    // Voxel count, then the volume with three decimals when there is one.
    measure.figures << QString("Voxels %1").arg(volume.statistics->pixels) +
                           (volume.volumeMl ? "  Volume " + figure(*volume.volumeMl, 3) + " ml"
                                            : QString());
}

void MeasureLayer::paintEvent(QPaintEvent*) {
    readSlice();
    // Recorded for follow() and paintScaleBar, which reads paintedPicture_ during this paint.
    paintedKey_ = current_.key;
    paintedPicture_ = pictureInArea();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<Measure>& shown = measures();
    // Regions from other slices are drawn first, so this slice's measurements lie over them.
    paintExtendedRegions(painter);
    for (std::size_t i = 0; i < shown.size(); ++i) paintMeasure(painter, shown[i], selected_ == i);
    paintScaleBar(painter);
}

void MeasureLayer::paintMeasure(QPainter& painter, const Measure& measure, bool selected) const {
    const SlicePlacement place = placement();
    std::vector<QPointF> points;
    for (const SlicePoint& point : measure.points) points.push_back(place.toLayer(point));
    const QColor colour = selected ? selectedColour : drawnColour;
    painter.setBrush(Qt::NoBrush);
    QPointF label;
    // The shape in a wide dark pen, then in its colour over it.
    for (const auto& [penColour, width] : {std::pair{haloColour, 4.0}, {colour, 1.5}}) {
        QPen pen(penColour, width);
        pen.setCosmetic(true);
        painter.setPen(pen);
        switch (measure.tool) {
        case MeasureTool::distance:
            painter.drawLine(points[0], points[1]);
            for (const QPointF& end : {points[0], points[1]}) painter.drawEllipse(end, 2.5, 2.5);
            // The label goes up and right of the rightmost end, so it does not cover the line.
            label = (points[0].x() > points[1].x() ? points[0] : points[1]) + QPointF(8, -8);
            break;
        case MeasureTool::angle:
            // The polyline runs arm end, vertex, arm end, drawing both arms.
            painter.drawPolyline(points.data(), 3);
            label = points[1] + QPointF(8, 4);
            break;
        default: {
            const QRectF box = QRectF(points[0], points[1]).normalized();
            if (measure.tool == MeasureTool::ellipse)
                painter.drawEllipse(box);
            else
                painter.drawRect(box);
            label = box.topRight() + QPointF(8, 0);
        }
        }
    }
    shadowedText(painter, label, measure.figures, colour);
}

// Regions drawn on another slice and taken over this one stand here too, dashed, without their
// figures: they are selected and moved on the slice they were drawn on.
void MeasureLayer::paintExtendedRegions(QPainter& painter) const {
    const SlicePlacement place = placement();
    QPen pen(drawnColour, 1.0, Qt::DashLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const auto& [key, slice] : measures_) {
        // The slice's own measurements are painted with their figures elsewhere; only the same
        // image and plane can share slice numbers.
        if (key == current_.key || slice.image != current_.image || slice.plane != current_.plane)
            continue;
        for (const Measure& measure : slice.measures) {
            // The slice range is inclusive at both ends and applies only to regions extended over
            // slices.
            if (!measure.slices || current_.number < (*measure.slices)[0] ||
                current_.number > (*measure.slices)[1])
                continue;
            const QRectF box =
                QRectF(place.toLayer(measure.points[0]), place.toLayer(measure.points[1]))
                    .normalized();
            if (measure.tool == MeasureTool::ellipse)
                painter.drawEllipse(box);
            else
                painter.drawRect(box);
        }
    }
}

// A bar of a round length about a quarter of the visible picture wide.
void MeasureLayer::paintScaleBar(QPainter& painter) {
    // Cleared first so the getters report 0 and an empty place whenever the bar is not drawn.
    scaleBarLength_ = 0.0;
    scaleBarPlace_ = {};
    const SlicePlacement place = placement();
    const QRect visible = paintedPicture_ & rect();
    if (!scaleBarCorner_ || !current_.spacing.known || current_.key.empty() ||
        visible.width() < 40 || place.scaleX <= 0.0)
        return;
    // Millimetres per screen pixel: slice spacing divided by screen pixels per slice pixel.
    // Spacing 1.25 at scaleX 2 gives 0.625, and a 400-pixel visible width asks for a bar near 100
    // pixels, 62.5 mm.
    const double millimetresPerPixel = current_.spacing.x / place.scaleX;
    const double length = ::scaleBarLength(visible.width() / 4.0 * millimetresPerPixel);
    // The chosen length back in screen pixels: were it 50 mm at 0.625 mm per pixel, 80 pixels.
    const int pixels = static_cast<int>(std::lround(length / millimetresPerPixel));
    if (length <= 0.0 || pixels < 2) return;
    constexpr int margin = 12;
    constexpr int tick = 5;
    const int y = visible.bottom() - margin;
    // Only the bottom-right corner puts the bar at the right; any other corner puts it at the
    // left.
    const int left = *scaleBarCorner_ == Qt::BottomRightCorner ? visible.right() - margin - pixels
                                                               : visible.left() + margin;
    const QString text = QString::number(length, 'g', 6) + " mm";
    const QFontMetrics metrics = painter.fontMetrics();
    // The place covers the ticks and the text line above the bar.
    scaleBarPlace_ =
        QRect(left, y - tick - metrics.height() - 2, pixels + 1, tick + metrics.height() + 3);
    scaleBarLength_ = length;
    // Black one pixel down and right, then white unshifted, so the bar reads on light and dark
    // grey alike.
    for (const auto& [colour, shift] : {std::pair{QColor(Qt::black), 1}, {QColor(Qt::white), 0}}) {
        QPen pen(colour, 2);
        pen.setCosmetic(true);
        painter.setPen(pen);
        const QPoint d(shift, shift);
        painter.drawLine(QPoint(left, y) + d, QPoint(left + pixels, y) + d);
        painter.drawLine(QPoint(left, y - tick) + d, QPoint(left, y) + d);
        painter.drawLine(QPoint(left + pixels, y - tick) + d, QPoint(left + pixels, y) + d);
    }
    shadowedText(painter, QPointF(left, scaleBarPlace_.top()), {text}, Qt::white);
}
