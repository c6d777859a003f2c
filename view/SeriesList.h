#pragma once
// The series list beside di_view's picture: one row for each volume set of each series of the
// folder or DICOMDIR that the image on screen came from (a localizer is a row of its own; a small
// picture of its middle slice beside the series' number, description, modality, number of slices,
// date and time), the set on screen selected. Activating a row (double-click or Enter) asks for
// that set. The pictures are drawn after the rows show, one row
// per turn of the event loop, so the list is there at once and the window stays responsive.
#include <QDockWidget>

#include "SeriesRows.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

struct SeriesIndex;
class QTimer;
class QListWidget;

class SeriesList : public QDockWidget {
    Q_OBJECT

  public:
    // The side of the pictures, in pixels.
    static constexpr int pictureSide = 80;

    explicit SeriesList(QWidget* parent = nullptr);

    // Follows the index of what is open and the series on screen. An index listing other series
    // than the rows do fills them anew, and shows the list when it holds more than one series
    // (hides it otherwise); the same series read again keep their rows, pictures and visibility.
    // True when the list was shown or hidden.
    bool follow(std::shared_ptr<const SeriesIndex> index, std::optional<std::size_t> shown,
                std::size_t shownSet = 0);
    QListWidget* rows() const { return rows_; }
    // Rows whose picture is still to be drawn.
    int picturesPending() const;

  signals:
    void seriesChosen(int series, int set);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool listsTheSameSeries(const SeriesIndex& index) const;
    void fill();
    void select(std::optional<std::size_t> shown, std::size_t shownSet);
    void drawNextPicture();

    QListWidget* rows_;
    QTimer* pictures_;
    std::shared_ptr<const SeriesIndex> index_;
    std::vector<SeriesRow> entries_;
    int nextPicture_ = 0;
};
