// di_view's three-plane layout on the offscreen platform: the layout switch, the cross-hair
// linked by a click, the wheel stepping one plane, the value under the cursor, and pictures
// whose planes stand as radiologists read them.
#include "PlanesView.h"
#include "DicomBuilder.h"
#include "InfoOverlay.h"
#include "InputDialogAnswer.h"
#include "NiftiFile.h"
#include "TDcmImage.h"
#include "TemporaryFolder.h"
#include "ViewHost.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

namespace {

// An axial series, 32 × 24 pixels of 1 × 1 mm, 16 slices 3 mm apart from z = -20 upwards.
constexpr int columns = 32, rows = 24, slices = 16;

// Each voxel names its place: column + 32 row + 1024 slice, in calibrated units.
int namedValue(int c, int r, int k) {
    return c + 32 * r + 1024 * k;
}

// Smooth anatomy above a blank first slice, as a padded template or a phantom with air below.
int blankFirstSlice(int c, int r, int k) {
    return k == 0 ? 0 : 100 + 20 * c + 15 * r + 3 * k;
}

// The grey levels (red, green and blue alike) of a widget's picture within rect.
std::size_t greyLevels(QWidget& widget, const QRect& rect) {
    const QImage shot = widget.grab().toImage();
    std::set<int> levels;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() == c.green() && c.green() == c.blue()) levels.insert(c.red());
        }
    return levels.size();
}

// A bright block on the patient's right (low columns), front (low rows) and top (high slices).
int markedValue(int c, int r, int k) {
    return c < 8 && r < 6 && k >= 12 ? 1000 : 0;
}

std::vector<std::uint8_t> axialSlice(int k, int (*value)(int, int, int), bool oriented) {
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1");
    b.header(0x0009, 0x1001, "OB", 100).fill(100, 0);
    b.text(0x0008, 0x0060, "CS", "CT");
    b.text(0x0020, 0x000E, "UI", "1.2.840.99.22");
    b.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(-20 + 3 * k));
    if (oriented) b.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
    b.uint16(0x0028, 0x0010, rows).uint16(0x0028, 0x0011, columns);
    b.text(0x0028, 0x0030, "DS", "1\\1");
    b.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    std::vector<std::uint16_t> samples;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            samples.push_back(static_cast<std::uint16_t>(value(c, r, k)));
    return pixels16(b, samples).bytes();
}

class PlanesViewTest : public ::testing::Test {
  protected:
    // The series' files, a host showing it, and the planes once read.
    PlanesView& planesOf(int (*value)(int, int, int), bool oriented = true) {
        for (int k = 0; k < slices; ++k)
            paths.push_back(
                folder.write("slice" + std::to_string(k) + ".dcm", axialSlice(k, value, oriented)));
        return planesOfFile(paths[0], slices);
    }
    // The planes of the image the file opens as, which has imageSlices slices.
    PlanesView& planesOfFile(const std::string& path, std::int32_t imageSlices) {
        host = std::make_unique<ViewHost>(ViewHost::MessageBoxes::suppressed);
        host->resize(1000, 600);
        host->show();
        QApplication::setActiveWindow(host.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        EXPECT_TRUE(host->openPaths({QString::fromStdString(path)}));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !host->window().viewer().indexingProgress().has_value(); }, 5000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !host->window().viewer().samplingValues(); }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(host->window().viewer().DCMimageSlices(), imageSlices);
        auto* planes = host->findChild<PlanesView*>("PlanesView");
        EXPECT_FALSE(planes->isVisible());
        QTest::keyClick(host.get(), Qt::Key_P);
        EXPECT_TRUE(planes->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !host->planesReading(); }, 5000));
        QCoreApplication::processEvents();
        EXPECT_NE(planes->volume(), nullptr);
        return *planes;
    }
    QString status() { return host->findChild<QLabel*>("lblStatus")->text(); }
    // The centre of a plane's picture pixel, in its pane.
    static QPoint at(const PlanePane& pane, std::int64_t x, std::int64_t y) {
        const QRectF rect = pane.pictureRect();
        const PlaneGrid grid =
            planeGrid(*static_cast<const PlanesView*>(pane.parentWidget())->volume(), pane.plane());
        return QPointF(rect.left() + (x + 0.5) * rect.width() / grid.width,
                       rect.top() + (y + 0.5) * rect.height() / grid.height)
            .toPoint();
    }

    // A left-drag over a plane's picture, from one point of the pane to another.
    static void drag(PlanePane* pane, QPoint from, QPoint to) {
        QWidget* picture = pane->findChild<QWidget*>("PlanePicture");
        const QPoint start = picture->mapFrom(pane, from);
        const QPoint end = picture->mapFrom(pane, to);
        QTest::mousePress(picture, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(picture, (start + end) / 2);
        QTest::mouseMove(picture, end);
        QTest::mouseRelease(picture, Qt::LeftButton, Qt::NoModifier, end);
    }

    // The mouse moved over a point of a pane, delivered to the pane itself (the offscreen
    // platform's cursor need not be over the window); the host reads its window and status then.
    static void hover(PlanePane* pane, QPointF point) {
        QMouseEvent move(QEvent::MouseMove, point, pane->mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &move);
    }

    // Every plane shows its bright pixels in its top-left quadrant.
    static void expectBrightInTopLeftQuadrants(const PlanesView& planes) {
        for (const Plane plane : {Plane::axial, Plane::coronal, Plane::sagittal}) {
            PlanePane* pane = planes.pane(plane);
            const QImage shot = pane->grab().toImage();
            const QRect picture = pane->pictureRect().toAlignedRect();
            // The bright pixels' centre, away from the labels and cross-hair colours (pure grey).
            double sumX = 0, sumY = 0, count = 0;
            for (int y = picture.top(); y <= picture.bottom(); ++y)
                for (int x = picture.left(); x <= picture.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 200 && c.green() > 200 && c.blue() > 200 && c.red() == c.blue()) {
                        sumX += x - picture.left();
                        sumY += y - picture.top();
                        ++count;
                    }
                }
            ASSERT_GT(count, 0) << static_cast<int>(plane);
            EXPECT_LT(sumX / count, picture.width() / 2.0) << static_cast<int>(plane);
            EXPECT_LT(sumY / count, picture.height() / 2.0) << static_cast<int>(plane);
        }
    }

    // A volume whose first slice is blank and which stores no window opens with its anatomy in
    // grey in every plane, and in the single view at any slice but the blank one.
    void expectGreyEverywhere(PlanesView& planes) {
        for (const Plane plane : {Plane::axial, Plane::coronal, Plane::sagittal}) {
            PlanePane* pane = planes.pane(plane);
            EXPECT_GT(greyLevels(*pane, pane->pictureRect().toAlignedRect()), 50u)
                << static_cast<int>(plane);
        }
        QTest::keyClick(host.get(), Qt::Key_P);
        ASSERT_FALSE(planes.isVisible());
        QTest::keyClick(host.get(), Qt::Key_End);
        QWidget* picture = host->findChild<QWidget*>("Image");
        EXPECT_GT(greyLevels(*picture, picture->rect()), 50u);
    }

    TemporaryFolder folder;
    std::vector<std::string> paths;
    std::unique_ptr<ViewHost> host;
};

} // namespace

namespace {

// A wheel turned over a point of a pane, delivered to the pane itself.
void turnWheel(PlanePane* pane, QPoint at, int angle, Qt::KeyboardModifiers modifiers) {
    QWheelEvent turned(QPointF(at), pane->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, angle),
                       Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane, &turned);
}

std::array<QRectF, 3> pictureRects(const PlanesView& planes) {
    return {planes.pane(Plane::axial)->pictureRect(), planes.pane(Plane::coronal)->pictureRect(),
            planes.pane(Plane::sagittal)->pictureRect()};
}

} // namespace

TEST_F(PlanesViewTest, TheKeySwitchesLayoutsAndAClickLinksThePlanes) {
    PlanesView& planes = planesOf(namedValue);
    EXPECT_EQ(planes.point(), (DisplayPoint{16, 12, 8})) << "the volume's middle";
    // A click on the coronal plane: the column and the height of that point; the row stays.
    PlanePane* coronal = planes.pane(Plane::coronal);
    QTest::mouseClick(coronal, Qt::LeftButton, Qt::NoModifier, at(*coronal, 5, 2));
    EXPECT_EQ(planes.point(), (DisplayPoint{5, 12, slices - 1 - 2}));
    // The wheel over the sagittal plane steps its slice alone, a notch towards the user the next.
    PlanePane* sagittal = planes.pane(Plane::sagittal);
    QWheelEvent notch(QPointF(at(*sagittal, 3, 3)),
                      sagittal->mapToGlobal(QPointF(at(*sagittal, 3, 3))), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(sagittal, &notch);
    EXPECT_EQ(planes.point(), (DisplayPoint{6, 12, 13}));
    // The value under the cursor in the axial plane, at the cross-hair's height.
    PlanePane* axial = planes.pane(Plane::axial);
    QTest::mouseMove(axial, at(*axial, 20, 7));
    EXPECT_TRUE(
        status().contains(QString("Axial  x 20  y 7  value %1 HU").arg(namedValue(20, 7, 13))))
        << status().toStdString();
    // A double-click fills the layout with one plane, another brings the three back.
    QTest::mouseDClick(axial, Qt::LeftButton, Qt::NoModifier, at(*axial, 1, 1));
    EXPECT_FALSE(coronal->isVisible());
    QTest::mouseDClick(axial, Qt::LeftButton, Qt::NoModifier, at(*axial, 1, 1));
    EXPECT_TRUE(coronal->isVisible());
    // The key again, or the toolbar's button: the single view.
    QTest::keyClick(host.get(), Qt::Key_P);
    EXPECT_FALSE(planes.isVisible());
    host->findChild<QAction*>("Three planes")->trigger();
    EXPECT_TRUE(planes.isVisible());
}

// A typed patient position (LPS for DICOM) or voxel moves the cross-hair and the single view's
// slice there; the read-out under the cursor gives the position back.
TEST_F(PlanesViewTest, GoToCoordinateMovesTheCrossHairToATypedPosition) {
    PlanesView& planes = planesOf(namedValue);
    EXPECT_TRUE(host->goToCoordinate("5 6 1")); // slice 7 lies at z = -20 + 3 × 7
    EXPECT_EQ(planes.point(), (DisplayPoint{5, 6, 7}));
    EXPECT_EQ(host->window().viewer().DCMslice(), 8);
    EXPECT_TRUE(host->goToCoordinate("voxel 30 2 15"));
    EXPECT_EQ(planes.point(), (DisplayPoint{30, 2, 15}));
    EXPECT_FALSE(host->goToCoordinate("5 6 100"));
    EXPECT_EQ(planes.point(), (DisplayPoint{30, 2, 15}));
    PlanePane* axial = planes.pane(Plane::axial);
    hover(axial, at(*axial, 4, 3));
    EXPECT_TRUE(status().contains("Axial  x 4  y 3  value ")) << status().toStdString();
    EXPECT_TRUE(status().contains(" HU  LPS 4.0 3.0 25.0 mm")) << status().toStdString();
}

// A volume that does not say how it lies in the patient names its planes by the stored axes
// they cut, not by anatomical planes it may not follow.
TEST_F(PlanesViewTest, PlanesOfAVolumeWithoutOrientationAreNamedAsStored) {
    PlanesView& planes = planesOf(namedValue, false);
    for (const auto& [plane, name] :
         {std::pair(Plane::axial, "Slices"), std::pair(Plane::coronal, "Rows"),
          std::pair(Plane::sagittal, "Columns")}) {
        PlanePane* pane = planes.pane(plane);
        hover(pane, at(*pane, 2, 1));
        EXPECT_TRUE(status().contains(QString("    ") + name + "  x 2  y 1  value "))
            << status().toStdString();
    }
}

// Through the marked block's corner, each plane shows it in its top-left quadrant: the
// patient's right on the left of the axial and coronal planes, anterior on the sagittal's left,
// anterior at the axial's top, superior at the top of the other two. The pictures keep the
// voxels' proportions: 3 mm slices make the coronal plane 32 × 48 mm.
TEST_F(PlanesViewTest, PicturesStandAsRadiologistsReadThem) {
    PlanesView& planes = planesOf(markedValue);
    planes.setPoint({3, 3, 14});
    host->findChild<TDcmImage*>()->setProperty("DCMwinWidth", 100.0);
    host->findChild<TDcmImage*>()->setProperty("DCMwinCenter", 500.0);
    hover(planes.pane(Plane::axial), QPoint(2, 2));
    expectBrightInTopLeftQuadrants(planes);
    const QRectF coronal = planes.pane(Plane::coronal)->pictureRect();
    EXPECT_NEAR(coronal.height() / coronal.width(), 48.0 / 32.0, 0.02);
}

// The research formats' marker phantoms (tests/data/research/orientation), stored in sagittal or
// coronal slices with one bright voxel at the patient's right-anterior-superior corner, stand as
// the DICOM series above does: the single view's letters those of an axial slice, the marker at
// the display's first column and row of its top slice and in every plane's top-left quadrant.
TEST_F(PlanesViewTest, ResearchMarkersStandAsRadiologistsReadThem) {
    const struct {
        const char* file;
        double marker;
    } phantoms[] = {
        {"marker_sag.PAR", 30000}, {"marker_sag.mnc", 2100}, {"marker_cor+orig.HEAD", 30000}};
    for (const auto& phantom : phantoms) {
        SCOPED_TRACE(phantom.file);
        host = std::make_unique<ViewHost>(ViewHost::MessageBoxes::suppressed);
        host->resize(1000, 600);
        host->show();
        QApplication::setActiveWindow(host.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        ASSERT_TRUE(
            host->openPaths({QString(DIB_TEST_DATA) + "/research/orientation/" + phantom.file}));
        auto* overlay = host->findChild<InfoOverlay*>("InfoOverlay");
        EXPECT_EQ(overlay->edgeLetters().value_or(EdgeLetters()),
                  (EdgeLetters{"R", "L", "A", "P"}));
        host->showPlanes(true);
        auto* planes = host->findChild<PlanesView*>("PlanesView");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !host->planesReading(); }, 5000));
        QCoreApplication::processEvents();
        ASSERT_NE(planes->volume(), nullptr);
        const DisplayPoint corner{0, 0, planes->volume()->dims[2] - 1};
        planes->setPoint(corner);
        EXPECT_NEAR(calibratedValue(*planes->volume(), corner), phantom.marker,
                    1e-3 * phantom.marker);
        host->findChild<TDcmImage*>()->setProperty("DCMwinWidth", 0.1 * phantom.marker);
        host->findChild<TDcmImage*>()->setProperty("DCMwinCenter", 0.75 * phantom.marker);
        hover(planes->pane(Plane::axial), QPoint(2, 2));
        expectBrightInTopLeftQuadrants(*planes);
    }
}

// A 4D image: a volume step shows the next volume in all three planes, the cross-hair kept; the
// slice keys move the cross-hair along the slices as stored.
TEST_F(PlanesViewTest, VolumeStepsAndSliceKeysMoveAllThree) {
    host = std::make_unique<ViewHost>(ViewHost::MessageBoxes::suppressed);
    host->show();
    QApplication::setActiveWindow(host.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    ASSERT_TRUE(host->openPaths({QString(DIB_TEST_DATA) + "/nifti/planes/las_aniso_4d.nii"}));
    host->showPlanes(true);
    auto* planes = host->findChild<PlanesView*>("PlanesView");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->planesReading(); }, 5000));
    QCoreApplication::processEvents();
    ASSERT_NE(planes->volume(), nullptr);
    planes->setPoint({1, 2, 0});
    // Stored i runs towards L, j towards anterior (display rows run towards P), k up.
    const auto value = [&] { return calibratedValue(*planes->volume(), planes->point()); };
    EXPECT_EQ(value(), 100 * 1 + 10 * 1 + 0);
    PlanePane* axial = planes->pane(Plane::axial);
    turnWheel(axial, axial->rect().center(), 120, Qt::ControlModifier);
    const QRectF zoomed = axial->pictureRect();
    QTest::keyClick(host.get(), Qt::Key_Right, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->planesReading(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(planes->point(), (DisplayPoint{1, 2, 0}));
    EXPECT_EQ(axial->pictureRect(), zoomed) << "another volume of the image keeps the zoom";
    EXPECT_EQ(value(), 1000 + 100 * 1 + 10 * 1 + 0);
    QTest::keyClick(host.get(), Qt::Key_End); // the last slice as stored: the top
    EXPECT_EQ(planes->point(), (DisplayPoint{1, 2, 2}));
}

// The measuring tools in the planes: each plane measures in its own pixels' millimetres (3 mm
// slices make the coronal plane's rows 3 mm apart), and a region reads the plane's values.
TEST_F(PlanesViewTest, EveryPlaneMeasuresInItsOwnMillimetres) {
    PlanesView& planes = planesOf(markedValue);
    planes.setPoint({3, 3, 14});
    QTest::keyClick(host.get(), Qt::Key_D);
    PlanePane* coronal = planes.pane(Plane::coronal);
    drag(coronal, at(*coronal, 2, 5), at(*coronal, 2, 9));
    // Within the rounding of the mouse's whole screen pixels.
    const auto millimetres = [](PlanePane* pane) {
        EXPECT_EQ(pane->measures().measures().size(), 1u);
        const QString figure = pane->measures().measures().at(0).figures.value(0);
        EXPECT_TRUE(figure.endsWith(" mm")) << figure.toStdString();
        return figure.section(' ', 0, 0).toDouble();
    };
    EXPECT_NEAR(millimetres(coronal), 12.0, 0.15);
    PlanePane* sagittal = planes.pane(Plane::sagittal);
    drag(sagittal, at(*sagittal, 3, 4), at(*sagittal, 13, 4));
    EXPECT_NEAR(millimetres(sagittal), 10.0, 0.15);
    EXPECT_EQ(planes.point(), (DisplayPoint{3, 3, 14})) << "measuring moves no cross-hair";
    QTest::keyClick(host.get(), Qt::Key_B); // inside the bright block of the axial slice
    PlanePane* axial = planes.pane(Plane::axial);
    drag(axial, at(*axial, 1, 1), at(*axial, 5, 4));
    const QStringList figures = axial->measures().measures().at(0).figures;
    ASSERT_EQ(figures.size(), 3);
    EXPECT_EQ(figures[0], "Mean 1000.0 HU  SD 0.0");
    EXPECT_EQ(figures[1], "Min 1000.0  Max 1000.0");
    // Taken over three axial slices (X), it holds three times its pixels, in the plane's voxels.
    const std::int64_t pixels = *axial->measures().measures().at(0).row.count;
    QString offered;
    answerNextInputDialog("14-16", &offered);
    QTest::keyClick(host.get(), Qt::Key_X);
    EXPECT_EQ(offered, "15-" + QString::number(planeGrid(*planes.volume(), Plane::axial).slices));
    const MeasurementRow& row = axial->measures().measures().at(0).row;
    ASSERT_TRUE(row.count && row.volumeMl)
        << host->findChild<QLabel*>("lblMessage")->text().toStdString();
    EXPECT_EQ(*row.count, 3 * pixels);
    const PlaneGrid grid = planeGrid(*planes.volume(), Plane::axial);
    EXPECT_NEAR(*row.volumeMl,
                3.0 * pixels * grid.pixelWidthMM * grid.pixelHeightMM * grid.sliceSpacingMM / 1000,
                1e-12);
    EXPECT_TRUE(axial->measures().measures().at(0).figures.value(0).startsWith("Slices 14-16  "));
    QApplication::setActiveWindow(host.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    // Delete takes the selected measurement away; the others stay.
    QTest::keyClick(host.get(), Qt::Key_Delete);
    EXPECT_TRUE(axial->measures().measures().empty());
    EXPECT_EQ(coronal->measures().measures().size(), 1u);
}

// A sagittal enhanced MR opened alone (tests/data/geometry/make_geometry.py): its 12 frames of
// 16 × 16 are the sagittal plane's slices, each holding its number from the patient's right, and
// the axial plane cuts across them.
TEST_F(PlanesViewTest, AnEnhancedFileStandsInThePlaneOfItsFrames) {
    PlanesView& planes = planesOfFile(std::string(DIB_TEST_DATA) + "/geometry/sagittal_mr.dcm", 12);
    ASSERT_NE(planes.volume(), nullptr);
    EXPECT_EQ(planeGrid(*planes.volume(), Plane::sagittal).slices, 12);
    EXPECT_EQ(planeGrid(*planes.volume(), Plane::axial).slices, 16);
    PlanePane* sagittal = planes.pane(Plane::sagittal);
    QTest::mouseMove(sagittal, at(*sagittal, 4, 5));
    const QString expected = QString("Sagittal  x 4  y 5  value %1").arg(planes.point()[0] + 1);
    EXPECT_TRUE(status().contains(expected)) << status().toStdString();
}

// Each plane zooms about the cursor and pans on its own; the keys zoom the plane under the
// cursor, Link plane zoom gives all three one scale, F fits them again. The cross-hair and the
// value read-out stay on their voxels whatever the zoom.
TEST_F(PlanesViewTest, EachPlaneZoomsAndPansOnItsOwn) {
    PlanesView& planes = planesOf(namedValue);
    const DisplayPoint point = planes.point();
    const std::array<QRectF, 3> fitted = pictureRects(planes);
    PlanePane* axial = planes.pane(Plane::axial);
    PlanePane* coronal = planes.pane(Plane::coronal);
    PlanePane* sagittal = planes.pane(Plane::sagittal);
    const QPoint anchor = at(*coronal, 5, 2);
    turnWheel(coronal, anchor, 240, Qt::ControlModifier);
    const std::array<QRectF, 3> zoomed = pictureRects(planes);
    EXPECT_EQ(zoomed[0], fitted[0]);
    EXPECT_EQ(zoomed[2], fitted[2]);
    EXPECT_NEAR(zoomed[1].width(), fitted[1].width() * 1.25 * 1.25, 1.0);
    EXPECT_NEAR(coronal->scale(), coronal->fittedScale() * 1.25 * 1.25, 1e-9);
    EXPECT_EQ(coronal->pixelAt(anchor), (std::array<std::int64_t, 2>{5, 2}))
        << "the voxel under the cursor stays there";
    EXPECT_EQ(planes.point(), point) << "zooming moves no cross-hair";
    EXPECT_EQ(coronal->pixelAt(coronal->crossHair()),
              (std::array<std::int64_t, 2>{point[0], slices - 1 - point[2]}));
    hover(coronal, at(*coronal, 7, 3));
    EXPECT_TRUE(status().contains(
        QString("Coronal  x 7  y 3  value %1 HU").arg(namedValue(7, point[1], slices - 1 - 3))))
        << status().toStdString();

    // A middle-drag moves the zoomed picture by as much as the mouse, and moves no cross-hair.
    const QPoint from = coronal->mapTo(host.get(), at(*coronal, 8, 8));
    QTest::mousePress(host->windowHandle(), Qt::MiddleButton, Qt::NoModifier, from);
    QTest::mouseMove(host->windowHandle(), from + QPoint(10, 15));
    QTest::mouseMove(host->windowHandle(), from + QPoint(20, 30));
    QTest::mouseRelease(host->windowHandle(), Qt::MiddleButton, Qt::NoModifier,
                        from + QPoint(20, 30));
    EXPECT_EQ(coronal->pictureRect(), zoomed[1].translated(20, 30));
    EXPECT_EQ(axial->pictureRect(), fitted[0]);
    EXPECT_EQ(planes.point(), point);

    // Measurements drawn on the zoomed and moved picture measure its millimetres (3 mm rows),
    // and stand on their pixels at the next zoom.
    QTest::keyClick(host.get(), Qt::Key_D);
    drag(coronal, at(*coronal, 2, 5), at(*coronal, 2, 9));
    ASSERT_EQ(coronal->measures().measures().size(), 1u);
    const Measure& distance = coronal->measures().measures().front();
    EXPECT_NEAR(distance.figures.value(0).section(' ', 0, 0).toDouble(), 12.0, 0.05);
    turnWheel(coronal, at(*coronal, 6, 6), -120, Qt::ControlModifier);
    const QRectF shown = coronal->pictureRect();
    const QPointF end = coronal->measures().placement().toLayer(distance.points.back());
    EXPECT_NEAR(end.x(), shown.left() + distance.points.back().x * shown.width() / columns, 0.01);
    EXPECT_NEAR(end.y(), shown.top() + distance.points.back().y * shown.height() / slices, 0.01);
    QTest::keyClick(host.get(), Qt::Key_W);

    // The keys zoom the plane under the cursor.
    hover(sagittal, at(*sagittal, 3, 3));
    QTest::keyClick(host.get(), Qt::Key_Plus);
    EXPECT_NEAR(sagittal->scale(), sagittal->fittedScale() * 1.25, 1e-9);
    EXPECT_EQ(axial->pictureRect(), fitted[0]);
    QTest::keyClick(host.get(), Qt::Key_Minus);
    EXPECT_NEAR(sagittal->scale(), sagittal->fittedScale(), 1e-9);

    // Linked, the three take one scale, and a zoom in one zooms all.
    QAction* link = nullptr;
    for (QAction* action : host->actions())
        if (action->text() == "&Link plane zoom") link = action;
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isCheckable());
    QTest::keyClick(host.get(), Qt::Key_L);
    EXPECT_TRUE(link->isChecked());
    turnWheel(axial, at(*axial, 10, 10), 120, Qt::ControlModifier);
    EXPECT_GT(axial->scale(), axial->fittedScale());
    EXPECT_NEAR(coronal->scale(), axial->scale(), 1e-9);
    EXPECT_NEAR(sagittal->scale(), axial->scale(), 1e-9);
    EXPECT_EQ(planes.point(), point);
    QTest::keyClick(host.get(), Qt::Key_L);
    EXPECT_FALSE(link->isChecked());
    QTest::keyClick(host.get(), Qt::Key_F);
    EXPECT_EQ(pictureRects(planes), fitted);
}

// A double-click, as the window system sends it (press, release, press with the double-click,
// release), fills the layout with one plane and leaves the cross-hair where it stood; the
// single view's slice, and so the command bar's read-out, follow the cross-hair.
TEST_F(PlanesViewTest, ADoubleClickMovesNoCrossHairAndTheReadOutFollowsIt) {
    PlanesView& planes = planesOf(namedValue);
    const auto readOut = [&] {
        QCoreApplication::processEvents();
        return host->findChild<QLabel*>("lblFrameNo")->text();
    };
    EXPECT_EQ(readOut(), "9") << "the cross-hair starts at the volume's middle";
    PlanePane* coronal = planes.pane(Plane::coronal);
    QTest::mouseClick(host->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      coronal->mapTo(host.get(), at(*coronal, 5, 2)));
    EXPECT_EQ(planes.point(), (DisplayPoint{5, 12, slices - 1 - 2}));
    EXPECT_EQ(readOut(), "14");
    EXPECT_EQ(host->window().viewer().DCMslice(), 14);
    EXPECT_TRUE(host->windowTitle().contains("image 14 of 16"))
        << host->windowTitle().toStdString();

    PlanePane* axial = planes.pane(Plane::axial);
    QTest::mouseDClick(host->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       axial->mapTo(host.get(), at(*axial, 20, 20)));
    EXPECT_FALSE(coronal->isVisible());
    EXPECT_EQ(planes.point(), (DisplayPoint{5, 12, slices - 1 - 2}));
    QTest::mouseDClick(host->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       axial->mapTo(host.get(), at(*axial, 1, 1)));
    EXPECT_TRUE(coronal->isVisible());
    EXPECT_EQ(planes.point(), (DisplayPoint{5, 12, slices - 1 - 2}));
    EXPECT_EQ(readOut(), "14");
    // The wheel over a plane of slices steps the read-out too.
    QWheelEvent notch(QPointF(at(*axial, 3, 3)), axial->mapToGlobal(QPointF(at(*axial, 3, 3))),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(axial, &notch);
    EXPECT_EQ(readOut(), "15");
}

// NIfTI and research volumes, and a multi-frame file whose frames stand in one stack, open at
// their middle slice, ceil(N / 2), in the single view and in the planes.
TEST_F(PlanesViewTest, VolumesOpenAtTheirMiddleSlice) {
    for (const char* file :
         {"/nifti/anatomical.nii", "/nifti/standard.nii.gz", "/research/orientation/marker_sag.mnc",
          "/research/orientation/marker_sag.PAR", "/geometry/sagittal_mr.dcm"}) {
        SCOPED_TRACE(file);
        host = std::make_unique<ViewHost>(ViewHost::MessageBoxes::suppressed);
        host->show();
        ASSERT_TRUE(host->openPaths({QString(DIB_TEST_DATA) + file}));
        const Viewer& viewer = host->window().viewer();
        ASSERT_GT(viewer.DCMimageSlices(), 2);
        const std::int32_t middle = (viewer.DCMimageSlices() + 1) / 2;
        EXPECT_EQ(viewer.DCMslice(), middle);
        EXPECT_EQ(host->findChild<QLabel*>("lblFrameNo")->text(), QString::number(middle));
        host->showPlanes(true);
        auto* planes = host->findChild<PlanesView*>("PlanesView");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !host->planesReading(); }, 5000));
        QCoreApplication::processEvents();
        ASSERT_NE(planes->volume(), nullptr);
        EXPECT_EQ(storedIndex(*planes->volume(), planes->point())[2] + 1, middle);
        EXPECT_EQ(viewer.DCMslice(), middle);
    }
}

// The start window comes from the whole volume, not from slice 1's single value: a series of
// files and a NIfTI volume alike.
TEST_F(PlanesViewTest, AVolumeWithABlankFirstSliceOpensGreyInEveryPlane) {
    expectGreyEverywhere(planesOf(blankFirstSlice));

    NiftiFile nifti;
    nifti.dims = {columns, rows, slices};
    for (int k = 0; k < slices; ++k)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const auto value = static_cast<std::uint16_t>(blankFirstSlice(c, r, k));
                nifti.voxels.push_back(static_cast<std::uint8_t>(value & 0xFF));
                nifti.voxels.push_back(static_cast<std::uint8_t>(value >> 8));
            }
    expectGreyEverywhere(planesOfFile(folder.write("blank.nii", nifti.bytes()), slices));
}
