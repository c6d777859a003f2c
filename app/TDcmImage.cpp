#include "TDcmImage.h"

#include "IoError.h"
#include "Messages.h"
#include "PictureImage.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

// The image control: shows the picture stretched to its own size.
class ImageControl : public QWidget {
  public:
    explicit ImageControl(QWidget* parent) : QWidget(parent) {
        setObjectName("Image");
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void show(const QImage& image) {
        shown_ = image;
        update();
    }
    const QImage& shown() const { return shown_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawImage(0, 0, shown_);
    }

  private:
    QImage shown_;
};

namespace {

// Modal boxes with one OK button (OK and Abort for questions). A carriage return in a text
// starts a new line.
class MessageBoxes : public MessageHandler {
  public:
    explicit MessageBoxes(QWidget* parent) : parent_(parent) {}
    void showMessage(const std::string& text) override {
        QMessageBox::information(parent_, "DI_Browser", displayed(text), QMessageBox::Ok);
    }
    bool askOkAbort(const std::string& text) override {
        return QMessageBox::question(parent_, "DI_Browser", displayed(text),
                                     QMessageBox::Ok | QMessageBox::Abort) == QMessageBox::Ok;
    }

  private:
    static QString displayed(const std::string& text) {
        return QString::fromStdString(text).replace('\r', '\n');
    }
    QWidget* parent_;
};

} // namespace

TDcmImage::TDcmImage(QWidget* parent)
    : QWidget(parent), viewer_(*this, readBitmapFile), scrollBox_(new QScrollArea(this)),
      image_(new ImageControl(scrollBox_)), lblFrameNo_(new QLabel("1", this)),
      lblFrameCount_(new QLabel("1", this)) {
    static MessageBoxes messageBoxes(nullptr);
    installMessageHandler(&messageBoxes);
    setObjectName("DcmImage");
    setWindowTitle("DI_Browser");
    scrollBox_->setObjectName("ScrollBox");
    scrollBox_->setFrameShape(QFrame::NoFrame);
    scrollBox_->setWidget(image_);
    scrollBox_->setWidgetResizable(false);
    image_->resize(0, 0);
    lblFrameNo_->setObjectName("lblFrameNo");
    lblFrameCount_->setObjectName("lblFrameCount");
    auto* labels = new QHBoxLayout;
    labels->addWidget(lblFrameNo_);
    labels->addWidget(lblFrameCount_);
    labels->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(labels);
    layout->addWidget(scrollBox_, 1);
    resize(770, 547);
}

TDcmImage::~TDcmImage() {
    installMessageHandler(nullptr);
}

template <class Command> void TDcmImage::guarded(Command command) {
    try {
        command();
    } catch (const IoError& error) {
        showMessage(error.what());
    }
}

QImage TDcmImage::shownImage() const {
    return image_->shown();
}

void TDcmImage::setDCMbestFitZoom(bool on) {
    guarded([&] { viewer_.setDCMbestFitZoom(on); });
}
void TDcmImage::setDCMcolorScheme(int scheme) {
    guarded([&] { viewer_.setDCMcolorScheme(scheme); });
}
void TDcmImage::setDCMfilename(const QString& name) {
    guarded([&] { viewer_.setDCMfilename(name.toStdString()); });
}
void TDcmImage::setDCMslice(int slice) {
    guarded([&] { viewer_.setDCMslice(slice); });
}
void TDcmImage::setDCMsmoothOn(bool on) {
    guarded([&] { viewer_.setDCMsmoothOn(on); });
}
void TDcmImage::setDCMuseRecommendedContrast(bool on) {
    guarded([&] { viewer_.setDCMuseRecommendedContrast(on); });
}
void TDcmImage::setDCMwinCenter(double centre) {
    guarded([&] { viewer_.setDCMwinCenter(centre); });
}
void TDcmImage::setDCMwinWidth(double width) {
    guarded([&] { viewer_.setDCMwinWidth(width); });
}
void TDcmImage::setDCMzoomPct(int percent) {
    guarded([&] { viewer_.setDCMzoomPct(percent); });
}

int TDcmImage::DCMhorzScrollPosition() const {
    return scrollBox_->horizontalScrollBar()->value();
}
int TDcmImage::DCMvertScrollPosition() const {
    return scrollBox_->verticalScrollBar()->value();
}

void TDcmImage::showPicture(Picture picture) {
    picture_ = std::move(picture);
}

AreaSize TDcmImage::pictureSize() const {
    return {picture_.width, picture_.height};
}

void TDcmImage::setImageControlSize(AreaSize size) {
    const QSize controlSize(std::max(size.width, 0), std::max(size.height, 0));
    image_->resize(controlSize);
    image_->show(controlImage(picture_, controlSize));
}

AreaSize TDcmImage::pictureAreaSize() const {
    const QSize area = scrollBox_->viewport()->size();
    return {area.width(), area.height()};
}

void TDcmImage::repaint() {
    image_->repaint();
}

void TDcmImage::showFrameLabels(std::int32_t frameNumber, std::int32_t frameCount) {
    lblFrameNo_->setText(QString::number(frameNumber));
    lblFrameCount_->setText(QString::number(frameCount));
}
