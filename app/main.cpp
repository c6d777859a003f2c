// The viewer's entry: one application, one window, the event loop.
#include "TDcmImage.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("DI_Browser");
    TDcmImage window;
    window.show();
    return QApplication::exec();
}
