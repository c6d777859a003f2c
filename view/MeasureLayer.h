#pragma once
// Measurements over the picture of a slice: distances, rectangles, ellipses and angles drawn with
// the left button, each with its figures beside it, kept for every slice of every file; a click
// selects one, a drag moves it, deleteSelected removes it. The layer also draws the scale bar.
// It covers its area above the picture and sees the picture's mouse events before the host does
// (its event filter is installed last), leaving the host those it does not take; so any view of
// a slice (the single picture, each plane of a layout) can carry its own.
#include "Measurement.h"
#include "PictureLayer.h"

#include <QPointF>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class MeasureTool { window, distance, rectangle, ellipse, angle };

// Where a slice's pixels stand on the layer: pixel (i, j) from offset + (i × scaleX, j × scaleY).
struct SlicePlacement {
    QPointF offset;
    double scaleX = 1.0;
    double scaleY = 1.0;

    QPointF toLayer(SlicePoint point) const {
        return offset + QPointF(point.x * scaleX, point.y * scaleY);
    }
    SlicePoint toSlice(QPointF point) const {
        return {(point.x() - offset.x()) / scaleX, (point.y() - offset.y()) / scaleY};
    }
};

// The slice a layer measures: a key telling it from every other (file, volume and slice; empty
// when none is shown), its size, grey values and pixel spacing.
struct MeasuredSlice {
    std::string key;
    std::int32_t width = 0;
    std::int32_t height = 0;
    SliceSamples samples;
    PixelSpacing spacing;
};

struct Measure {
    MeasureTool tool = MeasureTool::distance;
    // A distance's ends, or a region's opposite corners; an angle's arm ends with its vertex
    // between them.
    std::vector<SlicePoint> points;
    QStringList figures;
};

class MeasureLayer : public PictureLayer {
  public:
    MeasureLayer(QWidget* area, QWidget* picture, std::function<MeasuredSlice()> slice);

    void setTool(MeasureTool tool);
    MeasureTool tool() const { return tool_; }
    // The scale bar in a lower corner of the visible picture (right or left), or none.
    void showScaleBar(std::optional<Qt::Corner> corner);
    // Repaints when the slice shown or its placement has changed since the last paint.
    void follow();
    // Removes the selected measurement; false when none is selected.
    bool deleteSelected();

    // The measurements of the slice shown, and which of them is selected.
    const std::vector<Measure>& measures() const;
    std::optional<std::size_t> selected() const { return selected_; }
    SlicePlacement placement() const;
    // The scale bar's length in millimetres (0 when none is drawn) and where it stood.
    double scaleBarLength() const { return scaleBarLength_; }
    QRect scaleBarPlace() const { return scaleBarPlace_; }

  protected:
    bool pictureEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    enum class Drag { none, drawing, placingAngle, moving };

    void readSlice();
    bool press(QPointF at);
    void move(QPointF at);
    bool release();
    std::vector<Measure>* shownMeasures();
    std::optional<std::size_t> hit(QPointF at) const;
    void computeFigures(Measure& measure) const;
    void paintMeasure(QPainter& painter, const Measure& measure, bool selected) const;
    void paintScaleBar(QPainter& painter);

    std::function<MeasuredSlice()> slice_;
    MeasuredSlice current_; // as last read
    MeasureTool tool_ = MeasureTool::window;
    std::map<std::string, std::vector<Measure>> measures_;
    std::optional<std::size_t> selected_;
    Drag drag_ = Drag::none;
    SlicePoint dragStart_;
    std::vector<SlicePoint> before_; // the points of the measurement moved, as they were
    std::optional<Qt::Corner> scaleBarCorner_;
    double scaleBarLength_ = 0.0;
    QRect scaleBarPlace_;
    std::string paintedKey_;
    QRect paintedPicture_;
};
