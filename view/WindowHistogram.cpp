/*
 * Draws a histogram of shared value counts, one bin per pixel column, over an axis fixed when the
 * values arrive, with the window's edges laid on top. showValues sets the axis, showEdges and
 * setLogarithmic only change what is painted, and xOf and valueAt convert between that axis and
 * widget positions. A left press picks the nearer edge, each move sets it and emits edgesDragged,
 * and the release emits dragEnded. The widget only reports dragged edges; the owner passes them
 * back through showEdges.
 */
#include "WindowHistogram.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor barColour(150, 150, 150);
const QColor edgeColour(255, 200, 0);

} // namespace

WindowHistogram::WindowHistogram(QWidget* parent) : QWidget(parent) {
    setObjectName("WindowHistogram");
    setMinimumSize(160, 80);
    setCursor(Qt::SizeHorCursor);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);
}

void WindowHistogram::showValues(std::shared_ptr<const ValueCounts> values) {
    if (values && values->empty()) values.reset();
    values_ = std::move(values);
    if (values_) {
        // The axis runs from centre − width to centre + width of the robust window, clipped to the
        // extremes: centre 40 and width 400 give −160 to 240.
        const WindowRange robust = robustWindow(*values_);
        axisLow_ = std::max(values_->lowest(), robust.centre - robust.width);
        axisHigh_ = std::min(values_->highest(), robust.centre + robust.width);
        // Equal values, or a robust window of width zero, would leave an empty axis and make xOf
        // divide by zero.
        if (!(axisHigh_ > axisLow_)) axisHigh_ = axisLow_ + 1.0;
    }
    update();
}

void WindowHistogram::showEdges(double low, double high) {
    low_ = low;
    high_ = high;
    update();
}

void WindowHistogram::setLogarithmic(bool on) {
    logarithmic_ = on;
    update();
}

double WindowHistogram::xOf(double value) const {
    // axisLow_ maps to 0 and axisHigh_ to width() − 1; values outside the axis map outside the
    // widget.
    return (value - axisLow_) / (axisHigh_ - axisLow_) * (width() - 1);
}

double WindowHistogram::valueAt(double x) const {
    return axisLow_ + x / std::max(width() - 1, 1) * (axisHigh_ - axisLow_);
}

void WindowHistogram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!values_) {
        painter.setPen(barColour);
        painter.drawText(rect(), Qt::AlignCenter, "No grey values");
        return;
    }
    const std::vector<std::int64_t> bins =
        values_->bins(axisLow_, axisHigh_, static_cast<std::size_t>(std::max(width(), 1)));
    const auto scaled = [&](std::int64_t count) {
        // log1p keeps an empty bin at 0 and eases large counts: 1000 becomes about 6.9 and 10
        // about 2.4.
        return logarithmic_ ? std::log1p(static_cast<double>(count)) : static_cast<double>(count);
    };
    const double tallest = scaled(*std::max_element(bins.begin(), bins.end()));
    painter.setPen(barColour);
    for (std::size_t x = 0; x < bins.size(); ++x) {
        if (bins[x] == 0 || !(tallest > 0)) continue;
        // A nonzero bin is at least one pixel high, so sparse values stay visible beside the
        // tallest bar.
        const int bar = static_cast<int>(std::lround(scaled(bins[x]) / tallest * (height() - 1)));
        painter.drawLine(static_cast<int>(x), height() - 1, static_cast<int>(x),
                         height() - 1 - std::max(bar, 1));
    }
    // The ramp of the window between its edges, then the edges themselves.
    const double left = xOf(low_);
    const double right = xOf(high_);
    painter.setPen(QPen(edgeColour, 1, Qt::DashLine));
    painter.drawLine(QPointF(left, height() - 1), QPointF(right, 0));
    painter.setPen(QPen(edgeColour, 2));
    for (const double x : {left, right}) {
        const double shown = std::clamp(x, 1.0, width() - 2.0); // an edge beyond stays visible
        painter.drawLine(QPointF(shown, 0), QPointF(shown, height()));
    }
}

void WindowHistogram::mousePressEvent(QMouseEvent* event) {
    if (!values_ || event->button() != Qt::LeftButton) return;
    const double x = event->position().x();
    // A press at equal distance from both edges takes the low one.
    dragged_ = std::abs(x - xOf(low_)) <= std::abs(x - xOf(high_)) ? Edge::low : Edge::high;
    // The chosen edge jumps to the press point at once, before any movement.
    mouseMoveEvent(event);
}

// An edge cannot pass the other: the window keeps a width of at least a thousandth of the axis.
void WindowHistogram::mouseMoveEvent(QMouseEvent* event) {
    if (!dragged_ || !values_) return;
    const double value = valueAt(event->position().x());
    // On an axis of −160 to 240 the window is at least 0.4 wide.
    const double least = (axisHigh_ - axisLow_) / 1000.0;
    if (*dragged_ == Edge::low)
        low_ = std::min(value, high_ - least);
    else
        high_ = std::max(value, low_ + least);
    update();
    emit edgesDragged(low_, high_);
}

void WindowHistogram::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no drag under way emits nothing.
    if (!dragged_ || event->button() != Qt::LeftButton) return;
    dragged_.reset();
    emit dragEnded();
}
