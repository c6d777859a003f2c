#pragma once
// Measurements over the picture of a slice: distances, rectangles, ellipses and angles drawn with
// the left button, each with its figures beside it, kept for every slice of every file; a click
// selects one, a drag moves it, deleteSelected removes it. The layer also draws the scale bar.
// It covers its area above the picture and sees the picture's mouse events before the host does
// (its event filter is installed last), leaving the host those it does not take; so any view of
// a slice (the single picture, each plane of a layout) can carry its own.
#include "MeasurementTable.h"
#include "PictureLayer.h"
#include "RegionOverSlices.h"

#include <QPointF>
#include <QRect>
#include <QStringList>

#include <array>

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
// when none is shown), the image (file and volume) it is of, its plane (empty for the slices as
// stored) and number from 1, its size, grey values and pixel spacing.
struct MeasuredSlice {
    std::string key;
    std::string image;
    std::string plane;
    std::int64_t number = 0;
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
    // The figures as the results table lists them (its slice left to the table).
    MeasurementRow row;
    // A region's statistics taken over these slices (from, to) rather than its own.
    std::optional<std::array<std::int32_t, 2>> slices;
};

// A measurement of an image, where it is kept: its slice's key and its place there.
struct KeptMeasure {
    std::string key;
    std::size_t index = 0;
    std::string plane; // of its slice, as MeasuredSlice gives them
    std::int64_t number = 0;
    MeasurementRow row;
};

// Reads a region's statistics over a run of slices of the image shown.
using RegionOverSlicesReader =
    std::function<RegionVolume(const Region&, std::int32_t first, std::int32_t last)>;

class MeasureLayer : public PictureLayer {
  public:
    // overSlices reads a region's values on the other slices of the image, for extendSelected.
    MeasureLayer(QWidget* area, QWidget* picture, std::function<MeasuredSlice()> slice,
                 RegionOverSlicesReader overSlices);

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
    // Every measurement of an image (MeasuredSlice::image), slice after slice, with the slice
    // in its row.
    std::vector<KeptMeasure> measuresOf(const std::string& image) const;
    // Takes the statistics of the selected rectangle or ellipse over slices first to last; it
    // is drawn on each of them. The failure's text, or empty when done.
    std::string extendSelected(std::int32_t first, std::int32_t last);
    // Selects a measurement of the slice shown (key), when it is there.
    void select(const std::string& key, std::size_t index);
    // Called whenever a measurement is drawn, changed or removed.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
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
    void computeVolumeFigures(Measure& measure) const;
    void paintExtendedRegions(QPainter& painter) const;
    std::optional<std::size_t> hit(QPointF at) const;
    void computeFigures(Measure& measure) const;
    void paintMeasure(QPainter& painter, const Measure& measure, bool selected) const;
    void paintScaleBar(QPainter& painter);

    std::function<MeasuredSlice()> slice_;
    MeasuredSlice current_; // as last read
    MeasureTool tool_ = MeasureTool::window;
    // What the layer keeps of a slice it measured, by its key.
    struct SliceMeasures {
        std::string image;
        std::string plane;
        std::int64_t number = 0;
        std::vector<Measure> measures;
    };
    std::map<std::string, SliceMeasures> measures_;
    RegionOverSlicesReader overSlices_;
    std::function<void()> changed_;
    void changed();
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
