#include "TagPanel.h"

#include "CommandGuard.h"
#include "DataSetWalker.h"
#include "FormatRouter.h"
#include "TagTreeModel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <set>

namespace {

constexpr int widestKeyword = 200; // pixels

// The rows above an index and its own, from the top level: the order of rows in the tree.
std::vector<int> rowPath(QModelIndex index) {
    std::vector<int> path;
    for (; index.isValid(); index = index.parent()) path.insert(path.begin(), index.row());
    return path;
}

} // namespace

TagPanel::TagPanel(QWidget* parent)
    : QDockWidget("Tags", parent), tree_(new QTreeView(this)), model_(new TagTreeModel),
      filter_(new QLineEdit(this)), notice_(new QLabel(this)) {
    model_->setParent(this);
    setObjectName("TagPanel");
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    auto* contents = new QWidget(this);
    auto* layout = new QVBoxLayout(contents);
    layout->setContentsMargins(2, 2, 2, 2);
    filter_->setObjectName("TagFilter");
    filter_->setPlaceholderText("Filter: tag, keyword or value");
    filter_->setClearButtonEnabled(true);
    filter_->installEventFilter(this);
    tree_->setObjectName("TagTree");
    tree_->setModel(model_);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setUniformRowHeights(true);
    tree_->setFocusPolicy(Qt::ClickFocus); // the picture's keys stay the picture's
    tree_->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The value takes the width the other columns leave.
    tree_->header()->setSectionResizeMode(TagTreeModel::valueColumn, QHeaderView::Stretch);
    tree_->installEventFilter(this);
    notice_->setObjectName("TagNotice");
    notice_->setWordWrap(true);
    notice_->hide();
    layout->addWidget(filter_);
    layout->addWidget(notice_);
    layout->addWidget(tree_);
    setWidget(contents);
    setMinimumWidth(440);
    hide();

    connect(filter_, &QLineEdit::textChanged, this, &TagPanel::applyFilter);
}

void TagPanel::follow(const std::string& file, std::int64_t frame) {
    file_ = file;
    frame_ = frame;
    if (isVisible()) read();
}

void TagPanel::toggle() {
    if (isVisible()) {
        hide();
        if (parentWidget()) parentWidget()->setFocus();
        return;
    }
    show();
    filter_->setFocus();
}

void TagPanel::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    read();
}

// Reads the file when it or its frame changed; a frame of a file without per-frame groups
// shows the same elements, which stay.
void TagPanel::read() {
    const bool sameFile = file_ == shownFile_ && mapping_;
    if (sameFile &&
        (frame_ == shownFrame_ || list_.elements.empty() ||
         std::none_of(list_.elements.begin(), list_.elements.end(),
                      [](const TagElement& e) { return e.tag == dicomTag(0x5200, 0x9230); })))
        return;
    if (file_.empty() && shownFile_.empty() && !mapping_) return;
    shownFile_ = file_;
    shownFrame_ = frame_;
    model_->show(nullptr); // its rows point into the list
    list_ = {};
    mapping_.reset();
    if (!file_.empty())
        guarded([&] {
            mapping_.emplace(file_);
            list_ = readTagList(mapping_->bytes(), frame_);
        });
    fill();
}

void TagPanel::fill() {
    const bool dicom = mapping_ && readAsDicom(list_);
    notice_->setVisible(!dicom || !list_.complete);
    if (!mapping_)
        notice_->setText("No file is shown.");
    else if (!dicom)
        notice_->setText("This file is not DICOM: it has no elements to list.");
    else if (list_.tooManyElements)
        notice_->setText(QString("This file holds more than %1 elements: the first ones show.")
                             .arg(mostTagElements));
    else
        notice_->setText("The file ends early or does not parse: the elements before that show.");
    model_->show(dicom ? &list_ : nullptr);
    if (!dicom) return;
    for (int column :
         {TagTreeModel::tagColumn, TagTreeModel::vrColumn, TagTreeModel::keywordColumn})
        tree_->resizeColumnToContents(column);
    // Private keywords with their creators run long: the value stays in sight.
    tree_->setColumnWidth(TagTreeModel::keywordColumn,
                          std::min(tree_->columnWidth(TagTreeModel::keywordColumn), widestKeyword));
    applyFilter();
}

void TagPanel::applyFilter() {
    for (const QModelIndex& opened : model_->filter(filter_->text())) tree_->expand(opened);
}

QString TagPanel::selectedLines() const {
    // In the tree's order, whatever order they were selected in.
    QModelIndexList rows = tree_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return rowPath(a) < rowPath(b); });
    // A collapsed sequence or item is copied whole, its hidden rows with it.
    QStringList lines;
    std::set<QModelIndex> copied;
    const std::function<void(const QModelIndex&, bool)> copy = [&](const QModelIndex& row,
                                                                   bool hidden) {
        if (!copied.insert(row).second) return;
        if (const TagElement* element = model_->element(row))
            lines << QString::fromLatin1(dumpLine(*element, model_->depth(row)));
        const bool showsItsRows = !hidden && tree_->isExpanded(row);
        for (int child = 0; child < model_->rowCount(row); ++child)
            if (!showsItsRows) copy(model_->index(child, 0, row), true);
    };
    for (const QModelIndex& row : rows) copy(row, false);
    return lines.join('\n');
}

// While the tree or the filter has the keyboard, the keys that move through rows and text are
// theirs rather than the picture's commands; Escape gives the keyboard back to the window.
bool TagPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QDockWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape && parentWidget()) {
        parentWidget()->setFocus();
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == tree_ && key->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedLines());
        return true;
    }
    static constexpr std::array<int, 8> movingKeys = {Qt::Key_Up,     Qt::Key_Down,    Qt::Key_Left,
                                                      Qt::Key_Right,  Qt::Key_Home,    Qt::Key_End,
                                                      Qt::Key_PageUp, Qt::Key_PageDown};
    if (event->type() == QEvent::ShortcutOverride &&
        (std::find(movingKeys.begin(), movingKeys.end(), key->key()) != movingKeys.end() ||
         key->matches(QKeySequence::Copy) || (watched == filter_ && !key->text().isEmpty()))) {
        event->accept();
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}
