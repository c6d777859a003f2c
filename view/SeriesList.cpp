#include "SeriesList.h"

#include "PictureImage.h"
#include "SeriesIndex.h"
#include "SeriesThumbnail.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

namespace {

enum Column { description, modality, slices };

// Where a picture is still to come: the area it will take, dark.
QPixmap emptyPicture() {
    QPixmap empty(SeriesList::pictureSide, SeriesList::pictureSide);
    empty.fill(QColor(32, 32, 32));
    return empty;
}

} // namespace

SeriesList::SeriesList(QWidget* parent)
    : QDockWidget("Series", parent), rows_(new QTreeWidget(this)), pictures_(new QTimer(this)) {
    setObjectName("SeriesList");
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    rows_->setObjectName("SeriesRows");
    rows_->setColumnCount(3);
    rows_->setHeaderLabels({"Series", "Modality", "Slices"});
    rows_->setRootIsDecorated(false);
    rows_->setUniformRowHeights(true);
    rows_->setIconSize(QSize(pictureSide, pictureSide));
    rows_->setSelectionMode(QAbstractItemView::SingleSelection);
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows_->setFocusPolicy(Qt::ClickFocus); // the picture's keys stay the picture's
    rows_->header()->setStretchLastSection(false);
    rows_->header()->setSectionResizeMode(description, QHeaderView::Stretch);
    rows_->header()->setSectionResizeMode(modality, QHeaderView::ResizeToContents);
    rows_->header()->setSectionResizeMode(slices, QHeaderView::ResizeToContents);
    rows_->installEventFilter(this);
    setWidget(rows_);
    setMinimumWidth(3 * pictureSide);
    hide();

    connect(rows_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        emit seriesChosen(item->data(description, Qt::UserRole).toInt());
    });
    pictures_->setSingleShot(true);
    pictures_->setInterval(0);
    connect(pictures_, &QTimer::timeout, this, &SeriesList::drawNextPicture);
}

bool SeriesList::follow(std::shared_ptr<const SeriesIndex> index,
                        std::optional<std::size_t> shown) {
    const bool wasVisible = isVisible();
    if (index != index_) {
        const bool same = index && index_ && listsTheSameSeries(*index);
        index_ = std::move(index);
        if (!same) {
            fill();
            setVisible(index_ && index_->series.size() > 1);
        }
    }
    select(shown);
    return isVisible() != wasVisible;
}

void SeriesList::select(std::optional<std::size_t> shown) {
    QTreeWidgetItem* row = shown && *shown < static_cast<std::size_t>(rows_->topLevelItemCount())
                               ? rows_->topLevelItem(static_cast<int>(*shown))
                               : nullptr;
    if (row == rows_->currentItem() && (row == nullptr || row->isSelected())) return;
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
    return rows_->topLevelItemCount() - nextPicture_;
}

// The folder read again (a step to another of its files): its rows and pictures stand.
bool SeriesList::listsTheSameSeries(const SeriesIndex& index) const {
    if (index.folder != index_->folder || index.series.size() != index_->series.size())
        return false;
    for (std::size_t i = 0; i < index.series.size(); ++i) {
        const Series& a = index.series[i];
        const Series& b = index_->series[i];
        if (a.uid != b.uid || a.sliceCount != b.sliceCount || a.description != b.description)
            return false;
    }
    return true;
}

void SeriesList::fill() {
    const QSignalBlocker quiet(rows_);
    rows_->clear();
    nextPicture_ = 0;
    if (!index_) return;
    const QPixmap empty = emptyPicture();
    for (std::size_t i = 0; i < index_->series.size(); ++i) {
        const Series& series = index_->series[i];
        const QString text = QString::fromStdString(series.description).trimmed();
        auto* row = new QTreeWidgetItem(rows_);
        row->setText(description, text.isEmpty() ? "(no description)" : text);
        row->setText(modality, QString::fromStdString(series.modality).trimmed());
        row->setText(slices, QString::number(series.sliceCount));
        row->setTextAlignment(slices, Qt::AlignRight | Qt::AlignVCenter);
        row->setIcon(description, empty);
        row->setData(description, Qt::UserRole, static_cast<int>(i));
        row->setToolTip(description, QString("%1\n%2 × %3")
                                         .arg(QString::fromStdString(series.uid))
                                         .arg(series.columns)
                                         .arg(series.rows));
    }
    pictures_->start();
}

void SeriesList::drawNextPicture() {
    if (!index_ || picturesPending() <= 0) return;
    const int row = nextPicture_++;
    if (const auto picture =
            seriesThumbnail(index_->series[static_cast<std::size_t>(row)], pictureSide))
        rows_->topLevelItem(row)->setIcon(description, QPixmap::fromImage(wrapPicture(*picture)));
    if (picturesPending() > 0) pictures_->start();
}

// While the rows have the keyboard, the keys that move through them are theirs, not the
// picture's commands.
bool SeriesList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rows_ && event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}
