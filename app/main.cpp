// The viewer's entry: one application, one window, the event loop.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("DI_Browser");
    QWidget window;
    window.setWindowTitle("DI_Browser");
    window.resize(770, 547);
    window.show();
    return QApplication::exec();
}
