// The real window on the offscreen platform, driven by its controls' names.
#include "TDcmImage.h"
#include "Corpus.h"
#include "DicomBuilder.h"
#include "Messages.h"
#include "TemporaryFolder.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

// A 16-bit image whose frame f holds the samples f*10 + 1 .. f*10 + 4, with patient texts.
std::vector<std::uint8_t> seriesImage(std::int32_t frames) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.text(0x0008, 0x0020, "DA", "20261215").text(0x0008, 0x0060, "CS", "MR");
    builder.text(0x0010, 0x0010, "PN", "Doe^Jane").text(0x0010, 0x0020, "LO", "P-42");
    builder.text(0x0028, 0x0008, "IS", std::to_string(frames));
    builder.uint16(0x0028, 0x0010, 128).uint16(0x0028, 0x0011, 128);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    std::vector<std::uint16_t> samples;
    // Each frame repeats its four values across all 16384 pixels, so frame f spans f*10+1 to
    // f*10+4. With three frames, slice 3 (frame 2) spans 21 to 24, and slice 2 (frame 1) spans 11
    // to 14.
    for (std::int32_t frame = 0; frame < frames; ++frame)
        for (int i = 0; i < 128 * 128; ++i)
            samples.push_back(static_cast<std::uint16_t>(frame * 10 + 1 + i % 4));
    // The samples are appended as one run after the header elements, frame after frame, in the
    // order the outer loop made them.
    return pixels16(builder, samples).bytes();
}

// Hands every message to a function while it lives, then puts the previous handler back.
class MessageSpy : public MessageHandler {
  public:
    // installMessageHandler hands back the handler it replaces. The spy keeps it and reinstalls it
    // in its destructor, so a spy made after the fixture's recorder sits over it and gives way to
    // it again in reverse order.
    explicit MessageSpy(std::function<void(const std::string&)> onMessage)
        : onMessage_(std::move(onMessage)), previous_(installMessageHandler(this)) {}
    ~MessageSpy() override { installMessageHandler(previous_); }
    // Copies are refused because each copy would reinstall the same previous handler when it is
    // destroyed.
    MessageSpy(const MessageSpy&) = delete;
    MessageSpy& operator=(const MessageSpy&) = delete;
    void showMessage(const std::string& text) override { onMessage_(text); }
    // Every OK/Abort question is reported like a message and answered with true, so the asking
    // code carries on as if OK were chosen.
    bool askOkAbort(const std::string& text) override {
        onMessage_(text);
        return true;
    }

  private:
    std::function<void(const std::string&)> onMessage_;
    MessageHandler* previous_;
};

// Each test gets a new window, folder and recorder. Members are destroyed in reverse order, so the
// recorder goes first and the folder outlives the window.
class WindowTest : public ::testing::Test {
  protected:
    // Looks a child up by object name. A missing name is reported as a failed expectation carrying
    // the name, and nullptr is returned.
    template <class T> T* control(const char* name) {
        T* found = window.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name) { control<QToolButton>(name)->click(); }
    QString text(const char* name) { return control<QLabel>(name)->text(); }
    // Opens the way a host does, by writing the DCMfilename property rather than going through the
    // dialog. The folder-browsing test shows that such an open lists no folder.
    void open(const std::string& path) {
        window.setProperty("DCMfilename", QString::fromStdString(path));
    }
    // Sends only a release, with no press before it. Slider values take effect on release, so
    // tests set a value first and then call this.
    void releaseMouseOn(QSlider* slider) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
    }
    // Runs the open dialog, choosing path (or cancelling when empty).
    void chooseInDialog(const std::string& path) {
        // A zero-delay timer runs once the modal dialog's event loop is spinning; click below
        // blocks until the dialog closes. An ASSERT in the lambda only leaves the lambda.
        QTimer::singleShot(0, [this, path] {
            auto* dialog = window.findChild<QFileDialog*>("OpenDialog");
            ASSERT_NE(dialog, nullptr);
            if (path.empty()) {
                dialog->reject();
            } else {
                dialog->selectFile(QString::fromStdString(path));
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        click("btnOpenFile");
    }
    // Counts the pixels of colour in the shown (grey) picture inside a rectangle: yellow text.
    int colouredPixels(QRect area) {
        // In the grey picture every pixel has equal red and blue, so any pixel where they differ
        // belongs to coloured overlay text. The loops stop at the image's edges, so an area larger
        // than the picture just counts what lies inside it.
        const QImage image = window.shownImage();
        int count = 0;
        for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
            for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
                count += qRed(image.pixel(x, y)) != qBlue(image.pixel(x, y));
        return count;
    }

    int litPixelsOfPictureArea() {
        // Grabs the scroll box as rendered on screen, background included, not the viewer's
        // picture. The alpha byte is masked off, so lit means any non-black colour.
        const QImage area = control<QWidget>("ScrollBox")->grab().toImage();
        int lit = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) lit += (area.pixel(x, y) & 0xFFFFFF) != 0;
        return lit;
    }

    TemporaryFolder folder;
    TDcmImage window;
    ScopedMessageRecorder messages;
};

} // namespace

TEST_F(WindowTest, LayoutCaptionAndHints) {
    // rfind from position 0 only matches at the start, so this checks the title's prefix.
    EXPECT_EQ(window.windowTitle().toStdString().rfind("Dravik Image Browser 1.2.1.0 - ", 0), 0u);
    EXPECT_EQ(window.geometry(), QRect(511, 114, 770, 547));
    EXPECT_EQ(text("lblZoom"), "100");
    EXPECT_EQ(text("lblFrameNo"), "0");
    EXPECT_EQ(text("lblFrameCount"), "0");
    EXPECT_EQ(text("Label1"), "zoom");
    EXPECT_EQ(control<QWidget>("PanelControls")->geometry(), QRect(83, 0, 616, 42));
    EXPECT_EQ(control<QWidget>("lblFrameNo")->geometry(), QRect(517, 24, 25, 14));
    EXPECT_EQ(control<QSlider>("TrackBarWindow")->toolTip(), "Window Width");
    EXPECT_EQ(control<QSlider>("TrackBarCenter")->toolTip(), "Window Center");
    const std::pair<const char*, const char*> hints[] = {{"btnOpenFile", "Open image"},
                                                         {"btnOpenPrevious", "Open previous image"},
                                                         {"btnOpenNext", "Open next image"},
                                                         {"btnZoomIn", "Zoom in (+)"},
                                                         {"btnZoomNormal", "No zoom"},
                                                         {"btnZoomOut", "Zoom out (-)"},
                                                         {"btnOverlay", "Information"},
                                                         {"btnOverlayPos", "Information position"},
                                                         {"btnReset", "Reset"},
                                                         {"btnFirstFrame", "First frame"},
                                                         {"btnPreviousFrame", "Previous frame"},
                                                         {"btnPause", "Video pause"},
                                                         {"btnPlay", "Video play"},
                                                         {"btnNextFrame", "Next frame"},
                                                         {"btnLastFrame", "Last frame"}};
    for (const auto& [name, hint] : hints) {
        QToolButton* button = control<QToolButton>(name);
        EXPECT_EQ(button->toolTip(), hint);
        EXPECT_EQ(button->height(), 20);
        EXPECT_FALSE(button->icon().isNull()) << name;
    }
    // A 1 ms timer drives cine play; it stays stopped until Play.
    EXPECT_EQ(control<QTimer>("Timer")->interval(), 1);
    EXPECT_FALSE(control<QTimer>("Timer")->isActive());

    // Widening keeps the controls' centre at its fraction of the bar.
    window.resize(1540, 547);
    window.show();
    QApplication::processEvents();
    const QRect controls = control<QWidget>("PanelControls")->geometry();
    EXPECT_NEAR(controls.center().x(), 391 * 2, 2);
    EXPECT_GT(control<QWidget>("ScrollBox")->width(), 1500);
}

TEST_F(WindowTest, FrameButtonsAndCinePlay) {
    open(folder.write("three.dcm", seriesImage(3)));
    // Opening shows slice 1 of 3, numbered from 1.
    EXPECT_EQ(text("lblFrameNo"), "1");
    EXPECT_EQ(text("lblFrameCount"), "3");
    click("btnNextFrame");
    EXPECT_EQ(text("lblFrameNo"), "2");
    click("btnNextFrame");
    // Next on the last slice leaves it there; frame buttons do not wrap.
    click("btnNextFrame");
    EXPECT_EQ(text("lblFrameNo"), "3");
    click("btnPreviousFrame");
    EXPECT_EQ(text("lblFrameNo"), "2");
    click("btnFirstFrame");
    click("btnPreviousFrame");
    EXPECT_EQ(text("lblFrameNo"), "1");
    click("btnLastFrame");
    EXPECT_EQ(window.property("DCMslice").toInt(), 3);
    // Slice 3 holds frame 2, whose lowest sample is 2*10 + 1.
    EXPECT_EQ(window.property("DCMsliceMinBright").toInt(), 21);

    // Cine: from slice 3 the next tick wraps to 1.
    QEventLoop loop;
    std::vector<int> shown;
    // The loop is the connection's context, so the lambda is disconnected when the loop is
    // destroyed. Pause is clicked from inside the fourth sliceShown.
    QObject::connect(&window, &TDcmImage::sliceShown, &loop, [&](int slice) {
        shown.push_back(slice);
        if (shown.size() == 4) click("btnPause");
    });
    click("btnPlay");
    EXPECT_TRUE(control<QTimer>("Timer")->isActive());
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // WaitForMoreEvents blocks until something arrives, such as a timer tick. The loop ends once
    // the timer stops or four slices have been seen.
    while (control<QTimer>("Timer")->isActive() && shown.size() < 4)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(control<QTimer>("Timer")->isActive());
    ASSERT_GE(shown.size(), 4u);
    // Play started on slice 3, so the first tick wraps to 1, then 2 and 3, then wraps to 1 again.
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 4), (std::vector<int>{1, 2, 3, 1}));
    const QString paused = text("lblFrameNo");
    // Processing events after the pause must bring no further tick that changes the slice.
    QApplication::processEvents();
    EXPECT_EQ(text("lblFrameNo"), paused) << "the slice shown at the pause stays";
    EXPECT_EQ(window.property("DCMslice").toInt(), paused.toInt());
}

TEST_F(WindowTest, ZoomButtons) {
    open(folder.write("one.dcm", seriesImage(1)));
    // Forty presses cannot pass the 500% cap; 128 pixels at 500% gives the 640 checked below.
    for (int i = 0; i < 40; ++i) click("btnZoomIn");
    EXPECT_EQ(text("lblZoom"), "500");
    EXPECT_EQ(window.property("DCMzoomPct").toInt(), 500);
    EXPECT_EQ(window.shownImage().width(), 640);
    click("btnZoomNormal");
    // From 100, nine presses reach 10, so each press steps by 10; one more press stays at 10.
    for (int i = 0; i < 9; ++i) click("btnZoomOut");
    EXPECT_EQ(text("lblZoom"), "10");
    click("btnZoomOut");
    EXPECT_EQ(window.property("DCMzoomPct").toInt(), 10);

    click("btnZoomNormal");
    // Best fit changes the zoom. The next zoom-in is expected to give 110 and to clear best fit.
    window.setProperty("DCMbestFitZoom", true);
    EXPECT_NE(window.property("DCMzoomPct").toInt(), 100);
    click("btnZoomIn");
    EXPECT_EQ(window.property("DCMzoomPct").toInt(), 110);
    EXPECT_FALSE(window.property("DCMbestFitZoom").toBool());
    // Writing the property changes the zoom but not the label, which keeps 110.
    window.setProperty("DCMzoomPct", 250);
    EXPECT_EQ(text("lblZoom"), "110") << "a host's zoom leaves the label";
}

TEST_F(WindowTest, OverlayColourCycleAndCorners) {
    open(folder.write("one.dcm", seriesImage(1)));
    // At 400% the 128-pixel image becomes 512 × 512.
    window.setProperty("DCMzoomPct", 400); // 512 × 512: room for the block in every corner
    const QRect topLeft(0, 0, 200, 200);
    // Overlay presses step through these three colour values; a fourth press turns the overlay off
    // and a fifth starts the cycle again.
    const std::int32_t colours[] = {0xFFFFFF, 0x00FFFF, 0x000000};
    for (int i = 0; i < 3; ++i) {
        click("btnOverlay");
        EXPECT_TRUE(window.property("DCMoverlayOn").toBool());
        EXPECT_EQ(window.property("DCMoverlayColor").toInt(), colours[i]);
    }
    click("btnOverlay");
    EXPECT_FALSE(window.property("DCMoverlayOn").toBool());
    click("btnOverlay");
    EXPECT_EQ(window.property("DCMoverlayColor").toInt(), 0xFFFFFF) << "the cycle starts again";
    // This press brings the cycle's second colour, whose text has unequal red and blue, so
    // colouredPixels can see it.
    click("btnOverlay");
    EXPECT_GT(colouredPixels(topLeft), 20) << "yellow text in the top left corner";

    const QRect bottomRight(312, 312, 200, 200);
    // Position presses move the block round four corners; the second press puts it at the bottom
    // right, and the fourth returns it to the top left.
    for (int press = 1; press <= 4; ++press) {
        click("btnOverlayPos");
        EXPECT_TRUE(window.property("DCMoverlayOn").toBool());
        if (press == 2) {
            EXPECT_GT(colouredPixels(bottomRight), 20) << "the block moved to the bottom right";
            // The old corner is clear, so the slice is redrawn before the block is drawn in its
            // new place.
            EXPECT_EQ(colouredPixels(topLeft), 0) << "the slice was drawn again before";
        }
    }
    EXPECT_GT(colouredPixels(topLeft), 20) << "four presses lead back to the top left";
    click("btnOverlay"); // black
    click("btnOverlay"); // off
    // Off is reached after black, the third colour, and leaves no coloured pixel anywhere.
    EXPECT_EQ(colouredPixels(QRect(0, 0, 512, 512)), 0) << "off: the slice without text";
}

TEST_F(WindowTest, SlidersApplyOnReleaseOnlyOnceTheOpenDialogSetThem) {
    const std::string path = folder.write("one.dcm", seriesImage(1));
    open(path);
    QSlider* width = control<QSlider>("TrackBarWindow");
    QSlider* centre = control<QSlider>("TrackBarCenter");
    const double before = window.property("DCMwinWidth").toDouble();
    width->setValue(1);
    releaseMouseOn(width);
    // Before the open dialog has run, a release does not apply the slider.
    EXPECT_EQ(window.property("DCMwinWidth").toDouble(), before) << "sliders not ready yet";

    // Even a cancelled dialog sets the ranges and enables the sliders. The values below come from
    // the image's samples of 1 to 4.
    chooseInDialog(""); // cancelled: still sets and enables the sliders
    EXPECT_EQ(width->maximum(), 8);
    EXPECT_EQ(centre->minimum(), 1);
    EXPECT_EQ(centre->value(), 2);
    width->setValue(6);
    releaseMouseOn(width);
    EXPECT_EQ(window.property("DCMwinWidth").toDouble(), 6.0);
    centre->setValue(3);
    releaseMouseOn(centre);
    EXPECT_EQ(window.property("DCMwinCenter").toDouble(), 3.0);

    window.setProperty("DCMwinWidth", 2.5);
    click("btnReset");
    // Reset puts 2.5 on the slider as 2, not 3.
    EXPECT_EQ(width->value(), 2) << "rounded ties to even";
}

// A dose grid in Gy spans a few units at most: the sliders step in fractions of a Gy, so that
// each release gives a window of its own and the picture follows.
TEST_F(WindowTest, CorpusDoseGridSlidersStepInFractions) {
    DIB_REQUIRE_CORPUS();
    chooseInDialog((*corpusFolder() / "dicom" / "rtdose.dcm").string());
    QSlider* width = control<QSlider>("TrackBarWindow");
    QSlider* centre = control<QSlider>("TrackBarCenter");
    const ViewerState& state = window.viewer().state();
    // Slider positions are integers, and value = position × step; with step at most 0.001, a range
    // under 10 units still spans at least 1000 positions.
    const double step = window.viewer().sliderSettings().step;
    ASSERT_LT(state.sliceHighestValue - state.sliceLowestValue, 10.0);
    EXPECT_LE(step, 0.001);
    EXPECT_NEAR(centre->maximum() * step, state.sliceHighestValue, step);
    EXPECT_NEAR(centre->minimum() * step, state.sliceLowestValue, step);
    EXPECT_NEAR(width->value() * step, window.property("DCMwinWidth").toDouble(), step);
    EXPECT_EQ(width->minimum(), 1) << "narrow windows can be set";
    EXPECT_GE(centre->maximum() - centre->minimum(), 1000);

    std::vector<std::pair<double, double>> windows;
    std::vector<QImage> pictures;
    for (const double fraction : {0.2, 0.5, 0.8}) {
        // Width is set to half of each fraction of its range, e.g. 0.5 gives a quarter. Centre
        // takes the full fraction.
        width->setValue(width->minimum() +
                        qRound((width->maximum() - width->minimum()) * fraction / 2));
        releaseMouseOn(width);
        centre->setValue(centre->minimum() +
                         qRound((centre->maximum() - centre->minimum()) * fraction));
        releaseMouseOn(centre);
        windows.emplace_back(window.property("DCMwinCenter").toDouble(),
                             window.property("DCMwinWidth").toDouble());
        EXPECT_NEAR(windows.back().first, centre->value() * step, 1e-9);
        EXPECT_NEAR(windows.back().second, width->value() * step, 1e-9);
        EXPECT_GT(windows.back().second, 0.0);
        // copy() makes a deep copy, so later redraws cannot change the picture stored here.
        pictures.push_back(window.shownImage().copy());
    }
    EXPECT_NE(windows[0], windows[1]);
    EXPECT_NE(windows[1], windows[2]);
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);

    window.setProperty("DCMwinCenter", windows[0].first);
    click("btnReset");
    // Reset puts the centre slider at the window centre divided by the step, rounded.
    EXPECT_EQ(centre->value(), qRound(windows[0].first / step));
}

TEST_F(WindowTest, FolderBrowsingSkipsWhatCannotBeShown) {
    const std::string a = folder.write("a.dcm", seriesImage(1));
    folder.write("b.txt", std::vector<std::uint8_t>(400, 'b'));
    folder.write("c.dcm", seriesImage(2));
    // The hidden file and the directory named sub.dcm must stay out of the folder list.
    folder.write(".hidden.dcm", seriesImage(1));
    std::filesystem::create_directory(folder.path() / "sub.dcm");

    click("btnOpenNext");
    // Without a folder list from the dialog, Next does nothing.
    EXPECT_EQ(window.property("DCMfilename").toString(), "") << "nothing listed before the dialog";

    chooseInDialog(a);
    EXPECT_EQ(window.viewer().state().folderFiles,
              (std::vector<std::string>{"a.dcm", "b.txt", "c.dcm"}));
    EXPECT_EQ(window.property("DCMimageSlices").toInt(), 1);
    click("btnOpenNext");
    // Stepping from a.dcm meets b.txt, which fails without a message, and goes on to c.dcm.
    EXPECT_TRUE(messages.messages().empty()) << "b.txt fails silently";
    EXPECT_EQ(window.property("DCMfilename").toString().toStdString(),
              (folder.path() / "c.dcm").string());
    EXPECT_EQ(text("lblFrameCount"), "2");
    // The test expects the error flag to be set after stepping past b.txt, even though c.dcm then
    // opened.
    EXPECT_TRUE(window.property("DCMerrorRead").toBool());
    // Next on the last file stays there.
    click("btnOpenNext");
    EXPECT_EQ(window.property("DCMfilename").toString().toStdString(),
              (folder.path() / "c.dcm").string());
    // Previous skips b.txt again on the way back to a.dcm.
    click("btnOpenPrevious");
    EXPECT_EQ(window.property("DCMfilename").toString().toStdString(), a);
    EXPECT_TRUE(messages.messages().empty());
    click("btnOpenPrevious");
    EXPECT_EQ(window.property("DCMfilename").toString().toStdString(), a) << "no wrap-around";
}

TEST_F(WindowTest, EveryPublishedPropertyByName) {
    open(folder.write("three.dcm", seriesImage(3)));
    struct Write {
        const char* name;
        QVariant value;
        QVariant readBack;
    };
    // Each write is read back. DCMtool written as 5 reads 1, and slice 9 of three leaves slice 2
    // in place.
    const Write writes[] = {
        {"DCMtool", 5, 1},
        {"DCMbestFitZoom", true, true},
        {"DCMbestFitZoom", false, false},
        {"DCMcolorScheme", -2, -2},
        {"DCMloadMultipleFiles", true, true},
        {"DCMmmWid", 0.25, 0.25},
        {"DCMslice", 2, 2},
        {"DCMslice", 9, 2},
        {"DCMsmoothOn", false, false},
        {"DCMuseRecommendedContrast", false, false},
        {"DCMwinCenter", 15.0, 15.0},
        {"DCMwinWidth", 30.0, 30.0},
        {"DCMzoomPct", 150, 150},
        {"DCMYBRflag", false, false},
        {"DCMerrorRead", true, true},
        {"DCMoverlayOn", false, false},
        {"DCMoverlayColor", 0x00FFFF, 0x00FFFF},
    };
    for (const Write& write : writes) {
        EXPECT_TRUE(window.setProperty(write.name, write.value)) << write.name;
        EXPECT_EQ(window.property(write.name), write.readBack) << write.name;
    }
    const std::pair<const char*, QVariant> reads[] = {{"DCMimageHt", 128},
                                                      {"DCMimageWid", 128},
                                                      {"DCMimageSlices", 3},
                                                      {"DCMintercept", 0.0},
                                                      {"DCMslope", 1.0},
                                                      {"DCMlineMM", 0.0},
                                                      {"DCMmmHt", 1.0},
                                                      {"DCMmmSlices", 1.0},
                                                      {"DCMrecWinCenter", 0},
                                                      {"DCMrecWinWidth", 0},
                                                      {"DCMsliceMinBright", 11},
                                                      {"DCMsliceMaxBright", 14},
                                                      {"DCMhorzScrollPosition", 0},
                                                      {"DCMvertScrollPosition", 0}};
    for (const auto& [name, value] : reads) EXPECT_EQ(window.property(name), value) << name;
    EXPECT_FALSE(window.setProperty("DCMimageHt", 5)) << "read-only";
    EXPECT_TRUE(window.property("DCMfilename").toString().endsWith("three.dcm"));
    // The window declares 30 properties beyond those of QWidget.
    EXPECT_EQ(window.metaObject()->propertyCount() - QWidget::staticMetaObject.propertyCount(), 30);
}

TEST_F(WindowTest, ARunTimeErrorEndsItsCommandAndTheWindowGoesOn) {
    // Sixty-four 0xFF bytes fail as a picture. The single message names the file, and the next
    // open still works.
    open(folder.write("broken.jpg", std::vector<std::uint8_t>(64, 0xFF)));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find("broken.jpg"), std::string::npos);
    open(folder.write("one.dcm", seriesImage(1)));
    EXPECT_EQ(window.property("DCMimageWid").toInt(), 128);
}

TEST_F(WindowTest, AFailedOpenLeavesABlackPictureAreaAndNoFrameNumbers) {
    const std::string good = folder.write("a.dcm", seriesImage(1));
    // b.dcm with its 15 frames is what the quiet step from a.dcm reaches.
    folder.write("b.dcm", seriesImage(15));
    std::vector<std::uint8_t> damaged = seriesImage(15);
    // Cut to 1000 bytes of a 15-frame file, and kept in another folder, so it fails only when
    // chosen in the dialog.
    damaged.resize(1000);
    TemporaryFolder elsewhere;
    const std::string cut = elsewhere.write("cut.dcm", damaged);
    chooseInDialog(good);
    click("btnOpenNext"); // a quiet step, as folder steps are
    ASSERT_EQ(text("lblFrameCount"), "15");

    // What the user sees behind the message box.
    int litBehind = -1;
    QString frameCountBehind;
    // The spy still records through the fixture's recorder, and at the moment of the message it
    // samples the screen and the frame count. Being a local, it is destroyed and reinstalls the
    // recorder before the fixture ends.
    const MessageSpy spy([&](const std::string& text) {
        messages.showMessage(text);
        litBehind = litPixelsOfPictureArea();
        frameCountBehind = this->text("lblFrameCount");
    });
    chooseInDialog(cut);
    EXPECT_EQ(messages.messages().size(), 1u) << "the dialog's choice is always reported";
    EXPECT_EQ(litBehind, 0) << "the message does not stand over the previous picture";
    EXPECT_EQ(frameCountBehind, "0");
    EXPECT_EQ(text("lblFrameNo"), "0");
    EXPECT_EQ(text("lblFrameCount"), "0");
    EXPECT_EQ(control<QSlider>("TrackBarWindow")->maximum(), 0);
    EXPECT_EQ(control<QSlider>("TrackBarCenter")->maximum(), 0);
    // Zooming after the failure must still draw nothing.
    click("btnZoomIn");
    EXPECT_EQ(litPixelsOfPictureArea(), 0) << "nothing of the previous patient stays";
}

TEST_F(WindowTest, FolderStepsGoPastADicomFileWithoutAnImage) {
    const std::string a = folder.write("a.dcm", seriesImage(1));
    DicomBuilder noImage;
    // This file has a patient name and pixel data of 2 bytes, but no rows, columns or bits.
    noImage.preamble().transferSyntax("1.2.840.10008.1.2.1").text(0x0010, 0x0010, "PN", "Doe");
    noImage.header(0x0009, 0x1001, "OB", 200).fill(200, 0);
    noImage.header(0x7FE0, 0x0010, "OW", 2).fill(2, 0);
    folder.write("b.dcm", noImage.bytes());
    const std::string c = folder.write("c.dcm", seriesImage(2));
    chooseInDialog(a);
    // Next passes b.dcm silently and lands on c.dcm, and Previous passes it again back to a.dcm.
    click("btnOpenNext");
    EXPECT_EQ(window.property("DCMfilename").toString().toStdString(), c);
    click("btnOpenPrevious");
    EXPECT_EQ(window.property("DCMfilename").toString().toStdString(), a);
    EXPECT_TRUE(messages.messages().empty());
}
