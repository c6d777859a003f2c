/*
 * Shows a TagList as a tree model whose rows are built lazily. Each QModelIndex holds, as its
 * internal pointer, the Node of the element that contains it (top_ for top-level rows), and its
 * row is its place among that node's shown rows. nodeBelow makes a Node for an element in nodes_
 * only when index or rowCount asks about that element's children. A Node's optional rows lists the
 * children the filter kept, by their positions in the element's children; when it is absent, every
 * child shows. show and filter both reset the model and drop every node, so the indexes made
 * before them no longer hold.
 */
#include "TagTreeModel.h"

#include "DataSetWalker.h"

#include <algorithm>
#include <array>

namespace {

// Longer values show cut; binary values longer than this many bytes show as their length.
constexpr std::size_t longestShownValue = 512;
// Binary values of up to 32 bytes still show as text from elementValueText.
constexpr std::int64_t longestShownBytes = 32;

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool isBinaryVR(std::string_view vr) {
    static constexpr std::array<std::string_view, 8> binary = {"OB", "OW", "OF", "OD",
                                                               "OL", "OV", "UN", "pi"};
    return std::find(binary.begin(), binary.end(), vr) != binary.end();
}

QString shownValue(const TagElement& element) {
    // Sequences always show their text; a 100-byte OB value shows as "(100 bytes)".
    if (!element.sequence && isBinaryVR(element.vr) &&
        static_cast<std::int64_t>(element.value.size()) > longestShownBytes)
        return QString("(%1 bytes)").arg(element.value.size());
    return latin1(elementValueText(element, longestShownValue));
}

QString keywordText(const TagElement& element) {
    if (element.tag == itemTag) return QString("Item %1").arg(element.itemNumber);
    const QString keyword = latin1(element.keyword);
    if (element.creator.empty()) return keyword;
    const QString creator = "[" + latin1(element.creator) + "]";
    // A private element reads "Keyword [Creator]", or "[Creator]" alone when it has no keyword.
    return keyword.isEmpty() ? creator : keyword + " " + creator;
}

QString columnText(const TagElement& element, int column) {
    switch (column) {
    case TagTreeModel::tagColumn:
        return latin1(tagText(element.tag));
    case TagTreeModel::vrColumn:
        return latin1(element.vr);
    case TagTreeModel::keywordColumn:
        return keywordText(element);
    default:
        // The value column, and any other column number.
        return shownValue(element);
    }
}

// A row matches when its tag, keyword or value holds the text; a tag also matches written
// without its punctuation ("00100010").
bool matches(const TagElement& element, const QString& text, const QString& bareText) {
    const QString tag = latin1(tagText(element.tag));
    if (tag.contains(text, Qt::CaseInsensitive)) return true;
    // bareText is empty when the typed text was only punctuation and spaces; otherwise it is held
    // against the tag text with its parentheses and commas taken out.
    if (!bareText.isEmpty() &&
        QString(tag).remove('(').remove(')').remove(',').contains(bareText, Qt::CaseInsensitive))
        return true;
    return keywordText(element).contains(text, Qt::CaseInsensitive) ||
           shownValue(element).contains(text, Qt::CaseInsensitive);
}

} // namespace

void TagTreeModel::show(const TagList* list) {
    // The reset around the change makes the views drop every index they hold, since their internal
    // pointers point to nodes that are about to go.
    beginResetModel();
    list_ = list;
    nodes_.clear();
    // Without rows, the top level shows every element again.
    top_.rows.reset();
    endResetModel();
}

std::vector<QModelIndex> TagTreeModel::filter(const QString& text) {
    beginResetModel();
    nodes_.clear();
    top_.rows.reset();
    const QString trimmed = text.trimmed();
    QString bareText = trimmed;
    // Spaces go too, so "0010 0010" matches the same tags as "00100010".
    bareText.remove('(').remove(')').remove(',').remove(' ');
    std::vector<const Node*> opened;
    // An empty or all-blank text leaves the tree unfiltered.
    if (list_ && !trimmed.isEmpty()) keepMatches(top_, trimmed, bareText, opened);
    endResetModel();
    std::vector<QModelIndex> indexes;
    // The indexes are made after endResetModel, from the nodes that keepMatches built.
    for (const Node* node : opened) indexes.push_back(indexOf(*node));
    return indexes;
}

// Keeps the node's children that match or hold a match; false when none does.
bool TagTreeModel::keepMatches(Node& node, const QString& text, const QString& bareText,
                               std::vector<const Node*>& opened) {
    const std::vector<TagElement>& children = childrenOf(node);
    std::vector<int> rows;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const TagElement& child = children[i];
        // A matching child gets no node here, so everything it holds shows unfiltered.
        if (matches(child, text, bareText)) { // shown with all it holds
            rows.push_back(static_cast<int>(i));
            continue;
        }
        // A child that does not match and holds nothing is left out.
        if (child.children.empty()) continue;
        // The node's row is rows.size(), the place it will have among the kept rows if something
        // below it matches.
        auto below = std::make_unique<Node>(Node{&child, &node, static_cast<int>(rows.size()), {}});
        if (!keepMatches(*below, text, bareText, opened)) continue;
        rows.push_back(static_cast<int>(i));
        // Nodes are pushed after their own descendants, so deeper nodes come before the nodes that
        // hold them.
        opened.push_back(below.get());
        // Stored so that nodeBelow finds this filtered node instead of making an unfiltered one.
        nodes_[&child] = std::move(below);
    }
    const bool kept = !rows.empty();
    // When nothing matches, the rows are set but empty, so the top level shows no rows at all.
    node.rows = std::move(rows);
    return kept;
}

const std::vector<TagElement>& TagTreeModel::childrenOf(const Node& node) const {
    // The top level, which has no element, stands for the list's own elements, so list_ must be
    // set.
    return node.element ? node.element->children : list_->elements;
}

const TagElement& TagTreeModel::elementAt(const Node& node, int row) const {
    const auto at =
        static_cast<std::size_t>(node.rows ? (*node.rows)[static_cast<std::size_t>(row)] : row);
    return childrenOf(node)[at];
}

TagTreeModel::Node& TagTreeModel::nodeBelow(const Node& parent, int row) const {
    const TagElement* element = &elementAt(parent, row);
    // Keyed by the element's address: the node is made once and is reused until the next reset.
    std::unique_ptr<Node>& node = nodes_[element];
    if (!node) node = std::make_unique<Node>(Node{element, &parent, row, {}});
    return *node;
}

QModelIndex TagTreeModel::indexOf(const Node& node) const {
    // An index for the node's own row: its parent node as the pointer and its row among that
    // parent's rows.
    return createIndex(node.row, 0, const_cast<Node*>(node.parent));
}

const TagElement* TagTreeModel::element(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    // The internal pointer is the node that contains the row.
    return &elementAt(*static_cast<const Node*>(index.internalPointer()), index.row());
}

int TagTreeModel::depth(const QModelIndex& index) const {
    int depth = 0;
    // A top-level row, whose node is top_, has depth 0; a row in an item of a top-level sequence
    // has depth 2.
    for (auto* node = static_cast<const Node*>(index.internalPointer()); node && node != &top_;
         node = node->parent)
        ++depth;
    return depth;
}

QModelIndex TagTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // rowCount bounds the row, so an index is never made past the rows that show.
    if (!list_ || row < 0 || column < 0 || column >= columnTotal || row >= rowCount(parent))
        return {};
    const Node& node =
        parent.isValid()
            ? nodeBelow(*static_cast<const Node*>(parent.internalPointer()), parent.row())
            : top_;
    return createIndex(row, column, const_cast<Node*>(&node));
}

QModelIndex TagTreeModel::parent(const QModelIndex& index) const {
    const auto* node = static_cast<const Node*>(index.internalPointer());
    if (!index.isValid() || node == &top_) return {};
    return indexOf(*node);
}

int TagTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 holds children.
    if (!list_ || parent.column() > 0) return 0;
    const Node* node = &top_;
    if (parent.isValid()) {
        const auto& container = *static_cast<const Node*>(parent.internalPointer());
        // An element without children answers 0 without making a node.
        if (elementAt(container, parent.row()).children.empty()) return 0;
        node = &nodeBelow(container, parent.row());
    }
    return static_cast<int>(node->rows ? node->rows->size() : childrenOf(*node).size());
}

int TagTreeModel::columnCount(const QModelIndex&) const {
    return columnTotal;
}

QVariant TagTreeModel::data(const QModelIndex& index, int role) const {
    const TagElement* shown = element(index);
    // Only the display role has data; every other role answers empty.
    if (!shown || role != Qt::DisplayRole) return {};
    return columnText(*shown, index.column());
}

QVariant TagTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const std::array<QString, columnTotal> names = {"Tag", "VR", "Keyword", "Value"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnTotal)
        return {};
    return names[static_cast<std::size_t>(section)];
}
