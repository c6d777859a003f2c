/*
 * Shows the window as centre, width, low and high fields above the volume's histogram, with a
 * log-scale check box and an Auto button. Every edit, whether typed into a field or dragged in the
 * histogram, becomes a centre and width sent out through windowChosen. The panel changes nothing
 * itself: the owner sends the window back through showWindow, which rewrites every field with
 * signals blocked and moves the histogram's edges. centreShown_ and widthShown_ hold that exact
 * window, so changing one field keeps the other values unrounded.
 */
#include "WindowPanel.h"

#include "WindowHistogram.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Fields wide enough for any calibrated value a 16-bit slice maps to.
constexpr double largestValue = 1e12;

} // namespace

WindowPanel::WindowPanel(QWidget* parent)
    : QDockWidget("Window", parent), histogram_(new WindowHistogram(this)),
      logarithmic_(new QCheckBox("Log scale", this)), auto_(new QPushButton("Auto", this)) {
    setObjectName("WindowPanel");
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    centre_ = field("spnWindowCentre", "Window centre");
    width_ = field("spnWindowWidth", "Window width");
    low_ = field("spnWindowLow", "Lowest value shown (black)");
    high_ = field("spnWindowHigh", "Highest value shown (white)");
    // Zero is allowed in the field, but chooseWindow rejects a zero width.
    width_->setMinimum(0.0);
    auto* contents = new QWidget(this);
    auto* layout = new QVBoxLayout(contents);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* numbers = new QFormLayout;
    numbers->addRow("Centre", centre_);
    numbers->addRow("Width", width_);
    numbers->addRow("Low", low_);
    numbers->addRow("High", high_);
    layout->addLayout(numbers);
    layout->addWidget(histogram_, 1);
    logarithmic_->setObjectName("chkLogScale");
    auto_->setObjectName("btnAutoWindow");
    auto_->setToolTip("The volume's robust range: its 0.5th to 99.5th percentile");
    auto* row = new QHBoxLayout;
    row->addWidget(logarithmic_);
    row->addStretch();
    row->addWidget(auto_);
    layout->addLayout(row);
    setWidget(contents);

    connect(centre_, &QDoubleSpinBox::valueChanged, this,
            [this](double centre) { chooseWindow(centre, widthShown_); });
    connect(width_, &QDoubleSpinBox::valueChanged, this,
            [this](double width) { chooseWindow(centreShown_, width); });
    // Changing the low edge keeps the high edge where it exactly stands, not as the rounded field
    // shows it; the high field keeps the low edge the same way.
    connect(low_, &QDoubleSpinBox::valueChanged, this,
            [this](double low) { chooseEdges(low, centreShown_ + widthShown_ / 2); });
    connect(high_, &QDoubleSpinBox::valueChanged, this,
            [this](double high) { chooseEdges(centreShown_ - widthShown_ / 2, high); });
    for (QDoubleSpinBox* each : {centre_, width_, low_, high_})
        connect(each, &QDoubleSpinBox::editingFinished, this, &WindowPanel::windowSettled);
    // Histogram drags go through the same conversion as the low and high fields.
    connect(histogram_, &WindowHistogram::edgesDragged, this, &WindowPanel::chooseEdges);
    connect(histogram_, &WindowHistogram::dragEnded, this, &WindowPanel::windowSettled);
    connect(logarithmic_, &QCheckBox::toggled, histogram_, &WindowHistogram::setLogarithmic);
    connect(auto_, &QPushButton::clicked, this, &WindowPanel::autoAsked);
}

QDoubleSpinBox* WindowPanel::field(const char* name, const QString& tip) {
    auto* box = new QDoubleSpinBox(this);
    box->setObjectName(name);
    box->setToolTip(tip);
    box->setRange(-largestValue, largestValue);
    box->setKeyboardTracking(false); // a value typed is taken once, not digit by digit
    box->setAccelerated(true);
    return box;
}

void WindowPanel::showWindow(double centre, double width, double step) {
    centreShown_ = centre;
    widthShown_ = width;
    // Whole units show no decimals; fractional ones as many as the sliders' step has.
    const int decimals =
        step >= 1.0 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
    const double low = centre - width / 2;
    const double high = centre + width / 2;
    const std::pair<QDoubleSpinBox*, double> fields[] = {
        {centre_, centre}, {width_, width}, {low_, low}, {high_, high}};
    for (const auto& [box, value] : fields) {
        // Without blocking, setValue would emit valueChanged and send the window back out as a
        // user choice.
        const QSignalBlocker quiet(box);
        // Decimals are set before the value so that the value is not rounded to the previous
        // precision.
        box->setDecimals(decimals);
        box->setSingleStep(step);
        box->setValue(value);
    }
    histogram_->showEdges(low, high);
}

void WindowPanel::showValues(std::shared_ptr<const ValueCounts> values) {
    // Passing the same counts again would reset the histogram's axis for nothing.
    if (values.get() != histogram_->values()) histogram_->showValues(std::move(values));
}

const ValueCounts* WindowPanel::values() const {
    return histogram_->values();
}

void WindowPanel::toggle() {
    setVisible(!isVisible());
}

void WindowPanel::chooseWindow(double centre, double width) {
    // Also rejects a NaN width; nothing is emitted and the fields keep their last values until
    // showWindow is called again.
    if (!(width > 0)) return; // a window needs a width
    emit windowChosen(centre, width);
}

void WindowPanel::chooseEdges(double low, double high) {
    // Low 0 and high 100 give centre 50 and width 100; a low above the high gives a negative
    // width, which chooseWindow drops.
    chooseWindow(low + (high - low) / 2, high - low);
}
