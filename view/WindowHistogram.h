#pragma once
// The values of the volume shown as a histogram, with the window's lower and upper edges drawn
// over it as two lines that a left-drag moves (the nearer edge follows the mouse). Counts are
// drawn on a linear or a logarithmic scale: a CT's air and soft tissue dwarf everything else.
#include "ValueCounts.h"

#include <QWidget>

#include <memory>
#include <optional>

class WindowHistogram : public QWidget {
    Q_OBJECT

  public:
    explicit WindowHistogram(QWidget* parent = nullptr);

    // The values drawn (null for none) and the window's edges, in calibrated units.
    void showValues(std::shared_ptr<const ValueCounts> values);
    const ValueCounts* values() const { return values_.get(); }
    void showEdges(double low, double high);
    void setLogarithmic(bool on);
    bool logarithmic() const { return logarithmic_; }

    // Where a value stands across the widget, and the value at a position. The axis spans the
    // values' robust range and half as much again on either side, within their extremes: one
    // bright voxel does not squeeze the histogram into a corner.
    double xOf(double value) const;
    double valueAt(double x) const;

  signals:
    // While an edge is dragged: the window's new edges (low below high).
    void edgesDragged(double low, double high);
    void dragEnded();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QSize sizeHint() const override { return {240, 110}; }

  private:
    std::shared_ptr<const ValueCounts> values_;
    double axisLow_ = 0.0;
    double axisHigh_ = 1.0;
    double low_ = 0.0;
    double high_ = 1.0;
    bool logarithmic_ = false;
    enum class Edge { low, high };
    std::optional<Edge> dragged_;
};
