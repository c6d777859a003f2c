// The viewer's entry: one application, one window, the event loop.
#include "DetachedWorkers.h"
#include "DisplayCheck.h"
#include "TDcmImage.h"

#include <QApplication>

int main(int argc, char** argv) {
    const DetachedWorkersAwaited awaited;
    if (!displayAvailable("di_browser", "")) return 1;
    QApplication application(argc, argv);
    QApplication::setApplicationName("DI_Browser");
    TDcmImage window;
    window.show();
    return QApplication::exec();
}
