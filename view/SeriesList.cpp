/*
 * Keeps a dock list in step with a shared series index and the series on screen. follow takes each
 * new index: it refills the rows only when the series differ from the ones listed, and it always
 * redoes the selection with the list's signals blocked. fill makes one text row per entry of
 * seriesRows, each with an empty dark square, then starts a zero-interval single-shot timer. Each
 * timeout of that timer draws one thumbnail in drawNextPicture, which restarts the timer while
 * rows remain, so nextPicture_ counts the rows already drawn. Activating a row maps its stored
 * number back to a series and a set.
 */
#include "SeriesList.h"

#include "PictureImage.h"
#include "SeriesIndex.h"
#include "SeriesThumbnail.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

namespace {

// A series' picture centred in a dark square, so that the rows' texts line up; where it is still
// to come, the square alone. A picture larger than the square (an image above ten times its
// side) is scaled down to it.
QPixmap framedPicture(const Picture* picture) {
    // A square pictureSide pixels each way (80); with no picture it is returned dark and empty.
    QPixmap framed(SeriesList::pictureSide, SeriesList::pictureSide);
    framed.fill(QColor(32, 32, 32));
    if (picture == nullptr) return framed;
    QImage image = wrapPicture(*picture);
    // Only a larger image is scaled down; a smaller one keeps its size and is centred, so a 40 ×
    // 60 image is drawn at (20, 10).
    if (image.width() > framed.width() || image.height() > framed.height())
        image = image.scaled(framed.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&framed);
    painter.drawImage((framed.width() - image.width()) / 2, (framed.height() - image.height()) / 2,
                      image);
    return framed;
}

} // namespace

SeriesList::SeriesList(QWidget* parent)
    : QDockWidget("Series", parent), rows_(new QListWidget(this)), pictures_(new QTimer(this)) {
    setObjectName("SeriesList");
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    rows_->setObjectName("SeriesRows");
    rows_->setIconSize(QSize(pictureSide, pictureSide));
    rows_->setUniformItemSizes(true);
    rows_->setSelectionMode(QAbstractItemView::SingleSelection);
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows_->setFocusPolicy(Qt::ClickFocus); // the picture's keys stay the picture's
    rows_->installEventFilter(this);
    setWidget(rows_);
    setMinimumWidth(3 * pictureSide);
    hide();

    connect(rows_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // The row's UserRole value, set by fill, is its place in entries_.
        const SeriesRow& entry = entries_.at(item->data(Qt::UserRole).toUInt());
        emit seriesChosen(static_cast<int>(entry.series), static_cast<int>(entry.set));
    });
    pictures_->setSingleShot(true);
    pictures_->setInterval(0);
    connect(pictures_, &QTimer::timeout, this, &SeriesList::drawNextPicture);
}

bool SeriesList::follow(std::shared_ptr<const SeriesIndex> index, std::optional<std::size_t> shown,
                        std::size_t shownSet) {
    const bool wasVisible = isVisible();
    if (index != index_) {
        // The comparison runs only when both the new index and the old one exist; a null on either
        // side counts as different.
        const bool same = index && index_ && listsTheSameSeries(*index);
        index_ = std::move(index);
        if (!same) {
            fill();
            // A null index, or one with a single series, hides the list.
            setVisible(index_ && index_->series.size() > 1);
        }
    }
    // The selection is redone even when the index is kept, because the series or set on screen may
    // have changed.
    select(shown, shownSet);
    return isVisible() != wasVisible;
}

void SeriesList::select(std::optional<std::size_t> shown, std::size_t shownSet) {
    // An empty shown matches no entry, so the selection is cleared.
    const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const SeriesRow& e) {
        return shown && e.series == *shown && e.set == shownSet;
    });
    // The entry's place is also checked against the row count, so a row is never looked up past
    // the list's end.
    QListWidgetItem* row = entry != entries_.end() && entry - entries_.begin() < rows_->count()
                               ? rows_->item(static_cast<int>(entry - entries_.begin()))
                               : nullptr;
    // Nothing changes when the wanted row is already current and selected, or when there is no
    // wanted row and none is current.
    if (row == rows_->currentItem() && (row == nullptr || row->isSelected())) return;
    // No signals from the rows while the selection is set from outside.
    const QSignalBlocker quiet(rows_);
    if (row) {
        rows_->setCurrentItem(row);
        rows_->scrollToItem(row);
    } else {
        rows_->setCurrentItem(nullptr);
        rows_->clearSelection();
    }
}

int SeriesList::picturesPending() const {
    // Rows before nextPicture_ have their picture; the rest still show the empty square.
    return rows_->count() - nextPicture_;
}

// The folder read again (a step to another of its files): its rows and pictures stand.
bool SeriesList::listsTheSameSeries(const SeriesIndex& index) const {
    if (index.folder != index_->folder || index.series.size() != index_->series.size())
        return false;
    for (std::size_t i = 0; i < index.series.size(); ++i) {
        const Series& a = index.series[i];
        const Series& b = index_->series[i];
        // Rows stay only when every series matches on its UID, slice count, description and number
        // of volume sets, in the same order.
        if (a.uid != b.uid || a.sliceCount != b.sliceCount || a.description != b.description ||
            a.volumeSets.size() != b.volumeSets.size())
            return false;
    }
    return true;
}

void SeriesList::fill() {
    const QSignalBlocker quiet(rows_);
    rows_->clear();
    // The list and the counter are reset before the null check, so a null index leaves an empty
    // list with nothing pending.
    nextPicture_ = 0;
    if (!index_) return;
    entries_ = index_ ? seriesRows(*index_) : std::vector<SeriesRow>{};
    const QPixmap empty = framedPicture(nullptr);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const SeriesRow& entry = entries_[i];
        const Series& series = index_->series[entry.series];
        const VolumeSet& set = series.volumeSets[entry.set];
        auto* row =
            new QListWidgetItem(QString::fromStdString(entry.title + "\n" + entry.details), rows_);
        row->setIcon(empty);
        // The entry's number, read back when the row is activated.
        row->setData(Qt::UserRole, static_cast<uint>(i));
        row->setToolTip(QString("%1\n%2 × %3")
                            .arg(QString::fromStdString(series.uid))
                            .arg(set.columns)
                            .arg(set.rows));
    }
    // The first picture is drawn on the next turn of the event loop, after the rows have shown.
    pictures_->start();
}

void SeriesList::drawNextPicture() {
    // Stops when the index is gone or every row is drawn.
    if (!index_ || picturesPending() <= 0) return;
    const int row = nextPicture_++;
    const SeriesRow& entry = entries_[static_cast<std::size_t>(row)];
    // When no thumbnail comes back, the row keeps its empty square but still counts as drawn.
    if (const auto picture =
            seriesThumbnail(index_->series[entry.series].volumeSets[entry.set], pictureSide))
        rows_->item(row)->setIcon(framedPicture(&*picture));
    if (picturesPending() > 0) pictures_->start();
}

// While the rows have the keyboard, the keys that move through them are theirs, not the
// picture's commands; Escape gives the keyboard back to the window.
bool SeriesList::eventFilter(QObject* watched, QEvent* event) {
    // Escape is taken only when there is a parent to give the keyboard to.
    if (watched == rows_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && parentWidget()) {
        parentWidget()->setFocus();
        return true;
    }
    if (watched == rows_ && event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // An accepted ShortcutOverride sends the key to the list rather than to a window
            // shortcut bound to the same key.
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}
