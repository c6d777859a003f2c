#pragma once
// The three-plane layout: axial, coronal and sagittal side by side, each at its true
// proportions, with a cross-hair linking them. A click (or a drag from the cross-hair) in one
// plane moves the other two to that point; the wheel steps the plane under the cursor; a
// left-drag elsewhere sets the window, as on the single view; a double-click makes one plane
// fill the layout, and another brings the three back, the cross-hair left where it stood.
// Each plane zooms (Ctrl+wheel about the cursor) and pans (middle-drag) on its own, or all at
// one scale while their zoom is linked.
#include "MeasureLayer.h"
#include "Reslice.h"
#include "WorldCoordinates.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <utility>

class PlanePane;
struct ViewerState;

class PlanesView : public QWidget {
    Q_OBJECT
  public:
    explicit PlanesView(QWidget* parent);

    // The volume shown, the cross-hair at point (kept within it); key tells its measurements
    // from those of other images and volumes. Null shows a line of text instead, e.g.
    // "Reading the volume: 120 of 500 slices".
    void setVolume(std::shared_ptr<const VoxelVolume> volume, DisplayPoint point,
                   const std::string& key);
    void showText(const QString& text);
    const VoxelVolume* volume() const { return volume_.get(); }

    // The window (calibrated), colour scheme and smoothing of the single view; the values'
    // unit (Hounsfield units for CT).
    void setLook(double centre, double width, const ViewerState& look);
    const QString& unit() const { return unit_; }
    // Where the volume's voxels lie, for the positions read out (set with the volume).
    void setWorld(std::optional<WorldFrame> world) { world_ = std::move(world); }
    const std::optional<WorldFrame>& world() const { return world_; }

    const DisplayPoint& point() const { return point_; }
    void setPoint(const DisplayPoint& point);
    // Zooms the plane under the cursor, else the one last pressed, about its centre; fits
    // every plane to its pane again.
    void zoomBy(double factor);
    void fitAll();
    // Linked, every plane shows the same millimetres per screen pixel: a zoom in one zooms the
    // others about their cross-hair.
    void setZoomLinked(bool linked);
    bool zoomLinked() const { return zoomLinked_; }
    void zoomed(const PlanePane& source);
    // The plane filling the layout after a double-click; none while the three show.
    std::optional<Plane> maximized() const { return maximized_; }
    void toggleMaximized(Plane plane);
    PlanePane* pane(Plane plane) const { return panes_[static_cast<std::size_t>(plane)]; }
    // The left button's tool in every plane; deleting the measurement selected in the plane
    // last pressed.
    void setMeasureTool(MeasureTool tool);
    bool deleteSelectedMeasure();
    void pressed(Plane plane) { lastPressed_ = plane; }
    void hoveredOver(std::optional<Plane> plane) { underCursor_ = plane; }
    Plane lastPressed() const { return lastPressed_; }

    // For the panes.
    const PlaneColours& colours() const { return colours_; }
    std::uint64_t lookGeneration() const { return lookGeneration_; }
    bool smooth() const { return smooth_; }
    const QString& text() const { return text_; }
    const std::string& key() const { return key_; }
    bool spacingKnown() const { return spacingKnown_; }
    void hover(const QString& text) { emit hovered(text); }
    void windowDrag(QPoint at, int phase); // 0 starts, 1 moves, 2 ends

  signals:
    // The pixel under the cursor, for the status line; empty when it leaves the planes.
    void hovered(const QString& text);
    // A left-drag that sets the window, in this widget's coordinates.
    void windowDragStarted(QPoint at);
    void windowDragged(QPoint at);
    void windowDragEnded();
    // The cross-hair moved (the point may be the same).
    void pointMoved();

  private:
    void arrange();

    std::shared_ptr<const VoxelVolume> volume_;
    std::optional<WorldFrame> world_;
    DisplayPoint point_{};
    std::array<PlanePane*, 3> panes_{};
    std::optional<Plane> maximized_;
    PlaneColours colours_;
    std::uint64_t lookGeneration_ = 0;
    double centre_ = 0.0;
    double width_ = 0.0;
    bool smooth_ = true;
    QString text_;
    QString unit_;
    std::string key_;
    bool spacingKnown_ = true;
    Plane lastPressed_ = Plane::axial;
    std::optional<Plane> underCursor_;
    bool zoomLinked_ = false;
};

// One plane: its slice through the cross-hair's point, fitted and centred in the pane until it
// is zoomed or moved.
class PlanePane : public QWidget {
  public:
    PlanePane(PlanesView& planes, Plane plane);
    Plane plane() const { return plane_; }
    // Where the picture is drawn in the pane, on whole pixels: the picture, cross-hair,
    // measurements, letters and value read-out all map through it. Empty without a volume.
    QRectF pictureRect() const;
    // Screen pixels a millimetre of the plane takes; as many as fit the pane until zoomed.
    double scale() const;
    double fittedScale() const;
    // Zooms by a factor about a point of the pane, which stays over the same place of the
    // picture; setScale does so to a given scale.
    void zoomBy(double factor, QPointF anchor);
    void setScale(double scale, QPointF anchor);
    void fit();
    QPointF crossHair() const;
    // The picture pixel under a point of the pane, kept within the picture.
    std::array<std::int64_t, 2> pixelAt(QPointF at) const;
    MeasureLayer& measures() const { return *layer_; }
    // Keeps the measured picture on the picture's place, and the measurements on their slice.
    void follow();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const QImage& picture();
    MeasuredSlice measuredSlice();
    QSizeF pictureMillimetres() const;
    // The millimetres of the plane's pixels, across and down.
    PixelSpacing planeSpacing() const;
    void moveCrossHair(QPointF at);
    void pan(QPointF at);
    void placeCentre(QPointF centre);
    QString valueText(QPointF at) const;
    void paintLabels(QPainter& painter, const QRectF& rect) const;

    PlanesView& planes_;
    const Plane plane_;
    QImage picture_;
    // What the picture was made for: the volume, slice and look.
    const VoxelVolume* pictureVolume_ = nullptr;
    std::int64_t pictureSlice_ = -1;
    std::uint64_t pictureLook_ = 0;
    std::optional<QPointF> press_;
    bool dragsCrossHair_ = false;
    bool dragsWindow_ = false;
    int wheelAngle_ = 0;
    // The zoom and the picture's place (in millimetres from its top-left corner) at the pane's
    // centre; none while fitted and centred.
    std::optional<double> scale_;
    std::optional<QPointF> centre_;
    // A middle-drag: where it started and the place then at the centre.
    std::optional<std::pair<QPointF, QPointF>> panStart_;
    // Where the cross-hair stood before the first press of a click, put back by a double-click;
    // when that press came, so that the double-click's second press keeps it.
    DisplayPoint beforeClick_{};
    std::optional<std::uint64_t> clickStarted_;
    bool doubleClicked_ = false;
    // Where the picture stands, for the measurements drawn over it; the slice's values.
    QWidget* pictureArea_;
    MeasureLayer* layer_;
    std::vector<std::int16_t> values_;
    const VoxelVolume* valuesVolume_ = nullptr;
    std::int64_t valuesSlice_ = -1;
};
