#pragma once
// The three-plane layout: axial, coronal and sagittal side by side, each at its true
// proportions, with a cross-hair linking them. A click (or a drag from the cross-hair) in one
// plane moves the other two to that point; the wheel steps the plane under the cursor; a
// left-drag elsewhere sets the window, as on the single view; a double-click makes one plane
// fill the layout, and another brings the three back.
#include "MeasureLayer.h"
#include "Reslice.h"
#include "WorldCoordinates.h"

#include <QWidget>

#include <array>
#include <memory>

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
    // The plane filling the layout after a double-click; none while the three show.
    std::optional<Plane> maximized() const { return maximized_; }
    void toggleMaximized(Plane plane);
    PlanePane* pane(Plane plane) const { return panes_[static_cast<std::size_t>(plane)]; }
    // The left button's tool in every plane; deleting the measurement selected in the plane
    // last pressed.
    void setMeasureTool(MeasureTool tool);
    bool deleteSelectedMeasure();
    void pressed(Plane plane) { lastPressed_ = plane; }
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
};

// One plane: its slice through the cross-hair's point, fitted and centred in the pane.
class PlanePane : public QWidget {
  public:
    PlanePane(PlanesView& planes, Plane plane);
    Plane plane() const { return plane_; }
    // Where the picture is drawn in the pane; empty without a volume.
    QRectF pictureRect() const;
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
    // The millimetres of the plane's pixels, across and down.
    PixelSpacing planeSpacing() const;
    QPointF crossHair() const;
    void moveCrossHair(QPointF at);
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
    // Where the picture stands, for the measurements drawn over it; the slice's values.
    QWidget* pictureArea_;
    MeasureLayer* layer_;
    std::vector<std::int16_t> values_;
    const VoxelVolume* valuesVolume_ = nullptr;
    std::int64_t valuesSlice_ = -1;
};
