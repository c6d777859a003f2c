#include "TagPanel.h"

#include "CommandGuard.h"
#include "DataSetWalker.h"
#include "FormatRouter.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

enum Column { tagColumn, vrColumn, keywordColumn, valueColumn };
// The row's element and its depth, for copying.
constexpr int elementRole = Qt::UserRole;
constexpr int depthRole = Qt::UserRole + 1;
// Longer values show cut; binary values longer than this many bytes show as their length.
constexpr std::size_t longestShownValue = 512;
constexpr std::int64_t longestShownBytes = 32;
constexpr int widestKeyword = 200; // pixels

bool isBinaryVR(const std::string& vr) {
    static constexpr std::array<std::string_view, 8> binary = {"OB", "OW", "OF", "OD",
                                                               "OL", "OV", "UN", "pi"};
    return std::find(binary.begin(), binary.end(), vr) != binary.end();
}

QString shownValue(const TagElement& element) {
    if (!element.sequence && isBinaryVR(element.vr) &&
        static_cast<std::int64_t>(element.value.size()) > longestShownBytes)
        return QString("(%1 bytes)").arg(element.value.size());
    return QString::fromLatin1(elementValueText(element, longestShownValue));
}

QString keywordText(const TagElement& element) {
    if (element.tag == itemTag) return QString("Item %1").arg(element.itemNumber);
    QString keyword = QString::fromStdString(element.keyword);
    if (element.creator.empty()) return keyword;
    const QString creator = "[" + QString::fromLatin1(element.creator) + "]";
    return keyword.isEmpty() ? creator : keyword + " " + creator;
}

// A row matches when its tag, keyword or value holds the text; a tag also matches written
// without its punctuation ("00100010").
bool matches(const QTreeWidgetItem* row, const QString& text, const QString& bareText) {
    const QString tag = row->text(tagColumn);
    if (tag.contains(text, Qt::CaseInsensitive)) return true;
    if (!bareText.isEmpty() &&
        QString(tag).remove('(').remove(')').remove(',').contains(bareText, Qt::CaseInsensitive))
        return true;
    return row->text(keywordColumn).contains(text, Qt::CaseInsensitive) ||
           row->text(valueColumn).contains(text, Qt::CaseInsensitive);
}

// Shows the rows that match and the rows around them; a matching row keeps all it holds.
bool filterRows(QTreeWidgetItem* row, const QString& text, const QString& bareText) {
    if (text.isEmpty() || matches(row, text, bareText)) {
        row->setHidden(false);
        for (int i = 0; i < row->childCount(); ++i) filterRows(row->child(i), QString(), QString());
        return true;
    }
    bool shown = false;
    for (int i = 0; i < row->childCount(); ++i)
        shown = filterRows(row->child(i), text, bareText) || shown;
    row->setHidden(!shown);
    if (shown) row->setExpanded(true);
    return shown;
}

} // namespace

TagPanel::TagPanel(QWidget* parent)
    : QDockWidget("Tags", parent), tree_(new QTreeWidget(this)), filter_(new QLineEdit(this)),
      notice_(new QLabel(this)) {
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
    tree_->setHeaderLabels({"Tag", "VR", "Keyword", "Value"});
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setUniformRowHeights(true);
    tree_->setFocusPolicy(Qt::ClickFocus); // the picture's keys stay the picture's
    tree_->header()->setSectionResizeMode(QHeaderView::Interactive);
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
    tree_->clear(); // its rows point into the list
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
    tree_->clear();
    const bool dicom = mapping_ && readAsDicom(list_);
    notice_->setVisible(!dicom || !list_.complete);
    if (!mapping_)
        notice_->setText("No file is shown.");
    else if (!dicom)
        notice_->setText("This file is not DICOM: it has no elements to list.");
    else
        notice_->setText("The file ends early or does not parse: the elements before that show.");
    if (!dicom) return;
    addElements(nullptr, list_.elements, 0);
    for (int column : {tagColumn, vrColumn, keywordColumn}) tree_->resizeColumnToContents(column);
    // Private keywords with their creators run long: the value stays in sight.
    tree_->setColumnWidth(keywordColumn,
                          std::min(tree_->columnWidth(keywordColumn), widestKeyword));
    applyFilter();
}

void TagPanel::addElements(QTreeWidgetItem* parent, const std::vector<TagElement>& elements,
                           int depth) {
    for (const TagElement& element : elements) {
        auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        row->setText(tagColumn, QString::fromStdString(tagText(element.tag)));
        row->setText(vrColumn, QString::fromStdString(element.vr));
        row->setText(keywordColumn, keywordText(element));
        row->setText(valueColumn, shownValue(element));
        row->setData(tagColumn, elementRole,
                     QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&element)));
        row->setData(tagColumn, depthRole, depth);
        addElements(row, element.children, depth + 1);
    }
}

void TagPanel::applyFilter() {
    const QString text = filter_->text().trimmed();
    QString bareText = text;
    bareText.remove('(').remove(')').remove(',').remove(' ');
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        filterRows(tree_->topLevelItem(i), text, bareText);
}

QString TagPanel::selectedLines() const {
    QStringList lines;
    // In the tree's order, whatever order they were selected in.
    for (QTreeWidgetItemIterator it(tree_, QTreeWidgetItemIterator::Selected); *it; ++it) {
        const auto* element = reinterpret_cast<const TagElement*>(
            (*it)->data(tagColumn, elementRole).value<quintptr>());
        if (element)
            lines << QString::fromLatin1(
                dumpLine(*element, (*it)->data(tagColumn, depthRole).toInt()));
    }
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
