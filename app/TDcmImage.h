#pragma once
// The viewer window: a thin Qt shell over the toolkit-free Viewer. A black picture area that
// scrolls, and a black command bar of buttons, two window sliders and three read-outs. It
// shows messages in modal boxes and publishes the thirty properties.
#include "Glyphs.h"
#include "Viewer.h"

#include <QImage>
#include <QWidget>
#include <functional>

class ImageControl;
class QLabel;
class QScrollArea;
class QSlider;
class QTimer;

class TDcmImage : public QWidget, private ViewerWindow {
    Q_OBJECT
    Q_PROPERTY(int DCMtool READ DCMtool WRITE setDCMtool)
    Q_PROPERTY(bool DCMbestFitZoom READ DCMbestFitZoom WRITE setDCMbestFitZoom)
    Q_PROPERTY(int DCMcolorScheme READ DCMcolorScheme WRITE setDCMcolorScheme)
    Q_PROPERTY(QString DCMfilename READ DCMfilename WRITE setDCMfilename)
    Q_PROPERTY(int DCMimageHt READ DCMimageHt)
    Q_PROPERTY(int DCMimageSlices READ DCMimageSlices)
    Q_PROPERTY(int DCMimageWid READ DCMimageWid)
    Q_PROPERTY(double DCMintercept READ DCMintercept)
    Q_PROPERTY(double DCMlineMM READ DCMlineMM)
    Q_PROPERTY(bool DCMloadMultipleFiles READ DCMloadMultipleFiles WRITE setDCMloadMultipleFiles)
    Q_PROPERTY(double DCMmmHt READ DCMmmHt)
    Q_PROPERTY(double DCMmmSlices READ DCMmmSlices)
    Q_PROPERTY(double DCMmmWid READ DCMmmWid WRITE setDCMmmWid)
    Q_PROPERTY(int DCMrecWinCenter READ DCMrecWinCenter)
    Q_PROPERTY(int DCMrecWinWidth READ DCMrecWinWidth)
    Q_PROPERTY(int DCMslice READ DCMslice WRITE setDCMslice)
    Q_PROPERTY(int DCMsliceMaxBright READ DCMsliceMaxBright)
    Q_PROPERTY(int DCMsliceMinBright READ DCMsliceMinBright)
    Q_PROPERTY(double DCMslope READ DCMslope)
    Q_PROPERTY(bool DCMsmoothOn READ DCMsmoothOn WRITE setDCMsmoothOn)
    Q_PROPERTY(bool DCMuseRecommendedContrast READ DCMuseRecommendedContrast WRITE
                   setDCMuseRecommendedContrast)
    Q_PROPERTY(double DCMwinCenter READ DCMwinCenter WRITE setDCMwinCenter)
    Q_PROPERTY(double DCMwinWidth READ DCMwinWidth WRITE setDCMwinWidth)
    Q_PROPERTY(int DCMzoomPct READ DCMzoomPct WRITE setDCMzoomPct)
    Q_PROPERTY(int DCMhorzScrollPosition READ DCMhorzScrollPosition)
    Q_PROPERTY(int DCMvertScrollPosition READ DCMvertScrollPosition)
    Q_PROPERTY(bool DCMYBRflag READ DCMYBRflag WRITE setDCMYBRflag)
    Q_PROPERTY(bool DCMerrorRead READ DCMerrorRead WRITE setDCMerrorRead)
    Q_PROPERTY(bool DCMoverlayOn READ DCMoverlayOn WRITE setDCMoverlayOn)
    Q_PROPERTY(int DCMoverlayColor READ DCMoverlayColor WRITE setDCMoverlayColor)

  public:
    explicit TDcmImage(QWidget* parent = nullptr);
    ~TDcmImage() override;

    Viewer& viewer() { return viewer_; }
    // The picture as the image control shows it.
    QImage shownImage() const;
    // Puts the window sliders at the current window and lets them apply it from now on, as
    // after the open dialog: for a host that opens files itself.
    void readySliders();
    // Whether the overlay is written into the picture (the default). A host that paints it
    // elsewhere turns this off; the buttons still set whether it shows, its colour and corner.
    void setOverlayInPicture(bool on) { overlayInPicture_ = on; }
    // The narrowest width at which the command bar shows every one of its controls.
    int narrowestWidthShowingEveryControl() const;

    int DCMtool() const { return viewer_.DCMtool(); }
    void setDCMtool(int value) { viewer_.setDCMtool(value); }
    bool DCMbestFitZoom() const { return viewer_.DCMbestFitZoom(); }
    void setDCMbestFitZoom(bool on);
    int DCMcolorScheme() const { return viewer_.DCMcolorScheme(); }
    void setDCMcolorScheme(int scheme);
    QString DCMfilename() const { return QString::fromStdString(viewer_.DCMfilename()); }
    void setDCMfilename(const QString& name);
    int DCMimageHt() const { return viewer_.DCMimageHt(); }
    int DCMimageSlices() const { return viewer_.DCMimageSlices(); }
    int DCMimageWid() const { return viewer_.DCMimageWid(); }
    double DCMintercept() const { return viewer_.DCMintercept(); }
    double DCMlineMM() const { return viewer_.DCMlineMM(); }
    bool DCMloadMultipleFiles() const { return viewer_.DCMloadMultipleFiles(); }
    void setDCMloadMultipleFiles(bool on) { viewer_.setDCMloadMultipleFiles(on); }
    double DCMmmHt() const { return viewer_.DCMmmHt(); }
    double DCMmmSlices() const { return viewer_.DCMmmSlices(); }
    double DCMmmWid() const { return viewer_.DCMmmWid(); }
    void setDCMmmWid(double millimetres) { viewer_.setDCMmmWid(millimetres); }
    int DCMrecWinCenter() const { return viewer_.DCMrecWinCenter(); }
    int DCMrecWinWidth() const { return viewer_.DCMrecWinWidth(); }
    int DCMslice() const { return viewer_.DCMslice(); }
    void setDCMslice(int slice);
    int DCMsliceMaxBright() const { return viewer_.DCMsliceMaxBright(); }
    int DCMsliceMinBright() const { return viewer_.DCMsliceMinBright(); }
    double DCMslope() const { return viewer_.DCMslope(); }
    bool DCMsmoothOn() const { return viewer_.DCMsmoothOn(); }
    void setDCMsmoothOn(bool on);
    bool DCMuseRecommendedContrast() const { return viewer_.DCMuseRecommendedContrast(); }
    void setDCMuseRecommendedContrast(bool on);
    double DCMwinCenter() const { return viewer_.DCMwinCenter(); }
    void setDCMwinCenter(double centre);
    double DCMwinWidth() const { return viewer_.DCMwinWidth(); }
    void setDCMwinWidth(double width);
    int DCMzoomPct() const { return viewer_.DCMzoomPct(); }
    void setDCMzoomPct(int percent);
    int DCMhorzScrollPosition() const;
    int DCMvertScrollPosition() const;
    bool DCMYBRflag() const { return viewer_.DCMYBRflag(); }
    void setDCMYBRflag(bool on) { viewer_.setDCMYBRflag(on); }
    bool DCMerrorRead() const { return viewer_.DCMerrorRead(); }
    void setDCMerrorRead(bool on) { viewer_.setDCMerrorRead(on); }
    bool DCMoverlayOn() const { return viewer_.DCMoverlayOn(); }
    void setDCMoverlayOn(bool on) { viewer_.setDCMoverlayOn(on); }
    int DCMoverlayColor() const { return viewer_.DCMoverlayColor(); }
    void setDCMoverlayColor(int colour) { viewer_.setDCMoverlayColor(colour); }

  signals:
    // The frame-number read-out changed: a step, a cine tick or an open.
    void sliceShown(int slice);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // ViewerWindow
    void showPicture(Picture picture) override;
    AreaSize pictureSize() const override;
    void setImageControlSize(AreaSize size) override;
    AreaSize pictureAreaSize() const override;
    void repaint() override;
    void drawOverlay(const OverlayText& text) override;
    void showFrameNumber(std::int32_t frameNumber) override;
    void showFrameCount(std::int32_t frameCount) override;
    void showZoom(std::int32_t percent) override;
    void setSliders(const SliderSettings& sliders) override;
    void setBusy(bool busy) override;

    void buildCommandBar();
    void addButton(QWidget* panel, const char* name, int left, int width, Glyph glyph,
                   const char* hint, std::function<void()> command);

    void openFile();
    void reset();
    void cineTick();

    Viewer viewer_;
    Picture picture_;
    QScrollArea* scrollBox_;
    ImageControl* image_;
    QSlider* trackBarWindow_ = nullptr;
    QSlider* trackBarCenter_ = nullptr;
    QLabel* lblZoom_ = nullptr;
    QLabel* lblFrameNo_ = nullptr;
    QLabel* lblFrameCount_ = nullptr;
    QTimer* timer_;
    bool slidersReady_ = false;
    bool overlayInPicture_ = true;
    double sliderStep_ = 1.0; // the window's units per slider position
};
