#pragma once
// The window as numbers and as a picture, beside di_view's picture: centre and width, the same
// window as its lower and upper edges, and the volume's histogram with those edges drawn on it
// and draggable. "Auto" asks for the volume's robust range again. Every field and the histogram
// follow the window however it was set (sliders, a drag on the picture, presets).
#include "ValueCounts.h"

#include <QDockWidget>

#include <memory>

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;
class WindowHistogram;

class WindowPanel : public QDockWidget {
    Q_OBJECT

  public:
    explicit WindowPanel(QWidget* parent = nullptr);

    // The window in calibrated units, and the step of the sliders (the fields' finest digit).
    void showWindow(double centre, double width, double step);
    // The values the histogram draws; null for none (no grey image).
    void showValues(std::shared_ptr<const ValueCounts> values);
    const ValueCounts* values() const;
    void toggle();

    WindowHistogram* histogram() const { return histogram_; }

  signals:
    // The user set the window in the panel (live while an edge is dragged).
    void windowChosen(double centre, double width);
    // A field was left or an edge let go: the window stands.
    void windowSettled();
    void autoAsked();

  private:
    QDoubleSpinBox* field(const char* name, const QString& tip);
    void chooseWindow(double centre, double width);
    void chooseEdges(double low, double high);

    QDoubleSpinBox* centre_;
    QDoubleSpinBox* width_;
    QDoubleSpinBox* low_;
    QDoubleSpinBox* high_;
    WindowHistogram* histogram_;
    QCheckBox* logarithmic_;
    QPushButton* auto_;
    // The window as set, exactly: the fields show it rounded to their digits.
    double centreShown_ = 0.0;
    double widthShown_ = 1.0;
};
