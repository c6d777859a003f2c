// The viewer's entry: one application, one window, the event loop.
#include "DisplayCheck.h"
#include "TDcmImage.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (!displayAvailable("di_browser", "")) return 1;
    QApplication application(argc, argv);
    QApplication::setApplicationName("DI_Browser");
    TDcmImage window;
    window.show();
    return QApplication::exec();
}
