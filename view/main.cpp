// di_view [FILE|FOLDER]...: the viewer window in a main window that takes files and folders
// from the command line and by drag and drop. With --screenshot it opens them, saves the
// window as a PNG picture and quits, without a display unless one is chosen:
//   di_view --screenshot window.png scan.dcm
// With --planes the volume shows in three planes (axial, coronal, sagittal).
#include "DetachedWorkers.h"
#include "DisplayCheck.h"
#include "SeriesList.h"
#include "TDcmImage.h"
#include "ViewHost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <QImage>

#include <cstring>
#include <iostream>

namespace {

// A screenshot, the help or the version: nothing to show on a display.
bool needsNoDisplay(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--screenshot", "--help", "-h", "--version", "-v"})
            if (std::strncmp(argv[i], option, std::strlen(option)) == 0) return true;
    return false;
}

// A screenshot's standard error holds the program's own messages only: Qt's notes on the
// session it runs in (no XDG_RUNTIME_DIR, what the offscreen platform cannot do) are dropped;
// its critical and fatal errors still show.
void dropQtNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << qFormatLogMessage(type, context, text).toStdString() << '\n';
}

// A screenshot waits at most this long for a folder to be read.
constexpr qint64 longestSeriesWaitMs = 60000;

// Renders the window after opening the paths. Exit status 1 when none of the paths could be
// shown (the picture still shows why), 2 when the picture could not be saved.
int screenshot(const QStringList& paths, const QString& pictureFile, bool planes) {
    ViewHost host(ViewHost::MessageBoxes::suppressed);
    host.useViewerWindowSize();
    host.show();
    QCoreApplication::processEvents(); // lays the window out, so best fit knows its area
    const bool shown = paths.isEmpty() || host.openPaths(paths);
    QCoreApplication::processEvents();
    // A file's series, and its volume's values for the start window, are read in the
    // background: the picture shows them once read.
    QElapsedTimer waited;
    waited.start();
    const Viewer& viewer = host.window().viewer();
    while ((viewer.indexingProgress() || viewer.samplingValues() || host.retrieving()) &&
           waited.elapsed() < longestSeriesWaitMs) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    if (planes) {
        host.showPlanes(true);
        waited.restart();
        while (host.planesReading() && waited.elapsed() < longestSeriesWaitMs) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    // The series list draws its pictures a row at a time: all of them are in the picture.
    if (const auto* list = host.findChild<SeriesList*>("SeriesList"))
        while (list->picturesPending() > 0) QCoreApplication::processEvents();
    // A series address opens in the background: shown only if something came.
    const bool shownAtLast = shown && (paths.isEmpty() || host.window().viewer().state().imageOK);
    QImage picture = host.grab().toImage();
    picture.setText("Title", host.windowTitle()); // kept in the PNG, for whoever checks it
    if (!picture.save(pictureFile, "PNG")) {
        std::cerr << "Cannot write the picture " << pictureFile.toStdString() << '\n';
        return 2;
    }
    return shownAtLast ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const DetachedWorkersAwaited awaited;
    if (needsNoDisplay(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (needsNoDisplay(argc, argv))
        qInstallMessageHandler(dropQtNotes);
    else if (!displayAvailable("di_view", "; di_view --screenshot OUT.png FILE needs none"))
        return 1;
    QApplication application(argc, argv);
    QApplication::setApplicationName("DI_Browser");
    QApplication::setApplicationVersion(DIB_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Shows medical images: DICOM and research formats.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshotOption(
        "screenshot", "Open the files, save the window as a PNG picture to <file>, and quit.",
        "file");
    parser.addOption(screenshotOption);
    const QCommandLineOption planesOption(
        "planes", "Show the volume in three planes: axial, coronal and sagittal.");
    parser.addOption(planesOption);
    parser.addPositionalArgument(
        "paths",
        "Files or folders: the first that shows an image is shown; a folder shows its largest "
        "DICOM series, or else its first readable file. A DICOMweb series address "
        "(http(s)://HOST/.../studies/UID/series/UID) is retrieved and shown as it comes.",
        "[FILE|FOLDER|URL]...");
    parser.process(application);
    const QStringList paths = parser.positionalArguments();
    const bool planes = parser.isSet(planesOption);
    if (parser.isSet(screenshotOption))
        return screenshot(paths, parser.value(screenshotOption), planes);

    ViewHost host;
    host.show();
    if (!paths.isEmpty())
        QTimer::singleShot(0, &host, [&host, paths, planes] {
            if (host.openPaths(paths) && planes) host.showPlanes(true);
        });
    return QApplication::exec();
}
