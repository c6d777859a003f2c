// di_export_qt.so: the Qt code of the window (overlay painting, BMP reading) behind the plain
// entry point the tool looks up after loading the library.
#include "ExportQtPart.h"

#include "OverlayPainter.h"
#include "PictureImage.h"

#include <QGuiApplication>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

int argumentCount = 1;
char programName[] = "di_export";
char* arguments[] = {programName, nullptr};
std::unique_ptr<QGuiApplication> application;

// Qt wants a private runtime folder and complains on standard error when the session has none
// (a shell over ssh, a container, cron); the tool prints nothing but its own output, so it makes
// one of its own.
void useOwnRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("di_export-runtime-" + std::to_string(::getuid()));
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.string()));
}

// Text needs the font system of a GUI application; no screen is needed.
void startApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    useOwnRuntimeFolder();
    application = std::make_unique<QGuiApplication>(argumentCount, arguments);
}

std::optional<Picture> readBitmap(const std::string& path) {
    return readBitmapFile(path);
}

void paintText(Picture& picture, AreaSize controlSize, const OverlayText& text) {
    startApplication();
    paintOverlay(picture, QSize(controlSize.width, controlSize.height), text);
}

void release() {
    application.reset();
}

const ExportQtPart part = {exportQtPartVersion, readBitmap, paintText, release};

} // namespace

extern "C" __attribute__((visibility("default"))) const ExportQtPart* di_export_qt_part() {
    return &part;
}
