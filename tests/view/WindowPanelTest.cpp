// di_view's window panel on the offscreen platform: its fields and the histogram's edges set the
// window of the picture, follow it however else it was set, and "Auto" brings back the volume's
// robust range; a file's own window still opens first.
#include "WindowPanel.h"
#include "DicomBuilder.h"
#include "NiftiFile.h"
#include "TDcmImage.h"
#include "TemporaryFolder.h"
#include "ViewHost.h"
#include "WindowHistogram.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// 1000 voxels of the values 0 to 998 and one of 30000, over 5 slices: the robust range runs
// from the 0.5th percentile, 4, to the 99.5th, 994 (the 5th and 995th of the 1000 values).
std::vector<std::uint8_t> rampVolume() {
    NiftiFile nifti;
    nifti.dims = {20, 10, 5};
    for (int i = 0; i < 1000; ++i) {
        const auto value = static_cast<std::uint16_t>(i == 999 ? 30000 : i);
        nifti.voxels.push_back(static_cast<std::uint8_t>(value & 0xFF));
        nifti.voxels.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return nifti.bytes();
}

// The same values as a DICOM series of one file with a window of its own, 40/400.
std::vector<std::uint8_t> windowedImage() {
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1");
    b.text(0x0008, 0x0060, "CS", "MR");
    b.text(0x0028, 0x0008, "IS", "5");
    b.uint16(0x0028, 0x0010, 10).uint16(0x0028, 0x0011, 20);
    b.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    b.text(0x0028, 0x1050, "DS", "40").text(0x0028, 0x1051, "DS", "400");
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<std::uint16_t>(i));
    return pixels16(b, samples).bytes();
}

class WindowPanelTest : public ::testing::Test {
  protected:
    void open(const std::string& path) {
        host = std::make_unique<ViewHost>(ViewHost::MessageBoxes::suppressed);
        host->resize(1000, 600);
        host->show();
        QApplication::setActiveWindow(host.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        ASSERT_TRUE(host->openPaths({QString::fromStdString(path)}));
        // The volume's values come from a thread of their own.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !host->window().viewer().samplingValues(); }, 5000));
    }
    double property(const char* name) { return host->window().property(name).toDouble(); }
    template <class T> T* control(const char* name) {
        T* found = host->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A number typed into a field and confirmed with Enter.
    void type(const char* field, const QString& number) {
        auto* box = control<QDoubleSpinBox>(field);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, number);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // A left-drag from one point to another of a widget.
    static void drag(QWidget* widget, QPoint from, QPoint to) {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(widget, to);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
    }

    TemporaryFolder folder;
    std::unique_ptr<ViewHost> host;
};

} // namespace

TEST_F(WindowPanelTest, FieldsAndHistogramSetTheWindowAndFollowIt) {
    open(folder.write("ramp.nii", rampVolume()));
    EXPECT_EQ(property("DCMwinCenter"), 499.0) << "the robust range, 4 to 994";
    EXPECT_EQ(property("DCMwinWidth"), 990.0);
    auto* panel = control<WindowPanel>("WindowPanel");
    EXPECT_FALSE(panel->isVisible());
    QTest::keyClick(host.get(), Qt::Key_W, Qt::ShiftModifier);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(control<QDoubleSpinBox>("spnWindowLow")->value(), 4.0);
    EXPECT_EQ(control<QDoubleSpinBox>("spnWindowHigh")->value(), 994.0);
    auto* histogram = control<WindowHistogram>("WindowHistogram");
    ASSERT_NE(histogram->values(), nullptr);
    EXPECT_EQ(histogram->values()->total(), 1000);

    // A width typed: the centre stays, and the sliders follow.
    type("spnWindowWidth", "200");
    EXPECT_EQ(property("DCMwinWidth"), 200.0);
    EXPECT_EQ(property("DCMwinCenter"), 499.0);
    EXPECT_EQ(control<QSlider>("TrackBarWindow")->value(), 200);
    // The low edge typed: the high edge stays.
    type("spnWindowLow", "100");
    EXPECT_EQ(property("DCMwinCenter") - property("DCMwinWidth") / 2, 100.0);
    EXPECT_EQ(property("DCMwinCenter") + property("DCMwinWidth") / 2, 599.0);

    // The histogram's upper edge dragged to 800: the lower one stays.
    const int y = histogram->height() / 2;
    drag(histogram, QPoint(qRound(histogram->xOf(599.0)), y),
         QPoint(qRound(histogram->xOf(800.0)), y));
    const double perPixel = histogram->valueAt(1) - histogram->valueAt(0);
    EXPECT_LT(perPixel, 10.0) << "the axis leaves the bright voxel out";
    EXPECT_NEAR(property("DCMwinCenter") - property("DCMwinWidth") / 2, 100.0, 1e-9);
    EXPECT_NEAR(property("DCMwinCenter") + property("DCMwinWidth") / 2, 800.0, perPixel);

    // A drag on the picture: the fields follow.
    drag(control<QWidget>("Image"), QPoint(10, 10), QPoint(30, 0));
    EXPECT_EQ(control<QDoubleSpinBox>("spnWindowWidth")->value(),
              std::nearbyint(property("DCMwinWidth")));
    EXPECT_EQ(control<QDoubleSpinBox>("spnWindowCentre")->value(),
              std::nearbyint(property("DCMwinCenter")));

    // Auto: the robust range again; the histogram on a logarithmic scale.
    QTest::mouseClick(control<QPushButton>("btnAutoWindow"), Qt::LeftButton);
    EXPECT_EQ(property("DCMwinCenter"), 499.0);
    EXPECT_EQ(property("DCMwinWidth"), 990.0);
    EXPECT_EQ(control<QDoubleSpinBox>("spnWindowLow")->value(), 4.0);
    QTest::mouseClick(control<QCheckBox>("chkLogScale"), Qt::LeftButton);
    EXPECT_TRUE(histogram->logarithmic());
    QTest::keyClick(host.get(), Qt::Key_W, Qt::ShiftModifier);
    EXPECT_FALSE(panel->isVisible());
}

// A file's own window opens first and R comes back to it; the histogram and Shift+R (Auto) give
// the volume's values and robust range all the same.
TEST_F(WindowPanelTest, AStoredWindowWinsAndAutoGivesTheVolumesRange) {
    open(folder.write("windowed.dcm", windowedImage()));
    EXPECT_EQ(property("DCMwinCenter"), 40.0);
    EXPECT_EQ(property("DCMwinWidth"), 400.0);
    // The panel shown reads the volume's values for its histogram, in the background.
    QTest::keyClick(host.get(), Qt::Key_W, Qt::ShiftModifier);
    auto* histogram = control<WindowHistogram>("WindowHistogram");
    EXPECT_TRUE(QTest::qWaitFor([&] { return histogram->values() != nullptr; }, 5000));
    EXPECT_EQ(histogram->values()->total(), 1000);
    EXPECT_EQ(property("DCMwinWidth"), 400.0) << "the file's own window stays";
    QTest::keyClick(host.get(), Qt::Key_R, Qt::ShiftModifier);
    EXPECT_EQ(property("DCMwinCenter") - property("DCMwinWidth") / 2, 4.0);
    EXPECT_EQ(property("DCMwinCenter") + property("DCMwinWidth") / 2, 994.0);
    QTest::keyClick(host.get(), Qt::Key_R);
    EXPECT_EQ(property("DCMwinCenter"), 40.0);
    EXPECT_EQ(property("DCMwinWidth"), 400.0);
}
