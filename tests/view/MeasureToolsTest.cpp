// di_view's tools for looking closer, driven by real mouse and key events on the offscreen
// platform: measurements drawn on the picture and their figures, a region taken over slices and
// the table of results, window presets, inverted grey, the scale bar and the picture copied as
// on screen.
#include "Corpus.h"
#include "DicomBuilder.h"
#include "InputDialogAnswer.h"
#include "MeasureLayer.h"
#include "ResultsTable.h"
#include "TDcmImage.h"
#include "TemporaryFolder.h"
#include "ViewHost.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Three 16-bit CT frames, 64 × 48, without pixel spacing; the file recommends two windows.
std::vector<std::uint8_t> ctFrames() {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.text(0x0008, 0x0060, "CS", "CT");
    builder.text(0x0028, 0x0008, "IS", "3");
    builder.uint16(0x0028, 0x0010, 48).uint16(0x0028, 0x0011, 64);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    builder.text(0x0028, 0x1050, "DS", "40\\300").text(0x0028, 0x1051, "DS", "400\\1500");
    builder.text(0x0028, 0x1055, "LO", "SOFT\\BONE");
    builder.text(0x0028, 0x1052, "DS", "-1024");
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < 3 * 48 * 64; ++i) samples.push_back(static_cast<std::uint16_t>(i % 2000));
    return pixels16(builder, samples).bytes();
}

class MeasureToolsTest : public ::testing::Test {
  protected:
    // The file shown at 100 %, so that a point of the picture is the same point of the slice.
    ViewHost& showing(const std::string& path) {
        host.reset();
        host = std::make_unique<ViewHost>(ViewHost::MessageBoxes::suppressed);
        host->show();
        QApplication::setActiveWindow(host.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        EXPECT_TRUE(host->openPaths({QString::fromStdString(path)}));
        host->window().setProperty("DCMbestFitZoom", false);
        host->window().setProperty("DCMzoomPct", 100);
        return *host;
    }
    QWidget* picture() { return host->findChild<QWidget*>("Image"); }
    QWidget* area() { return host->findChild<QScrollArea*>("ScrollBox")->viewport(); }
    MeasureLayer& layer() { return host->measureLayer(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(host.get(), key, modifiers);
    }
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(picture(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(picture(), (from + to) / 2);
        QTest::mouseMove(picture(), to);
        QTest::mouseRelease(picture(), Qt::LeftButton, Qt::NoModifier, to);
    }
    // Answers the dialog of X (Extend region over slices) with typed, with the keys; what it
    // offered. The window is active again afterwards, for its keys.
    QString extendOverSlices(const QString& typed) {
        QString offered;
        answerNextInputDialog(typed, &offered);
        key(Qt::Key_X);
        QApplication::setActiveWindow(host.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        return offered;
    }
    QStringList figures(std::size_t measure) { return layer().measures().at(measure).figures; }
    double property(const char* name) { return host->window().property(name).toDouble(); }

    TemporaryFolder folder;
    std::unique_ptr<ViewHost> host;
};

} // namespace

// The figures are those numpy gives on the same pixels (see the display tests): a line from
// (3, 7) to (50, 60) and the rectangle and ellipse from (40, 50) to (70, 70).
TEST_F(MeasureToolsTest, CorpusALineARectangleAndAnEllipseDrawnWithTheMouse) {
    DIB_REQUIRE_CORPUS();
    const auto path = *corpusFolder() / "dicom" / "CT_small.dcm";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "CT_small.dcm is not in the corpus";
    showing(path.string());
    ASSERT_EQ(picture()->size(), QSize(128, 128));
    const double centre = property("DCMwinCenter");

    key(Qt::Key_B);
    drag({40, 50}, {70, 70});
    ASSERT_EQ(layer().measures().size(), 1u);
    EXPECT_EQ(figures(0),
              (QStringList{"Mean 354.8 HU  SD 310.4", "Min -97.0  Max 1167.0", "Area 262.52 mm²"}));
    // The region just drawn is selected: Delete removes it, and an ellipse takes its place.
    key(Qt::Key_Delete);
    key(Qt::Key_E);
    drag({40, 50}, {70, 70});
    key(Qt::Key_D);
    drag({3, 7}, {50, 60});
    ASSERT_EQ(layer().measures().size(), 2u);
    EXPECT_EQ(figures(0).first(), "Mean 378.2 HU  SD 325.6");
    EXPECT_EQ(figures(1), QStringList{"46.86 mm"});
    EXPECT_EQ(property("DCMwinCenter"), centre); // the drags drew, and left the window alone

    // A click on the line selects it, a drag moves it whole, Delete removes it.
    key(Qt::Key_W);
    drag({26, 33}, {36, 43});
    ASSERT_EQ(layer().selected(), 1u);
    EXPECT_NEAR(layer().measures()[1].points[0].x, 13, 1e-9);
    EXPECT_NEAR(layer().measures()[1].points[1].y, 70, 1e-9);
    EXPECT_EQ(figures(1), QStringList{"46.86 mm"});
    EXPECT_EQ(property("DCMwinCenter"), centre);
    key(Qt::Key_Delete);
    ASSERT_EQ(layer().measures().size(), 1u);
    EXPECT_EQ(layer().measures()[0].tool, MeasureTool::ellipse);

    // Off a measurement, the window tool's drag is the window's again.
    drag({5, 120}, {5, 100});
    EXPECT_NE(property("DCMwinCenter"), centre);

    // The scale bar: a round length about a quarter of the picture (128 pixels of 0.66 mm).
    layer().grab();
    EXPECT_EQ(layer().scaleBarLength(), 20.0);
}

TEST_F(MeasureToolsTest, MeasurementsStayWithTheirSliceAndAnglesTakeThreeClicks) {
    showing(folder.write("ct.dcm", ctFrames()));
    key(Qt::Key_D);
    drag({10, 10}, {13, 14});
    ASSERT_EQ(layer().measures().size(), 1u);
    EXPECT_EQ(figures(0), QStringList{"5.00 px"}); // no pixel spacing: pixels, and no scale bar
    layer().grab();
    EXPECT_EQ(layer().scaleBarLength(), 0.0);
    // A click without a drag draws nothing.
    QTest::mouseClick(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    EXPECT_EQ(layer().measures().size(), 1u);

    key(Qt::Key_Right);
    EXPECT_TRUE(layer().measures().empty());
    key(Qt::Key_A);
    drag({20, 10}, {20, 30});
    QTest::mouseMove(picture(), QPoint(35, 30));
    QTest::mouseClick(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    ASSERT_EQ(layer().measures().size(), 1u);
    EXPECT_EQ(figures(0), QStringList{"90.0°"});
    key(Qt::Key_Left);
    ASSERT_EQ(layer().measures().size(), 1u);
    EXPECT_EQ(layer().measures()[0].tool, MeasureTool::distance);
}

// A rectangle drawn on slice 10 of nibabel's anatomical.nii (2 mm voxels) and taken over slices
// 10 to 14 through the dialog of X: its figures are numpy's (see the display tests for the
// command), it stands dashed on the slices it covers, and the table lists it with a distance.
TEST_F(MeasureToolsTest, ARegionTakenOverSlicesGivesNumpysFiguresAndTheTableListsIt) {
    showing(DIB_TEST_DATA "/nifti/anatomical.nii");
    ASSERT_EQ(picture()->size(), QSize(33, 41));
    key(Qt::Key_Home);
    for (int slice = 1; slice < 10; ++slice) key(Qt::Key_Right);
    ASSERT_EQ(host->window().viewer().DCMslice(), 10);
    key(Qt::Key_X);
    EXPECT_EQ(host->findChild<QLabel*>("lblMessage")->text(),
              "Select a rectangle or an ellipse first.");
    key(Qt::Key_B);
    drag({5, 6}, {15, 18});
    ASSERT_EQ(layer().measures().size(), 1u);
    ASSERT_EQ(figures(0).last(), "Area 480.00 mm²");

    // The dialog offers the slice shown to the last.
    EXPECT_EQ(extendOverSlices("10-14"), "10-25");
    EXPECT_EQ(figures(0), (QStringList{"Slices 10-14  Mean 7294.0  SD 2660.5",
                                       "Min -136.0  Max 12303.0", "Voxels 600  Volume 4.800 ml"}));
    const MeasurementRow& row = layer().measures()[0].row;
    ASSERT_TRUE(row.count && row.mean && row.sd && row.volumeMl);
    EXPECT_EQ(*row.count, 600);
    EXPECT_NEAR(*row.mean, 7294.038333333333, 1e-9);
    EXPECT_NEAR(*row.sd, 2660.4619386234203, 1e-9);
    EXPECT_NEAR(*row.volumeMl, 4.8, 1e-12);

    // On slice 12 the region stands dashed along its top edge; a distance is drawn there.
    const auto greenOnTopEdge = [&] {
        const QImage shot = layer().grab().toImage();
        const QPointF left = layer().placement().toLayer({5, 6});
        const QPointF right = layer().placement().toLayer({15, 6});
        int green = 0;
        for (int x = qRound(left.x()); x <= qRound(right.x()); ++x) {
            const QColor c = shot.pixelColor(x, qRound(left.y()));
            green += c.green() > 200 && c.red() < 150 && c.blue() < 150; // the drawn green
        }
        return green;
    };
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_GT(greenOnTopEdge(), 2);
    key(Qt::Key_D);
    drag({2, 30}, {2, 35});
    key(Qt::Key_End);
    EXPECT_EQ(greenOnTopEdge(), 0) << "slice 25 is not covered";

    // The table: its rows in slice order, copied with Ctrl+C, exported as CSV.
    key(Qt::Key_M);
    ResultsTable& results = host->results();
    ASSERT_TRUE(results.isVisible());
    QTableWidget* table = results.table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 2)->text(), "10-14");
    EXPECT_EQ(table->item(0, 6)->text(), "7294.0");
    EXPECT_EQ(table->item(0, 11)->text(), "4.800");
    EXPECT_EQ(table->item(1, 1)->text(), "Distance");
    EXPECT_EQ(table->item(1, 3)->text(), "10.00");
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(copied.size(), 4); // the headings, two rows, and the last line's end
    EXPECT_TRUE(copied[1].startsWith("1\tRectangle\t10-14\t\t\t\t7294.0\t2660.5\t-136.0\t12303.0"
                                     "\t600\t4.800\tml\t"))
        << copied[1].toStdString();
    EXPECT_EQ(copied[2], "2\tDistance\t12\t10.00\t\t\t\t\t\t\t\t\tmm\t");
    const std::string csv = (folder.path() / "measurements.csv").string();
    ASSERT_TRUE(results.exportCsv(QString::fromStdString(csv)));
    std::ifstream written(csv, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(written)), {});
    EXPECT_NE(text.find("\r\n2,Distance,12,10.00,,,,,,,,,mm,\r\n"), std::string::npos) << text;

    // A click on the region's row shows its slice with the region selected.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualItemRect(table->item(0, 1)).center());
    EXPECT_EQ(host->window().viewer().DCMslice(), 10);
    EXPECT_EQ(layer().selected(), 0u);
    // Moved a pixel to the right, it is measured again over its slices (numpy: shown[6:16,
    // 6:18, 9:14]); clicked without a move, it keeps its figures.
    key(Qt::Key_W);
    drag({10, 12}, {11, 12});
    EXPECT_EQ(figures(0).first(), "Slices 10-14  Mean 7146.0  SD 2923.6");
    QTest::mouseClick(picture(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_EQ(figures(0).first(), "Slices 10-14  Mean 7146.0  SD 2923.6");
    EXPECT_EQ(table->item(0, 6)->text(), "7146.0");
    // A range beyond the image is refused, with the region left as it was.
    extendOverSlices("20-30");
    EXPECT_EQ(host->findChild<QLabel*>("lblMessage")->text(),
              "\"20-30\" is no range of slices from 1 to 25.");
    EXPECT_EQ(figures(0).first(), "Slices 10-14  Mean 7146.0  SD 2923.6");
}

TEST_F(MeasureToolsTest, PresetKeysSetTheWindow) {
    // The settings of Qt's test mode, taken away again for the tests that follow.
    QStandardPaths::setTestModeEnabled(true);
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "DI_Browser", "DI_Browser");
    struct Restore {
        QSettings& settings;
        ~Restore() {
            settings.remove("presets");
            settings.sync();
            QStandardPaths::setTestModeEnabled(false);
        }
    } restore{settings};
    settings.setValue("presets/Temporal bone", "4000/700");
    settings.setValue("presets/Broken", "wide");
    settings.sync();
    showing(folder.write("ct.dcm", ctFrames()));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double width;
        double centre;
    };
    const Case cases[] = {
        {Qt::Key_2, Qt::NoModifier, 80, 40},              // brain
        {Qt::Key_5, Qt::NoModifier, 1500, -600},          // lung
        {Qt::Key_9, Qt::NoModifier, 1800, 400},           // bone
        {Qt::Key_2, Qt::ControlModifier, 1500, 300},      // the file's second window
        {Qt::Key_1, Qt::AltModifier, 4000, 700},          // the user's first that reads
        {Qt::Key_0, Qt::NoModifier, 1999, -1024 + 999.5}, // the slice's full range
    };
    for (const Case& c : cases) {
        key(c.key, c.modifiers);
        EXPECT_EQ(property("DCMwinWidth"), c.width)
            << QKeySequence(c.key | c.modifiers).toString().toStdString();
        EXPECT_EQ(property("DCMwinCenter"), c.centre)
            << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }
    // The menu names what the keys reach, for the file shown and the settings of the moment.
    QMenu* presets = nullptr;
    for (QAction* entry : host->menuBar()->actions())
        if (entry->text() == "&Presets") presets = entry->menu();
    ASSERT_NE(presets, nullptr);
    emit presets->aboutToShow();
    QStringList shown;
    for (const QAction* entry : presets->actions())
        if (entry->isVisible() && !entry->isSeparator()) shown << entry->text();
    EXPECT_EQ(shown.mid(8), (QStringList{"&Full range", "SOFT (400/40)", "BONE (1500/300)",
                                         "Temporal bone (4000/700)"}));
    emit presets->aboutToHide();
    settings.remove("presets");
    // 1 keeps its zoom.
    key(Qt::Key_Minus);
    key(Qt::Key_1);
    EXPECT_EQ(property("DCMzoomPct"), 100);
}

// On inverted grey's white, a measurement still reads: its line stands over a dark edge, and,
// once another is selected, in green, apart from the planes' amber cross-hair.
TEST_F(MeasureToolsTest, MeasurementsReadOnInvertedGrey) {
    showing(folder.write("ct.dcm", ctFrames()));
    key(Qt::Key_N);
    host->window().setProperty("DCMwinCenter", 50000.0); // all below the window: white inverted
    key(Qt::Key_D);
    drag({5, 20}, {60, 20});
    drag({5, 40}, {60, 40}); // the first is deselected
    const QImage shot = area()->grab().toImage();
    const QPoint line = picture()->mapTo(area(), QPoint(30, 20));
    const QColor drawn = shot.pixelColor(line);
    EXPECT_GT(drawn.green(), 150);
    EXPECT_GT(drawn.green(), drawn.red() + 60) << "green, not the cross-hair's amber";
    int darkest = 255;
    for (const int beside : {-2, -1, 1, 2})
        darkest = std::min(darkest, shot.pixelColor(line + QPoint(0, beside)).lightness());
    EXPECT_LT(darkest, 128) << "a dark edge beside the line";
    const QColor beyond = shot.pixelColor(line + QPoint(0, 6));
    EXPECT_GT(beyond.lightness(), 200) << "the white picture around it";
}

TEST_F(MeasureToolsTest, InvertAndThePictureAsOnScreen) {
    showing(folder.write("ct.dcm", ctFrames()));
    key(Qt::Key_N);
    EXPECT_EQ(property("DCMcolorScheme"), -1);
    EXPECT_EQ(host->window().viewer().state().colourTable.red[0], 255);
    key(Qt::Key_N);
    EXPECT_EQ(property("DCMcolorScheme"), 1);

    key(Qt::Key_D);
    drag({5, 20}, {60, 20});
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), area()->size() * area()->devicePixelRatio());
    // The line, selected (cyan) as just drawn, is in the copy where it stands on screen.
    const QPoint onLine = picture()->mapTo(area(), QPoint(30, 20));
    const QColor colour = copied.pixelColor(onLine);
    EXPECT_GT(colour.blue(), 180); // over its dark edge
    EXPECT_LT(colour.red(), 128);
}
