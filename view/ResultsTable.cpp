/*
 * Shows the kept measurements in a dock as a read-only table, one row per measurement, with
 * buttons to copy rows as tab-separated text, export every row as CSV, or emit extendAsked.
 * showMeasures rebuilds the rows only when the list differs, with the table's signals blocked, so
 * a refresh never emits measureChosen; a user's move to another row emits it with that row's
 * measurement. Copying takes the selected rows in table order, or every row when none is selected.
 * An event filter on the table keeps row-moving and copy keys away from window shortcuts.
 */
#include "ResultsTable.h"

#include "Messages.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

std::vector<MeasurementRow> rowsOf(const std::vector<KeptMeasure>& measures) {
    std::vector<MeasurementRow> rows;
    for (const KeptMeasure& measure : measures) rows.push_back(measure.row);
    return rows;
}

// Two lists match only when, position by position, key, index and formatted cells all agree; both
// sides are formatted with the same number i, so the numbering itself never makes them differ.
bool sameRows(const std::vector<KeptMeasure>& a, const std::vector<KeptMeasure>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].index != b[i].index ||
            measurementCells(a[i].row, i) != measurementCells(b[i].row, i))
            return false;
    return true;
}

} // namespace

ResultsTable::ResultsTable(QWidget* parent)
    : QDockWidget("Measurements", parent), table_(new QTableWidget(this)) {
    setObjectName("ResultsTable");
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(2, 2, 2, 2);
    const std::vector<std::string> headings = measurementColumns();
    table_->setObjectName("ResultsRows");
    table_->setColumnCount(static_cast<int>(headings.size()));
    for (std::size_t i = 0; i < headings.size(); ++i)
        table_->setHorizontalHeaderItem(static_cast<int>(i),
                                        new QTableWidgetItem(QString::fromStdString(headings[i])));
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->installEventFilter(this);
    column->addWidget(table_);
    auto* buttons = new QHBoxLayout;
    // Each button is named after its own text and takes no focus, so clicking it leaves the
    // keyboard where it was.
    const auto button = [&](const char* text, auto action) {
        auto* pushed = new QPushButton(text, content);
        pushed->setObjectName(text);
        pushed->setFocusPolicy(Qt::NoFocus);
        connect(pushed, &QPushButton::clicked, this, action);
        buttons->addWidget(pushed);
    };
    button("Copy", [this] { QApplication::clipboard()->setText(copiedText()); });
    button("Export CSV...", [this] { askCsvFile(); });
    button("Extend over slices...", [this] { emit extendAsked(); });
    buttons->addStretch();
    column->addLayout(buttons);
    setWidget(content);
    // The dock starts hidden.
    hide();

    // The row is -1 when the current cell is cleared; the bounds check skips that and any row past
    // the list.
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && static_cast<std::size_t>(row) < measures_.size())
            emit measureChosen(measures_[static_cast<std::size_t>(row)]);
    });
}

void ResultsTable::showMeasures(std::vector<KeptMeasure> measures) {
    // An unchanged list leaves the table, its selection and current row as they were.
    if (sameRows(measures, measures_)) return;
    measures_ = std::move(measures);
    // Blocks currentCellChanged while rows are replaced, so the rebuild emits no measureChosen.
    const QSignalBlocker quiet(table_);
    table_->setRowCount(static_cast<int>(measures_.size()));
    for (std::size_t row = 0; row < measures_.size(); ++row) {
        // Rows are numbered from 1 in the table, unlike the 0-based number sameRows compares with.
        const std::vector<std::string> cells = measurementCells(measures_[row].row, row + 1);
        for (std::size_t column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(QString::fromStdString(cells[column]));
            // Right-aligns every column except 1, 2 and the last two; with 8 cells, columns 0, 3,
            // 4 and 5 are right-aligned.
            if (column != 1 && column != 2 && column + 2 < cells.size())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(static_cast<int>(row), static_cast<int>(column), item);
        }
    }
}

QString ResultsTable::copiedText() const {
    QModelIndexList selected = table_->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end()); // in the table's order, not the clicks'
    std::vector<KeptMeasure> chosen;
    for (const QModelIndex& row : selected)
        chosen.push_back(measures_.at(static_cast<std::size_t>(row.row())));
    std::ostringstream text;
    // With no rows selected, every measurement is copied.
    writeMeasurementsTabbed(text, rowsOf(chosen.empty() ? measures_ : chosen));
    return QString::fromStdString(text.str());
}

bool ResultsTable::exportCsv(const QString& path) const {
    std::ofstream file(path.toStdString(), std::ios::binary);
    writeMeasurementsCsv(file, rowsOf(measures_));
    file.close();
    // Checked after close, the stream's state also reports a failure to open, write or flush the
    // file.
    return static_cast<bool>(file);
}

void ResultsTable::askCsvFile() {
    const QString path = QFileDialog::getSaveFileName(this, "Export measurements",
                                                      "measurements.csv", "CSV files (*.csv)");
    // An empty path means the dialog was cancelled, so nothing is written and no message shows.
    if (!path.isEmpty() && !exportCsv(path)) showMessage("Cannot write " + path.toStdString());
}

// While the table has the keyboard, Ctrl+C copies its rows and the keys that move through rows
// are its own rather than the picture's slice commands; Escape gives the keyboard back.
bool ResultsTable::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses and shortcut overrides are handled here; every other event goes on as
    // usual.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QDockWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool moving = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                        key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
    // Accepting the override makes the key arrive as a key press for the table instead of firing a
    // window shortcut.
    if (event->type() == QEvent::ShortcutOverride && (moving || key->matches(QKeySequence::Copy))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && key->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(copiedText());
        return true;
    }
    // Escape hands focus to the dock's parent only when there is one; otherwise the key goes on as
    // usual.
    if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape && parentWidget()) {
        parentWidget()->setFocus();
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}
