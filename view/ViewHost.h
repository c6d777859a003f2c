#pragma once
// di_view's main window. It hosts the viewer window unchanged and adds what an everyday
// program needs: files and folders from the command line and by drag and drop, the mouse on
// the picture (wheel for slices, drag for the window, double-click for best fit), keys, a
// title naming the file and frame, and a status line with the window, the value under the
// cursor and the last message.
#include <QMainWindow>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QTimer;
class TDcmImage;

class ViewHost : public QMainWindow {
    Q_OBJECT

  public:
    // Whether messages also open the window's modal boxes (a screenshot run must not wait for
    // anyone, so its messages go to the status line and standard error only).
    enum class MessageBoxes { shown, suppressed };

    explicit ViewHost(MessageBoxes boxes = MessageBoxes::shown, QWidget* parent = nullptr);
    ~ViewHost() override;

    TDcmImage& window() { return *window_; }

    // Shows the first of the paths that opens: a file, or the first readable file of a folder.
    // The folder of the file shown is the one that next/previous file walk. Every failure is
    // reported; true when an image is shown.
    bool openPaths(const QStringList& paths);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    class StatusMessages;

    // Where a left-drag on the picture started, and the window it started from.
    struct WindowDrag {
        QPoint start;
        double centre = 0.0;
        double width = 0.0;
        double unitsPerPixel = 1.0;
        double step = 1.0; // the window moves by whole steps, as the sliders do
    };

    bool openFile(const QString& path);
    bool openFolder(const QString& folder);
    void click(const char* button);
    void addCommand(const QString& text, const QList<QKeySequence>& keys,
                    std::function<void()> command);
    void addCommands();
    void toggleCine();
    void toggleBestFit();
    void resetWindow();
    void wheel(QWheelEvent* event);
    bool pictureMouse(QEvent* event);
    void dragWindow(QPoint position);
    bool hasFrame() const;
    QString valueText(QPoint position) const;
    void showMessageInWindow(const QString& text);
    void clearMessage();
    void refresh();

    TDcmImage* window_;
    QScrollArea* scrollBox_;
    QWidget* image_;
    QTimer* cineTimer_;
    QTimer* refit_;
    QLabel* status_;
    QLabel* message_;
    QLabel* notice_; // the last message again, over the empty picture area
    std::unique_ptr<StatusMessages> messages_;
    std::optional<QPoint> cursor_; // over the picture, in the image control's coordinates
    std::optional<WindowDrag> drag_;
    int wheelAngle_ = 0; // eighths of a degree not yet turned into steps
};
