// di_view's main window on the offscreen platform: every mouse and key binding and drops go in
// as real Qt events, and the window's properties, title and status line are read back.
#include "ViewHost.h"
#include "AnalyzeHeader.h"
#include "DicomBuilder.h"
#include "InfoOverlay.h"
#include "Jpeg2000Encoder.h"
#include "SeriesList.h"
#include "TDcmImage.h"
#include "TagPanel.h"
#include "TemporaryFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

constexpr int columns = 64;
constexpr int rows = 48;

// Stored sample of a pixel of the CT fixture: every pixel of every frame differs.
int storedSample(int frame, int x, int y) {
    return 5000 * frame + 100 * y + x;
}

// A 3-frame 16-bit CT image, 64 × 48, whose rescale (slope 2, intercept -1024) makes the
// Hounsfield units differ from the stored values; add writes further elements.
std::vector<std::uint8_t> ctImage(const std::function<void(DicomBuilder&)>& add = {}) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.text(0x0008, 0x0060, "CS", "CT").text(0x0010, 0x0010, "PN", "Doe^John");
    if (add) add(builder);
    builder.text(0x0028, 0x0008, "IS", "3");
    builder.uint16(0x0028, 0x0010, rows).uint16(0x0028, 0x0011, columns);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    builder.text(0x0028, 0x1052, "DS", "-1024").text(0x0028, 0x1053, "DS", "2");
    std::vector<std::uint16_t> samples;
    for (int frame = 0; frame < 3; ++frame)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                samples.push_back(static_cast<std::uint16_t>(storedSample(frame, x, y)));
    return pixels16(builder, samples).bytes();
}

// A single 16-bit frame, side × side, of rising values.
std::vector<std::uint8_t> squareImage(int side) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.uint16(0x0028, 0x0010, side).uint16(0x0028, 0x0011, side);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < side * side; ++i) samples.push_back(static_cast<std::uint16_t>(i));
    return pixels16(builder, samples).bytes();
}

class ViewHostTest : public ::testing::Test {
  protected:
    ViewHostTest() { ct = folder.write("ct.dcm", ctImage()); }

    // A fresh main window, shown and active so that its shortcuts apply.
    ViewHost& newHost() {
        host.reset(); // first: messages go to the one handler installed last
        host = std::make_unique<ViewHost>(ViewHost::MessageBoxes::suppressed);
        host->show();
        QApplication::setActiveWindow(host.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        return *host;
    }
    // The file opened, and its series once the folder is read.
    ViewHost& hostShowing(const std::string& path) {
        newHost();
        EXPECT_TRUE(host->openPaths({QString::fromStdString(path)}));
        seriesRead();
        return *host;
    }
    // The series read, and the volume's values that set its start window.
    void seriesRead() {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !host->window().viewer().indexingProgress().has_value(); }, 5000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !host->window().viewer().samplingValues(); }, 5000));
    }

    QVariant property(const char* name) { return host->window().property(name); }
    void setProperty(const char* name, const QVariant& value) {
        host->window().setProperty(name, value);
    }
    QString shownFile() {
        return QString::fromStdString(host->window().viewer().state().fileName).section('/', -1);
    }
    template <class T> T* control(const char* name) {
        T* found = host->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* label) { return control<QLabel>(label)->text(); }
    QWidget* picture() { return control<QWidget>("Image"); }

    QWidget* area() { return control<QScrollArea>("ScrollBox")->viewport(); }
    // The zoom buttons' way: best fit off, then the zoom.
    void atZoom(int percent) {
        setProperty("DCMbestFitZoom", false);
        setProperty("DCMzoomPct", percent);
    }

    // A wheel event as the window system delivers it; wheel() also lets the event loop run.
    void sendWheel(QWidget* target, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   QPointF at = QPointF(5, 5)) {
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }
    void wheel(QWidget* target, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               QPointF at = QPointF(5, 5)) {
        sendWheel(target, angle, modifiers, at);
        QCoreApplication::processEvents();
    }
    void moveOver(QWidget* target, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
    // Drags the paths over the picture area and drops them there.
    bool drop(const QStringList& urls) {
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const QString& url : urls) list << QUrl(url);
        mime->setUrls(list);
        const QPoint at(300, 200);
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area(), &dropped);
        QCoreApplication::processEvents();
        return dropped.isAccepted();
    }

    TemporaryFolder folder;
    std::string ct;
    std::unique_ptr<ViewHost> host;
};

TEST_F(ViewHostTest, OpensAFileWithTitleAndStatusLine) {
    hostShowing(ct);
    EXPECT_EQ(host->windowTitle(), "ct.dcm - frame 1 of 3 - DI_Browser");
    EXPECT_EQ(text("lblFrameCount"), "3");
    EXPECT_EQ(text("lblStatus"), QString("Center %1  Width %2")
                                     .arg(property("DCMwinCenter").toDouble())
                                     .arg(property("DCMwinWidth").toDouble()));
    EXPECT_TRUE(text("lblMessage").isEmpty());
    // The sliders apply from the start, as after the open dialog.
    auto* centre = control<QSlider>("TrackBarCenter");
    centre->setValue(centre->value() + 100);
    QTest::mouseRelease(centre, Qt::LeftButton);
    EXPECT_EQ(property("DCMwinCenter").toInt(), centre->value());
}

TEST_F(ViewHostTest, WheelStepsSlicesAndCtrlWheelZooms) {
    hostShowing(ct);
    wheel(picture(), -120);
    EXPECT_EQ(property("DCMslice").toInt(), 2);
    EXPECT_EQ(host->windowTitle(), "ct.dcm - frame 2 of 3 - DI_Browser");
    EXPECT_EQ(text("lblFrameNo"), "2");
    wheel(picture(), 60); // half a notch waits for the other half
    EXPECT_EQ(property("DCMslice").toInt(), 2);
    wheel(picture(), 60);
    EXPECT_EQ(property("DCMslice").toInt(), 1);
    wheel(picture(), 120);
    EXPECT_EQ(property("DCMslice").toInt(), 1); // no slice before the first
    // Beside the picture too, and with Ctrl the zoom.
    wheel(area(), -240);
    EXPECT_EQ(property("DCMslice").toInt(), 3);
    QTest::keyClick(host.get(), Qt::Key_1);
    wheel(area(), 120, Qt::ControlModifier);
    EXPECT_EQ(property("DCMzoomPct").toInt(), 125);
    wheel(picture(), -240, Qt::ControlModifier);
    EXPECT_EQ(property("DCMzoomPct").toInt(), 80);
    EXPECT_EQ(text("lblZoom"), "80");
    EXPECT_EQ(property("DCMslice").toInt(), 3);
}

TEST_F(ViewHostTest, LeftDragSetsTheWindowLiveInCalibratedUnits) {
    hostShowing(ct);
    const double centre = property("DCMwinCenter").toDouble();
    const double width = property("DCMwinWidth").toDouble();
    // A pixel of drag moves the window by a 512th of the range of values, the volume's (which
    // the centre slider spans) rather than the slice's.
    const auto* centreSlider = control<QSlider>("TrackBarCenter");
    const double perPixel = centreSlider->maximum() / 512.0 - centreSlider->minimum() / 512.0;
    EXPECT_GT(centreSlider->maximum(), property("DCMsliceMaxBright").toInt());
    QTest::mousePress(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(picture(), QPoint(20, 10));
    EXPECT_EQ(property("DCMwinWidth").toDouble(), width + std::nearbyint(10 * perPixel));
    EXPECT_EQ(property("DCMwinCenter").toDouble(), centre);
    QTest::mouseMove(picture(), QPoint(20, 5));
    EXPECT_EQ(property("DCMwinCenter").toDouble(), centre + std::nearbyint(-5 * perPixel));
    EXPECT_TRUE(text("lblStatus")
                    .startsWith(QString("Center %1  Width %2")
                                    .arg(centre + std::nearbyint(-5 * perPixel))
                                    .arg(width + std::nearbyint(10 * perPixel))));
    // Far to the left the width stays positive.
    QTest::mouseMove(picture(), QPoint(-2000, 5));
    EXPECT_EQ(property("DCMwinWidth").toDouble(), 1.0);
    QTest::mouseMove(picture(), QPoint(20, 5));
    QTest::mouseRelease(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    EXPECT_EQ(control<QSlider>("TrackBarWindow")->value(), property("DCMwinWidth").toInt());
    EXPECT_EQ(control<QSlider>("TrackBarCenter")->value(), property("DCMwinCenter").toInt());
    // The window stays from slice to slice.
    wheel(picture(), -120);
    EXPECT_EQ(property("DCMwinWidth").toDouble(), width + std::nearbyint(10 * perPixel));
}

// The zoom at which a frame fills the picture area, as the viewer computes it, up to 6400 %.
int fittedZoom(QSize area, int columns, int rows) {
    const float fit = std::min(static_cast<float>(area.width()) / static_cast<float>(columns),
                               static_cast<float>(area.height()) / static_cast<float>(rows));
    return std::min(static_cast<int>(fit * 100.0f), 6400);
}

// Every file opens fitted to the area, its zoom read out, and centred in the area.
TEST_F(ViewHostTest, FilesOpenFittedAndCentred) {
    for (const std::string& path :
         {std::string(DIB_PHANTOM), folder.write("tiny.dcm", squareImage(10))}) {
        hostShowing(path);
        const int side = property("DCMimageWid").toInt();
        ASSERT_EQ(property("DCMimageHt").toInt(), side);
        const int zoom = fittedZoom(area()->size(), side, side);
        EXPECT_EQ(property("DCMzoomPct").toInt(), zoom) << path;
        EXPECT_EQ(text("lblZoom"), QString::number(zoom)) << path;
        // The resampled picture's side, rounded.
        EXPECT_NEAR(picture()->width(), side * zoom / 100.0, 0.5) << path;
        EXPECT_EQ(picture()->height(), picture()->width()) << path;
        const QPoint offCentre = picture()->geometry().center() - area()->rect().center();
        EXPECT_LE(offCentre.manhattanLength(), 2) << path;
    }
    // The zoom buttons step on from the fitted zoom.
    const int fitted = property("DCMzoomPct").toInt();
    control<QToolButton>("btnZoomOut")->click();
    EXPECT_EQ(property("DCMzoomPct").toInt(), std::min((fitted + 5) / 10 * 10, 500) - 10);
    // A file opened after the user zoomed is fitted again.
    atZoom(30);
    EXPECT_TRUE(host->openPaths({QString::fromStdString(ct)}));
    EXPECT_EQ(property("DCMzoomPct").toInt(), fittedZoom(area()->size(), columns, rows));
}

// A 1024 × 1024 JPEG 2000 radiograph in a small window: best fit shows a third of it at most,
// decoded at half resolution first, and the poll puts the whole image in its place.
TEST_F(ViewHostTest, ALargeJpeg2000ShowsFirstReducedThenWhole) {
    constexpr int side = 1024;
    std::vector<std::uint16_t> samples(std::size_t{side} * side);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(i % side * 40 + i / side * 7);
    const std::string path =
        folder.write("large.dcm", jpeg2000Dicom(encodeJpeg2000(samples, side, side), side, side));
    newHost().resize(420, 420);
    QApplication::processEvents();
    EXPECT_TRUE(host->openPaths({QString::fromStdString(path)}));
    const ViewerState& state = host->window().viewer().state();
    EXPECT_LE(state.DCMzoomPct, 50);
    EXPECT_GT(state.loadedReduction, 0);
    EXPECT_EQ(property("DCMimageWid").toInt(), side);
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.loadedReduction == 0; }, 60000));
    EXPECT_EQ(state.frameCodec, "JPEG-2000/OpenJPEG");
    EXPECT_EQ(state.pixels16.size(), samples.size());
    EXPECT_EQ(property("DCMimageHt").toInt(), side);
}

TEST_F(ViewHostTest, DoubleClickTogglesBestFit) {
    hostShowing(ct);
    const int fitted = property("DCMzoomPct").toInt();
    QTest::mouseDClick(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(property("DCMbestFitZoom").toBool());
    EXPECT_EQ(property("DCMzoomPct").toInt(), 100);
    QTest::mouseDClick(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(property("DCMbestFitZoom").toBool());
    EXPECT_EQ(property("DCMzoomPct").toInt(), fitted);
    // A smaller window fits again.
    // The scroll bars the old zoom needed go once the picture fits, and the fit follows.
    host->resize(host->minimumWidth(), host->minimumHeight());
    const auto settled = [&] {
        return property("DCMzoomPct").toInt() == fittedZoom(area()->size(), columns, rows);
    };
    EXPECT_TRUE(QTest::qWaitFor(settled, 2000)) << property("DCMzoomPct").toInt();
    EXPECT_LT(property("DCMzoomPct").toInt(), fitted);
}

// Ctrl+wheel keeps the pixel under the cursor where it is; a middle-drag moves the picture.
TEST_F(ViewHostTest, CtrlWheelZoomsAboutTheCursorAndMiddleDragPans) {
    hostShowing(DIB_PHANTOM);
    atZoom(300); // 768 × 768, more than the area holds
    // The centre of a pixel of the picture: a point half a screen pixel from a pixel's edge
    // could cross it, whatever the zoom keeps.
    const QPoint near = picture()->mapFrom(area(), area()->rect().center() + QPoint(90, 60));
    const QPoint at = picture()->mapTo(area(), near / 3 * 3 + QPoint(1, 1));
    const auto pixelUnder = [&] {
        moveOver(picture(), picture()->mapFrom(area(), at));
        return text("lblStatus").section("    ", 1).section("  value", 0, 0);
    };
    const QString before = pixelUnder();
    ASSERT_TRUE(before.startsWith("x ")) << text("lblStatus").toStdString();
    wheel(area(), 240, Qt::ControlModifier, at);
    EXPECT_EQ(property("DCMzoomPct").toInt(), 469); // 300 × 1.25²
    EXPECT_EQ(pixelUnder(), before);
    wheel(area(), -120, Qt::ControlModifier, at);
    EXPECT_EQ(property("DCMzoomPct").toInt(), 375);
    EXPECT_EQ(pixelUnder(), before);

    QScrollBar* horizontal = control<QScrollArea>("ScrollBox")->horizontalScrollBar();
    QScrollBar* vertical = control<QScrollArea>("ScrollBox")->verticalScrollBar();
    const QPoint scrolled(horizontal->value(), vertical->value());
    QTest::mousePress(area(), Qt::MiddleButton, Qt::NoModifier, at);
    QMouseEvent move(QEvent::MouseMove, at - QPoint(40, 30),
                     area()->mapToGlobal(at - QPoint(40, 30)), Qt::NoButton, Qt::MiddleButton,
                     Qt::NoModifier);
    QApplication::sendEvent(area(), &move);
    QTest::mouseRelease(area(), Qt::MiddleButton, Qt::NoModifier, at - QPoint(40, 30));
    EXPECT_EQ(QPoint(horizontal->value(), vertical->value()), scrolled + QPoint(40, 30));
    EXPECT_EQ(property("DCMwinWidth").toDouble(), 400.0) << "the window is left alone";
}

// A burst of notches shows the slice it ends on, once: not every slice on the way.
TEST_F(ViewHostTest, AWheelBurstShowsOnlyTheSliceAskedFor) {
    hostShowing(DIB_PHANTOM);
    int shown = 0;
    QObject::connect(&host->window(), &TDcmImage::sliceShown, [&shown] { ++shown; });
    for (int notch = 0; notch < 20; ++notch) sendWheel(picture(), -120);
    EXPECT_EQ(property("DCMslice").toInt(), 1) << "nothing decoded while events queue";
    QCoreApplication::processEvents();
    EXPECT_EQ(property("DCMslice").toInt(), 21);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(text("lblFrameNo"), "21");
    EXPECT_TRUE(host->windowTitle().startsWith("phantom_ct.dcm - frame 21 of 48"));
    for (int notch = 0; notch < 60; ++notch) sendWheel(picture(), 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(property("DCMslice").toInt(), 1) << "no slice before the first";
}

// The patient and study block stands in the area's corners, white, whatever the picture's size.
TEST_F(ViewHostTest, TheInformationStandsWhiteInTheAreasCorners) {
    hostShowing(ct);
    atZoom(100); // a picture far smaller than the block
    const auto* overlay = control<InfoOverlay>("InfoOverlay");
    const auto blockInHost = [&] {
        const QImage shot = host->grab().toImage();
        const QRect block = overlay->block();
        return std::pair(shot, QRect(overlay->mapTo(host.get(), block.topLeft()), block.size()));
    };
    const QRect inArea(area()->mapTo(host.get(), QPoint(0, 0)), area()->size());
    QSet<QPoint> corners;
    for (int corner = 0; corner < 4; ++corner) {
        const auto [shot, block] = blockInHost();
        ASSERT_FALSE(block.isEmpty());
        EXPECT_TRUE(inArea.contains(block)) << corner;
        EXPECT_GT(block.width(), 60);
        int white = 0;
        for (int y = block.top(); y <= block.bottom(); ++y)
            for (int x = block.left(); x <= block.right(); ++x)
                white += shot.pixel(x, y) == qRgb(255, 255, 255);
        EXPECT_GT(white, 50) << corner;
        corners.insert(QPoint(block.center().x() < inArea.center().x(),
                              block.center().y() < inArea.center().y()));
        QTest::keyClick(host.get(), Qt::Key_C); // the next corner
    }
    EXPECT_EQ(corners.size(), 4);
    // The slice's own lines stand in the opposite corner.
    host->grab();
    EXPECT_EQ(overlay->sliceLines(), (std::vector<QString>{"Image 1 / 3"}));
    EXPECT_TRUE(inArea.contains(overlay->sliceBlock().translated(inArea.topLeft())));
    EXPECT_GT(overlay->sliceBlock().center().y(), overlay->block().bottom());
    // The information button's cycle goes on from white: yellow, black, off.
    QTest::keyClick(host.get(), Qt::Key_I);
    EXPECT_EQ(property("DCMoverlayColor").toInt(), 0x00FFFF);
    QTest::keyClick(host.get(), Qt::Key_I);
    QTest::keyClick(host.get(), Qt::Key_I);
    EXPECT_FALSE(property("DCMoverlayOn").toBool());
    host->grab();
    EXPECT_TRUE(overlay->block().isEmpty());
}

// The orientation letters stand white at the middle of the visible picture's edges, naming the
// patient side each edge faces, and go with the information.
TEST_F(ViewHostTest, OrientationLettersStandAtThePicturesEdges) {
    const auto withOrientation = [&](const char* name, const char* iop) {
        return folder.write(
            name, ctImage([&](DicomBuilder& builder) { builder.text(0x0020, 0x0037, "DS", iop); }));
    };
    const struct {
        std::string file;
        EdgeLetters letters; // left, right, top, bottom
    } cases[] = {
        {withOrientation("axial.dcm", "1\\0\\0\\0\\1\\0"), {"R", "L", "A", "P"}},
        {withOrientation("sagittal.dcm", "0\\1\\0\\0\\0\\-1"), {"A", "P", "S", "I"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        hostShowing(c.file);
        auto* overlay = control<InfoOverlay>("InfoOverlay");
        ASSERT_TRUE(overlay->edgeLetters());
        EXPECT_EQ(*overlay->edgeLetters(), c.letters);
        const QImage shot = overlay->grab().toImage(); // paints, and places the letters
        const QRect shown =
            QRect(picture()->mapTo(area(), QPoint(0, 0)), picture()->size()) & area()->rect();
        const EdgeLetterPlaces& places = overlay->edgeLetterPlaces();
        for (const QRect& place : {places.left, places.right, places.top, places.bottom}) {
            ASSERT_FALSE(place.isEmpty());
            EXPECT_TRUE(shown.contains(place));
            int white = 0;
            for (int y = place.top(); y <= place.bottom(); ++y)
                for (int x = place.left(); x <= place.right(); ++x)
                    white += shot.pixel(x, y) == qRgb(255, 255, 255);
            EXPECT_GT(white, 3);
        }
        EXPECT_LT(places.left.right(), shown.center().x());
        EXPECT_GT(places.right.left(), shown.center().x());
        EXPECT_LT(places.top.bottom(), shown.center().y());
        EXPECT_GT(places.bottom.top(), shown.center().y());
        EXPECT_NEAR(places.left.center().y(), shown.center().y(), 2);
        EXPECT_NEAR(places.top.center().x(), shown.center().x(), 2);
    }
    // Zoomed past the area, they stay at the edges of the part in view.
    atZoom(2000);
    QCoreApplication::processEvents();
    control<InfoOverlay>("InfoOverlay")->grab();
    const EdgeLetterPlaces& zoomed = control<InfoOverlay>("InfoOverlay")->edgeLetterPlaces();
    EXPECT_TRUE(area()->rect().contains(zoomed.right));
    EXPECT_GT(zoomed.right.right(), area()->width() - 20);
    // The information off: no letters; a file without an orientation has none.
    for (int press = 0; press < 3; ++press) QTest::keyClick(host.get(), Qt::Key_I);
    ASSERT_FALSE(property("DCMoverlayOn").toBool());
    EXPECT_FALSE(control<InfoOverlay>("InfoOverlay")->edgeLetters());
    hostShowing(ct);
    ASSERT_TRUE(property("DCMoverlayOn").toBool());
    EXPECT_FALSE(control<InfoOverlay>("InfoOverlay")->edgeLetters());
    control<InfoOverlay>("InfoOverlay")->grab();
    EXPECT_TRUE(control<InfoOverlay>("InfoOverlay")->edgeLetterPlaces().left.isEmpty());
}

// Too small a window is refused: every button stays inside it, and every command is in the
// menu bar with a key.
TEST_F(ViewHostTest, EveryCommandStaysReachable) {
    newHost();
    const QRect room = host->screen()->availableGeometry();
    EXPECT_LE(host->width(), room.width());
    EXPECT_LE(host->height(), room.height());
    host->resize(300, 200);
    QTest::qWait(20);
    for (const auto* button : host->window().findChildren<QToolButton*>()) {
        const QRect at(button->mapTo(host.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(host->rect().contains(at)) << button->objectName().toStdString();
    }
    QStringList commands;
    for (const QAction* menu : host->menuBar()->actions())
        for (const QAction* action : menu->menu()->actions()) {
            if (action->isSeparator()) continue;
            commands << action->text().remove('&');
            EXPECT_FALSE(action->shortcut().isEmpty()) << action->text().toStdString();
        }
    for (const char* command :
         {"Open image...", "Previous file", "Next file", "Quit", "Zoom in", "Zoom out",
          "Zoom 100 %", "Best fit", "Link plane zoom", "Information", "Information corner",
          "Reset window", "Previous slice", "Next slice", "First slice", "Last slice",
          "Play or pause"})
        EXPECT_TRUE(commands.contains(command)) << command;
}

// The title names the file the user opened, here the header of a pair, and nothing after a
// failed open.
TEST_F(ViewHostTest, TheTitleNamesTheFileOpened) {
    folder.write("brain.img", std::vector<std::uint8_t>(4 * 4 * 2, 7));
    hostShowing(folder.write("brain.hdr", analyzeHeader(4, 4, 1, 16)));
    EXPECT_EQ(host->windowTitle(), "brain.hdr - frame 1 of 1 - DI_Browser");
    EXPECT_FALSE(host->openPaths({QString::fromStdString((folder.path() / "gone.dcm").string())}));
    EXPECT_EQ(host->windowTitle(), "DI_Browser");
}

// Cine plays at the file's Frame Time, else at 25 frames a second; the rate control and its
// keys change it.
TEST_F(ViewHostTest, CineRateFollowsTheFile) {
    auto* rate = [&] {
        hostShowing(folder.write(
            "timed.dcm", ctImage([](DicomBuilder& b) { b.text(0x0018, 0x1063, "DS", "100"); })));
        return control<QSpinBox>("spnCineRate");
    }();
    auto* timer = host->window().findChild<QTimer*>("Timer");
    EXPECT_EQ(rate->value(), 10);
    EXPECT_EQ(timer->interval(), 100);
    QTest::keyClick(host.get(), Qt::Key_BracketRight);
    EXPECT_EQ(rate->value(), 11);
    EXPECT_EQ(timer->interval(), 91);
    rate->setValue(50);
    EXPECT_EQ(timer->interval(), 20);
    EXPECT_TRUE(host->openPaths({QString::fromStdString(ct)}));
    EXPECT_EQ(rate->value(), 25);
    EXPECT_EQ(timer->interval(), 40);
}

// The volumes of a 4D file (an Analyze file of 2 slices × 3 volumes, each sample 10 × its
// volume + its slice): stepped by keys and Shift+wheel at the slice shown, told beside the slice
// number, in the title and the overlay; cine runs over them once asked to.
TEST_F(ViewHostTest, TheVolumesOfA4DFileAreSteppedAtTheSliceShown) {
    std::vector<std::uint8_t> header = analyzeHeader(4, 4, 2, 16);
    header[40] = 4; // dim[0]: four dimensions
    header[48] = 3; // dim[4]: three volumes
    std::vector<std::uint8_t> data;
    for (int volume = 1; volume <= 3; ++volume)
        for (int slice = 1; slice <= 2; ++slice)
            for (int pixel = 0; pixel < 16; ++pixel)
                data.insert(data.end(), {static_cast<std::uint8_t>(10 * volume + slice), 0});
    folder.write("brain4d.img", data);
    hostShowing(folder.write("brain4d.hdr", header));
    const auto sample = [&] { return host->window().viewer().state().pixels16.front(); };
    EXPECT_EQ(host->windowTitle(), "brain4d.hdr - frame 1 of 2 - volume 1 of 3 - DI_Browser");
    EXPECT_TRUE(control<QLabel>("lblVolume")->isVisible());
    EXPECT_EQ(text("lblVolume"), "Volume 1 of 3");
    EXPECT_EQ(sample(), 11);
    QTest::keyClick(host.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(text("lblVolume"), "Volume 2 of 3");
    EXPECT_EQ(sample(), 21);
    QTest::keyClick(host.get(), Qt::Key_End);
    EXPECT_EQ(sample(), 22);
    wheel(picture(), -120, Qt::ShiftModifier);
    EXPECT_EQ(sample(), 32);
    EXPECT_EQ(property("DCMslice").toInt(), 2);
    EXPECT_EQ(control<InfoOverlay>("InfoOverlay")->sliceLines(),
              (std::vector<QString>{"Image 2 / 2", "Volume 3 / 3"}));
    QTest::keyClick(host.get(), Qt::Key_V); // cine over volumes
    host->window().viewer().cineStep();
    EXPECT_EQ(sample(), 12) << "round to the first volume, at slice 2";
    QTest::keyClick(host.get(), Qt::Key_V);
    host->window().viewer().cineStep();
    EXPECT_EQ(sample(), 11) << "round to slice 1, in volume 1";

    EXPECT_TRUE(host->openPaths({QString::fromStdString(ct)}));
    EXPECT_FALSE(control<QLabel>("lblVolume")->isVisible());
}

// A file of a series opens as its volume: the wheel steps through the folder's files in order
// along the normal, whatever their names.
TEST_F(ViewHostTest, AFileOfASeriesOpensAsItsVolume) {
    const TemporaryFolder series;
    std::vector<std::string> paths;
    for (int k = 0; k < 5; ++k) {
        DicomBuilder builder;
        builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
        builder.text(0x0008, 0x0060, "CS", "CT").text(0x0020, 0x000E, "UI", "1.2.840.99.7");
        builder.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        builder.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(-3 * k));
        builder.uint16(0x0028, 0x0010, rows).uint16(0x0028, 0x0011, columns);
        builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
        const std::vector<std::uint16_t> samples(columns * rows, static_cast<std::uint16_t>(k));
        paths.push_back(series.write("slice" + std::to_string((k * 7) % 5) + ".dcm",
                                     pixels16(builder, samples).bytes()));
    }
    hostShowing(paths[2]);
    EXPECT_FALSE(control<SeriesList>("SeriesList")->isVisible()) << "one series: no list";
    EXPECT_EQ(property("DCMimageSlices").toInt(), 5);
    EXPECT_EQ(property("DCMslice").toInt(), 3); // z -6 of -12 .. 0, counted from the lowest
    const QString name = QString::fromStdString(paths[2]).section('/', -1);
    EXPECT_EQ(host->windowTitle(), name + " - image 3 of 5 - DI_Browser");
    wheel(picture(), -240);
    EXPECT_EQ(property("DCMslice").toInt(), 5);
    EXPECT_EQ(text("lblFrameNo"), "5");
    EXPECT_EQ(host->window().viewer().state().pixels16.front(), 0) << "z 0: the first file";
    const auto* overlay = control<InfoOverlay>("InfoOverlay");
    EXPECT_EQ(overlay->sliceLines(),
              (std::vector<QString>{"Image 5 / 5", "Location: 0 mm", "Instance: 0"}));
    QTest::keyClick(host.get(), Qt::Key_Home);
    EXPECT_EQ(host->window().viewer().state().pixels16.front(), 4) << "z -12: the last file";

    // The folder itself opens the series from slice 1, the list still hidden.
    EXPECT_TRUE(host->openPaths({QString::fromStdString(series.path().string())}));
    EXPECT_EQ(property("DCMimageSlices").toInt(), 5);
    EXPECT_EQ(property("DCMslice").toInt(), 1);
    EXPECT_EQ(host->window().viewer().state().pixels16.front(), 4);
    EXPECT_FALSE(control<SeriesList>("SeriesList")->isVisible());
}

namespace {

// A slice of a series, 64 × 48, at z = position: a ramp rising to the right, or to the left.
// An axial slice unless another orientation is given (a localizer); a series number, date and
// time where given.
std::vector<std::uint8_t> seriesSlice(const std::string& uid, const std::string& modality,
                                      const std::string& description, int position,
                                      bool risingRight,
                                      const std::string& orientation = "1\\0\\0\\0\\1\\0",
                                      const std::string& number = "") {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    if (!number.empty()) builder.text(0x0008, 0x0020, "DA", "20190601");
    if (!number.empty()) builder.text(0x0008, 0x0032, "TM", "103105.5");
    builder.text(0x0008, 0x0060, "CS", modality);
    if (!description.empty()) builder.text(0x0008, 0x103E, "LO", description);
    builder.text(0x0020, 0x000E, "UI", uid);
    if (!number.empty()) builder.text(0x0020, 0x0011, "IS", number);
    builder.text(0x0020, 0x0037, "DS", orientation);
    builder.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(position));
    builder.uint16(0x0028, 0x0010, rows).uint16(0x0028, 0x0011, columns);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            samples.push_back(static_cast<std::uint16_t>(10 * (risingRight ? x : columns - 1 - x) +
                                                         1000 * position));
    return pixels16(builder, samples).bytes();
}

// The brightness of a series picture at a fraction of its width, halfway down.
int pictureGrey(const QListWidgetItem* row, double across) {
    const QImage picture = row->icon().pixmap(SeriesList::pictureSide).toImage();
    return qGray(
        picture.pixel(static_cast<int>(across * (picture.width() - 1)), picture.height() / 2));
}

} // namespace

// A folder of two series, the first with a localizer: the list shows each volume set, largest
// series first, with its number, date and time and a picture of its middle slice (the only one
// whose ramp rises to the right); the largest opens, its row selected. Activating a row opens
// that set, the localizer too; S hides and shows the list, and while it has the keyboard, Up and
// Down move through its rows.
TEST_F(ViewHostTest, TheSeriesListOpensTheSeriesOfAFolder) {
    const TemporaryFolder mixed;
    for (int k = 0; k < 3; ++k)
        mixed.write(
            "ct" + std::to_string(2 - k) + ".dcm",
            seriesSlice("1.2.840.99.31", "CT", "Chest axial", k, k == 1, "1\\0\\0\\0\\1\\0", "3"));
    mixed.write("ct_localizer.dcm", seriesSlice("1.2.840.99.31", "CT", "Chest axial", 0, true,
                                                "0\\1\\0\\0\\0\\-1", "3"));
    const std::string mrTop =
        mixed.write("mr0.dcm", seriesSlice("1.2.840.99.32", "MR", "", 5, true));
    mixed.write("mr1.dcm", seriesSlice("1.2.840.99.32", "MR", "", 4, false));
    mixed.write("notes.txt", bytesOf("not an image"));

    // A file of the folder shows the list, its own series selected.
    hostShowing(mrTop);
    auto* list = control<SeriesList>("SeriesList");
    QListWidget* rows = list->rows();
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(rows->item(0)->text().toStdString(),
              "Series 3: Chest axial (1 of 2)\nCT  3 slices  2019-06-01 10:31:05");
    EXPECT_EQ(rows->item(1)->text().toStdString(),
              "Series 3: Chest axial (2 of 2)\nCT  1 slice  2019-06-01 10:31:05");
    EXPECT_EQ(rows->item(2)->text().toStdString(), "(no description)\nMR  2 slices");
    EXPECT_EQ(rows->currentItem(), rows->item(2));
    EXPECT_EQ(property("DCMimageSlices").toInt(), 2);
    EXPECT_EQ(property("DCMslice").toInt(), 2);

    // The folder opens its largest series from slice 1.
    EXPECT_TRUE(host->openPaths({QString::fromStdString(mixed.path().string())}));
    EXPECT_EQ(property("DCMimageSlices").toInt(), 3);
    EXPECT_EQ(property("DCMslice").toInt(), 1);
    EXPECT_EQ(host->window().viewer().state().sliceLowestValue, 0);
    EXPECT_EQ(host->windowTitle(), "ct2.dcm - image 1 of 3 - DI_Browser");
    EXPECT_EQ(rows->currentItem(), rows->item(0));
    EXPECT_TRUE(rows->item(0)->isSelected());
    QTRY_COMPARE(list->picturesPending(), 0);
    EXPECT_LT(pictureGrey(rows->item(0), 0.1), pictureGrey(rows->item(0), 0.9));
    EXPECT_LT(pictureGrey(rows->item(2), 0.1), pictureGrey(rows->item(2), 0.9));

    // Double-clicking a row opens it, at its first slice: the localizer, then the other series.
    const auto activate = [&](int row) {
        const QRect place = rows->visualItemRect(rows->item(row));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, place.center());
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, place.center());
    };
    activate(1);
    EXPECT_EQ(property("DCMimageSlices").toInt(), 1);
    EXPECT_EQ(host->windowTitle(), "ct_localizer.dcm - frame 1 of 1 - DI_Browser");
    EXPECT_EQ(rows->currentItem(), rows->item(1));
    activate(2);
    EXPECT_EQ(property("DCMimageSlices").toInt(), 2);
    EXPECT_EQ(property("DCMslice").toInt(), 1);
    EXPECT_EQ(host->window().viewer().state().sliceLowestValue, 4000) << "z 4 before z 5";
    EXPECT_EQ(host->windowTitle(), "mr1.dcm - image 1 of 2 - DI_Browser");
    EXPECT_EQ(rows->currentItem(), rows->item(2));

    // S hides the list and gives the keyboard back; shown again, Up and Enter choose a row.
    setProperty("DCMslice", 2);
    host->setFocus();
    QTest::keyClick(host.get(), Qt::Key_S);
    EXPECT_FALSE(list->isVisible());
    QTest::keyClick(host.get(), Qt::Key_S);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(rows->hasFocus());
    QTest::keyClick(rows, Qt::Key_Up);
    QTest::keyClick(rows, Qt::Key_Up);
    EXPECT_EQ(property("DCMslice").toInt(), 2) << "Up moved through the rows, not the slices";
    QTest::keyClick(rows, Qt::Key_Return);
    EXPECT_EQ(property("DCMimageSlices").toInt(), 3);
    EXPECT_EQ(rows->currentItem(), rows->item(0));
    EXPECT_FALSE(rows->hasFocus()) << "the slices' keys are the picture's again";
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Escape);
    EXPECT_FALSE(rows->hasFocus());
}

// A DICOMDIR lists the series of its directory records; its largest opens.
TEST_F(ViewHostTest, TheSeriesListShowsTheSeriesOfADicomdir) {
    hostShowing(std::string(DIB_TEST_DATA) + "/dicomdir/DICOMDIR");
    auto* list = control<SeriesList>("SeriesList");
    QListWidget* rows = list->rows();
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(rows->count(), 2);
    EXPECT_EQ(rows->item(0)->text().toStdString(),
              "Series 1: Head axial\nMR  2 slices  2024-01-02");
    EXPECT_EQ(rows->item(1)->text().toStdString(),
              "Series 2: Head sagittal\nMR  1 slice  2024-01-02");
    EXPECT_EQ(rows->currentItem(), rows->item(0));
    EXPECT_EQ(property("DCMimageSlices").toInt(), 2);
    emit rows->itemActivated(rows->item(1));
    EXPECT_EQ(property("DCMimageSlices").toInt(), 1);
    EXPECT_EQ(host->window().viewer().state().pixels16.front(), 0x21);
    EXPECT_EQ(rows->currentItem(), rows->item(1));
    QTRY_COMPARE(list->picturesPending(), 0);
    EXPECT_FALSE(rows->item(1)->icon().isNull());
}

namespace {

// A 4 × 4 float image of the values 0.5, 0.75 .. 4.25.
std::vector<std::uint8_t> floatImage() {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.header(0x0009, 0x1001, "OB", 100).fill(100, 0);
    builder.uint16(0x0028, 0x0010, 4).uint16(0x0028, 0x0011, 4).uint16(0x0028, 0x0100, 32);
    std::vector<float> values(16);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5f + 0.25f * static_cast<float>(i);
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size()); // little-endian hosts
    builder.element(0x7FE0, 0x0008, "OF", bytes);
    return builder.bytes();
}

} // namespace

// A float image's rescale is fractional: its values are shown unrounded.
TEST_F(ViewHostTest, StatusLineShowsAFractionalValueUnrounded) {
    hostShowing(folder.write("float.dcm", floatImage()));
    atZoom(100);
    moveOver(picture(), QPoint(1, 2));
    EXPECT_TRUE(text("lblStatus").endsWith("x 1  y 2  value 2.75"))
        << text("lblStatus").toStdString();
}

// Values spanning a few units: the window reads without single-precision noise, and a drag
// moves it by thousandths as the sliders do, never to whole units.
TEST_F(ViewHostTest, FractionalWindowsReadCleanlyAndDragInFractions) {
    hostShowing(folder.write("float.dcm", floatImage()));
    EXPECT_TRUE(text("lblStatus").startsWith("Center 2.375  Width 3.75"))
        << text("lblStatus").toStdString();
    const double width = property("DCMwinWidth").toDouble();
    QTest::mousePress(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(picture(), QPoint(20, 10));
    const double dragged = property("DCMwinWidth").toDouble();
    EXPECT_NEAR(dragged - width, 0.073, 1e-6) << "10 pixels of 3.75 / 512, in thousandths";
    QTest::mouseMove(picture(), QPoint(-2000, 10));
    EXPECT_NEAR(property("DCMwinWidth").toDouble(), 0.001, 1e-12) << "one step at the least";
    QTest::mouseRelease(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(-2000, 10));
    EXPECT_EQ(control<QSlider>("TrackBarWindow")->value(), 1);
}

// Colour of 32-bit samples shows its samples' values, which its rescale keeps; a Modality
// LUT's value is the table's (the fixtures' values are pydicom's).
TEST_F(ViewHostTest, StatusLineShowsDeepColourAndModalityLutValues) {
    const std::string values = std::string(DIB_TEST_DATA) + "/values/";
    hostShowing(values + "rgb32_planar.dcm");
    atZoom(100);
    moveOver(picture(), QPoint(1, 1));
    EXPECT_TRUE(text("lblStatus").endsWith("x 1  y 1  RGB 1044 1110 1176"))
        << text("lblStatus").toStdString();
    hostShowing(values + "ct_modality_lut.dcm");
    atZoom(100);
    moveOver(picture(), QPoint(64, 64));
    EXPECT_TRUE(text("lblStatus").contains("x 64  y 64  value 46656 HU  LPS "))
        << text("lblStatus").toStdString();
}

TEST_F(ViewHostTest, StatusLineShowsTheCalibratedValueUnderTheCursor) {
    hostShowing(ct);
    atZoom(200);
    ASSERT_EQ(picture()->size(), QSize(128, 96));
    moveOver(picture(), QPoint(21, 31)); // pixel 10, 15
    const int hounsfield = 2 * storedSample(0, 10, 15) - 1024;
    EXPECT_TRUE(text("lblStatus").endsWith(QString("x 10  y 15  value %1 HU").arg(hounsfield)))
        << text("lblStatus").toStdString();
    // The value follows the slice under a still cursor.
    wheel(picture(), -120);
    EXPECT_TRUE(
        text("lblStatus")
            .endsWith(QString("x 10  y 15  value %1 HU").arg(2 * storedSample(1, 10, 15) - 1024)));
    moveOver(picture(), QPoint(127, 95));
    EXPECT_TRUE(text("lblStatus").contains("x 63  y 47  "));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(picture(), &leave);
    EXPECT_FALSE(text("lblStatus").contains("value"));
}

// Each key from slice 2 of the 3-frame file, in a fresh window.
TEST_F(ViewHostTest, KeysChangeTheirProperties) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* property;
        QVariant expected;
    };
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, "DCMslice", 1},
        {Qt::Key_Up, Qt::NoModifier, "DCMslice", 1},
        {Qt::Key_Right, Qt::NoModifier, "DCMslice", 3},
        {Qt::Key_Down, Qt::NoModifier, "DCMslice", 3},
        {Qt::Key_Home, Qt::NoModifier, "DCMslice", 1},
        {Qt::Key_End, Qt::NoModifier, "DCMslice", 3},
        {Qt::Key_Plus, Qt::NoModifier, "DCMzoomPct", 125},
        {Qt::Key_Equal, Qt::NoModifier, "DCMzoomPct", 125},
        {Qt::Key_Plus, Qt::KeypadModifier, "DCMzoomPct", 125},
        {Qt::Key_Minus, Qt::NoModifier, "DCMzoomPct", 80},
        {Qt::Key_F, Qt::NoModifier, "DCMbestFitZoom", true},
        {Qt::Key_I, Qt::NoModifier, "DCMoverlayColor", 0x00FFFF},
    };
    for (const Case& c : cases) {
        hostShowing(ct);
        atZoom(100);
        setProperty("DCMslice", 2);
        QTest::keyClick(host.get(), c.key, c.modifiers);
        EXPECT_EQ(property(c.property), c.expected) << QKeySequence(c.key).toString().toStdString();
    }
    // 1 goes back to no zoom.
    QTest::keyClick(host.get(), Qt::Key_Minus);
    QTest::keyClick(host.get(), Qt::Key_1);
    EXPECT_EQ(property("DCMzoomPct").toInt(), 100);
    EXPECT_FALSE(property("DCMbestFitZoom").toBool());
    EXPECT_EQ(host->windowTitle(), "ct.dcm - frame 2 of 3 - DI_Browser");
}

TEST_F(ViewHostTest, SpacePlaysAndPausesCine) {
    hostShowing(ct);
    auto* timer = host->window().findChild<QTimer*>("Timer");
    ASSERT_NE(timer, nullptr);
    QTest::keyClick(host.get(), Qt::Key_Space);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return property("DCMslice").toInt() != 1; }));
    QTest::keyClick(host.get(), Qt::Key_Space);
    EXPECT_FALSE(timer->isActive());
    const int paused = property("DCMslice").toInt();
    QTest::qWait(20);
    EXPECT_EQ(property("DCMslice").toInt(), paused);
    EXPECT_EQ(host->windowTitle(), QString("ct.dcm - frame %1 of 3 - DI_Browser").arg(paused));
}

TEST_F(ViewHostTest, ResetKeyRestoresTheStartWindow) {
    hostShowing(ct);
    const double centre = property("DCMwinCenter").toDouble();
    const double width = property("DCMwinWidth").toDouble();
    QTest::mousePress(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(picture(), QPoint(40, 30));
    QTest::mouseRelease(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    ASSERT_NE(property("DCMwinCenter").toDouble(), centre);
    QTest::keyClick(host.get(), Qt::Key_R);
    EXPECT_EQ(property("DCMwinCenter").toDouble(), centre);
    EXPECT_EQ(property("DCMwinWidth").toDouble(), width);
    EXPECT_EQ(control<QSlider>("TrackBarCenter")->value(), qRound(centre));
    EXPECT_TRUE(
        text("lblStatus").startsWith(QString("Center %1  Width %2").arg(centre).arg(width)));
}

TEST_F(ViewHostTest, PageKeysWalkTheFolderPassingOverUnreadableFiles) {
    const std::string first = folder.write("a.dcm", ctImage());
    folder.write("b.txt", bytesOf("not an image"));
    folder.write("c.dcm", ctImage());
    hostShowing(first);
    QTest::keyClick(host.get(), Qt::Key_PageDown);
    EXPECT_EQ(shownFile(), "c.dcm");
    EXPECT_EQ(host->windowTitle(), "c.dcm - frame 1 of 3 - DI_Browser");
    EXPECT_TRUE(text("lblMessage").isEmpty());
    QTest::keyClick(host.get(), Qt::Key_PageDown); // ct.dcm
    QTest::keyClick(host.get(), Qt::Key_PageDown); // nothing after it
    EXPECT_EQ(shownFile(), "ct.dcm");
    QTest::keyClick(host.get(), Qt::Key_PageUp);
    QTest::keyClick(host.get(), Qt::Key_PageUp);
    EXPECT_EQ(shownFile(), "a.dcm");
}

TEST_F(ViewHostTest, DroppedFolderShowsItsFirstReadableFile) {
    const TemporaryFolder series;
    series.write("0_notes.txt", bytesOf("not an image"));
    series.write("a.dcm", ctImage());
    series.write("b.dcm", ctImage());
    newHost();
    const QString url =
        QUrl::fromLocalFile(QString::fromStdString(series.path().string())).toString();
    ASSERT_TRUE(drop({url}));
    EXPECT_EQ(shownFile(), "a.dcm");
    EXPECT_TRUE(text("lblMessage").isEmpty());
    QTest::keyClick(host.get(), Qt::Key_PageDown);
    EXPECT_EQ(shownFile(), "b.dcm");
    // A dropped file is shown, and its folder walked.
    ASSERT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(ct)).toString()}));
    EXPECT_EQ(host->windowTitle(), "ct.dcm - frame 1 of 3 - DI_Browser");
    // What is not a local file is refused at the door.
    EXPECT_FALSE(drop({"https://example.org/ct.dcm"}));
    EXPECT_EQ(shownFile(), "ct.dcm");
}

TEST_F(ViewHostTest, WhatCannotBeOpenedIsToldInTheWindow) {
    const std::string missing = (folder.path() / "missing.dcm").string();
    const std::string junk = folder.write("junk.dcm", bytesOf("DICM? no, only some text here"));
    const TemporaryFolder empty;
    empty.write("notes.txt", bytesOf("not an image"));
    const std::pair<std::string, QString> cases[] = {
        {missing, QString::fromStdString("Unable to find the file: " + missing)},
        {junk, "Error reading image."},
        {empty.path().string(),
         QString::fromStdString("No image could be opened in the folder " + empty.path().string())},
    };
    for (const auto& [path, message] : cases) {
        newHost();
        EXPECT_FALSE(host->openPaths({QString::fromStdString(path)}));
        EXPECT_EQ(text("lblMessage"), message);
        EXPECT_EQ(text("lblNotice"), message);
        EXPECT_TRUE(control<QLabel>("lblNotice")->isVisible());
        EXPECT_EQ(host->windowTitle(), "DI_Browser");
    }
    // The next path that opens is shown; the picture area is clear of the message then.
    EXPECT_TRUE(host->openPaths({QString::fromStdString(junk), QString::fromStdString(ct)}));
    EXPECT_EQ(shownFile(), "ct.dcm");
    EXPECT_FALSE(control<QLabel>("lblNotice")->isVisible());
    EXPECT_TRUE(text("lblMessage").isEmpty()) << "the message was about another file";
}

TEST_F(ViewHostTest, CtrlOOpensTheDialog) {
    newHost();
    QTimer::singleShot(0, [this] {
        auto* dialog = host->findChild<QFileDialog*>("OpenDialog");
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(ct));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::keyClick(host.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(shownFile(), "ct.dcm");
    EXPECT_EQ(host->windowTitle(), "ct.dcm - frame 1 of 3 - DI_Browser");
}

// The program itself, started on a file: it shows it, saves the window and quits. Its standard
// error holds its own messages only, none of Qt's notes on the session (here: no
// XDG_RUNTIME_DIR) or on what the offscreen platform cannot do.
TEST_F(ViewHostTest, DiViewTakesAFileFromTheCommandLine) {
    const QString picture = QString::fromStdString((folder.path() / "window.png").string());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.remove("QT_LOGGING_RULES");
    program.setProcessEnvironment(environment);
    program.start(DI_VIEW, {"--screenshot", picture, QString::fromStdString(ct)});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardError().toStdString(), "");
    const QImage shot(picture);
    ASSERT_FALSE(shot.isNull());
    // The frame fills the area's height, centred between black margins; its rows brighten
    // downwards.
    const int middle = shot.width() / 2;
    EXPECT_EQ(qGray(shot.pixel(3, shot.height() / 2)), 0);
    EXPECT_GT(qGray(shot.pixel(middle, shot.height() * 7 / 10)),
              qGray(shot.pixel(middle, shot.height() * 15 / 100)) + 50);

    program.start(DI_VIEW, {"--screenshot", picture, "missing.dcm"});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(said.startsWith("Unable to find the file: ")) << said.toStdString();
    EXPECT_TRUE(said.endsWith("missing.dcm\n")) << said.toStdString();
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();

    // With no display to show the window on, one line says so (not the toolkit's abort).
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    program.setProcessEnvironment(environment);
    program.start(DI_VIEW, {QString::fromStdString(ct)});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString told = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(told.startsWith("di_view: no display")) << told.toStdString();
    EXPECT_EQ(told.count('\n'), 1) << told.toStdString();
}

// The real program on a real X server: the phantom series that a first start shows, under Xvfb.
TEST(DiViewOnAnXServer, ShowsThePhantomAndNamesItInTheTitle) {
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty()) GTEST_SKIP() << "xvfb-run not installed (Debian: xvfb, xauth)";
    TemporaryFolder folder;
    const QString picture = QString::fromStdString((folder.path() / "window.png").string());
    QProcess program;
    program.start(xvfbRun, {"-a", "-s", "-screen 0 1280x800x24", "env", "QT_QPA_PLATFORM=xcb",
                            "LSAN_OPTIONS=suppressions=" DIB_XCB_LEAKS, DI_VIEW, "--screenshot",
                            picture, DIB_PHANTOM});
    ASSERT_TRUE(program.waitForFinished(120000));
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QImage shot(picture);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.text("Title").startsWith("phantom_ct.dcm - frame 1 of 48"))
        << shot.text("Title").toStdString();
    // Air, soft tissue and bone: the picture area holds several distinct greys, not one.
    QSet<int> greys;
    for (int y = 0; y < 256; y += 4)
        for (int x = 0; x < 256; x += 4) greys.insert(qGray(shot.pixel(x, y)));
    EXPECT_GE(greys.size(), 3);
}

} // namespace

namespace {

// The top-level row of a tag, or an invalid index.
QModelIndex tagRow(const QTreeView* tree, const QString& tag) {
    const QAbstractItemModel* model = tree->model();
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->index(i, 0).data().toString() == tag) return model->index(i, 0);
    return {};
}

QString cellText(const QModelIndex& row, int column) {
    return row.siblingAtColumn(column).data().toString();
}

QModelIndex firstChild(const QModelIndex& row) {
    return row.model()->index(0, 0, row);
}

// The rows the filter keeps at the top level.
QStringList shownTopLevelTags(const QTreeView* tree) {
    QStringList tags;
    for (int i = 0; i < tree->model()->rowCount(); ++i)
        tags << tree->model()->index(i, 0).data().toString();
    return tags;
}

} // namespace

// T shows the tag list of the slice on screen, read only once shown; it follows the slices of
// a series (each its own file) and the frames of an enhanced image (the frame's own per-frame
// groups); the filter keeps matching rows with the sequences around them; Ctrl+C copies rows
// as dcmdump's lines.
TEST_F(ViewHostTest, TheTagListFollowsTheSliceFiltersAndCopies) {
    const TemporaryFolder series;
    std::vector<std::string> paths;
    for (int k = 0; k < 3; ++k) {
        DicomBuilder builder;
        builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
        builder.text(0x0008, 0x0060, "CS", "MR");
        DicomBuilder item;
        item.text(0x0008, 0x1150, "UI", "1.2.840.10008.5.1.4.1.1." + std::to_string(k));
        builder.header(0x0008, 0x1140, "SQ", static_cast<std::uint32_t>(item.size() + 8));
        builder.item(item.bytes());
        builder.text(0x0010, 0x0010, "PN", "Doe^Jane").text(0x0020, 0x000E, "UI", "1.2.840.99.8");
        builder.text(0x0020, 0x0013, "IS", std::to_string(k + 1));
        builder.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        builder.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(4 * k));
        builder.uint16(0x0028, 0x0010, rows).uint16(0x0028, 0x0011, columns);
        builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
        paths.push_back(
            series.write("mr" + std::to_string(k) + ".dcm",
                         pixels16(builder, std::vector<std::uint16_t>(rows * columns, 7)).bytes()));
    }
    hostShowing(paths[0]);
    auto* panel = control<TagPanel>("TagPanel");
    QTreeView* tree = panel->tree();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(tree->model()->rowCount(), 0) << "not read while hidden";
    QTest::keyClick(host.get(), Qt::Key_T);
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(tagRow(tree, "(0020,0013)").isValid());
    EXPECT_EQ(cellText(tagRow(tree, "(0020,0013)"), 3), "[1]");
    EXPECT_EQ(cellText(tagRow(tree, "(0010,0010)"), 2), "PatientName");
    EXPECT_EQ(cellText(tagRow(tree, "(0010,0010)"), 1), "PN");

    host->setFocus();
    QTest::keyClick(host.get(), Qt::Key_End);
    EXPECT_EQ(property("DCMslice").toInt(), 3);
    EXPECT_EQ(cellText(tagRow(tree, "(0020,0013)"), 3), "[3]") << "the slice's own file";

    // Filters by tag with or without punctuation, keyword or value, in any case.
    const int allRows = tree->model()->rowCount();
    for (const char* filter : {"0010,0010", "00100010", "patientname", "DOE^jane"}) {
        panel->filter()->setText(filter);
        EXPECT_EQ(shownTopLevelTags(tree), QStringList{"(0010,0010)"}) << filter;
    }
    panel->filter()->setText("5.1.4.1.1.2"); // inside the sequence's item
    EXPECT_EQ(shownTopLevelTags(tree), QStringList{"(0008,1140)"});
    const QModelIndex item = firstChild(tagRow(tree, "(0008,1140)"));
    ASSERT_TRUE(item.isValid());
    EXPECT_TRUE(tree->isExpanded(item.parent()) && tree->isExpanded(item));
    EXPECT_EQ(cellText(item, 2), "Item 1");
    EXPECT_EQ(cellText(firstChild(item), 3), "[1.2.840.10008.5.1.4.1.1.2]");
    panel->filter()->clear();
    EXPECT_EQ(tree->model()->rowCount(), allRows);

    tree->clearSelection();
    for (const char* tag : {"(0010,0010)", "(0008,0060)"})
        tree->selectionModel()->select(tagRow(tree, tag),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              "(0008,0060) CS [MR]                                     #   2, 1 Modality\n"
              "(0010,0010) PN [Doe^Jane]                               #   8, 1 PatientName");
    // A collapsed sequence is copied whole: its item and the item's elements come with it.
    tree->collapse(tagRow(tree, "(0008,1140)"));
    tree->clearSelection();
    tree->selectionModel()->select(tagRow(tree, "(0008,1140)"),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    const QStringList sequence = QApplication::clipboard()->text().split('\n');
    ASSERT_GE(sequence.size(), 3) << QApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(sequence[0].startsWith("(0008,1140) SQ"));
    EXPECT_TRUE(sequence.filter("[1.2.840.10008.5.1.4.1.1.2]").size() == 1);
    // The value column takes the width the others leave.
    const QHeaderView* header = tree->header();
    EXPECT_EQ(header->sectionPosition(3) + header->sectionSize(3), header->viewport()->width());

    // An enhanced image: the frame's own item of the per-frame groups.
    const std::string enhanced = folder.write(
        "enhanced.dcm", ctImage([](DicomBuilder& builder) {
            builder.header(0x5200, 0x9230, "SQ", 0xFFFFFFFF);
            for (int frame = 1; frame <= 3; ++frame) {
                builder.itemStart().header(0x0020, 0x9111, "SQ", 0xFFFFFFFF).itemStart();
                builder.uint16s(0x0020, 0x9128, "UL", {static_cast<std::uint16_t>(frame), 0});
                builder.itemEnd().sequenceEnd().itemEnd();
            }
            builder.sequenceEnd();
        }));
    EXPECT_TRUE(host->openPaths({QString::fromStdString(enhanced)}));
    host->setFocus();
    for (const auto& [key, slice] :
         {std::pair{Qt::Key_Home, 1}, {Qt::Key_End, 3}, {Qt::Key_Left, 2}}) {
        QTest::keyClick(host.get(), key);
        ASSERT_EQ(property("DCMslice").toInt(), slice);
        const QModelIndex perFrame = tagRow(tree, "(5200,9230)");
        ASSERT_TRUE(perFrame.isValid());
        ASSERT_EQ(tree->model()->rowCount(perFrame), 1);
        EXPECT_EQ(cellText(firstChild(perFrame), 2), QString("Item %1").arg(slice));
        EXPECT_EQ(cellText(perFrame, 3), "(Sequence with undefined length #=3)");
    }
    QTest::keyClick(host.get(), Qt::Key_T);
    EXPECT_FALSE(panel->isVisible());
}
