#pragma once
// The tag list as the rows of a tree view: Tag, VR, Keyword and Value, sequences holding their
// items. Rows are made as the view asks for them (the rows in sight), so that a file of hundreds
// of thousands of elements shows at once; a filter keeps the rows whose tag, keyword or value
// holds its text, with the sequences around them and all that a kept row holds.
#include "TagList.h"

#include <QAbstractItemModel>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TagTreeModel : public QAbstractItemModel {
  public:
    enum Column { tagColumn, vrColumn, keywordColumn, valueColumn, columnTotal };

    // The list shown (none: no rows). It must outlive its showing.
    void show(const TagList* list);
    // Keeps the rows that match text (all for an empty text); the sequences and items opened to
    // show a match deeper down are returned, for the view to expand.
    std::vector<QModelIndex> filter(const QString& text);

    const TagElement* element(const QModelIndex& index) const;
    // How many sequences and items stand above the row.
    int depth(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    // An element whose children are rows (or the top level), once the view has asked for them.
    struct Node {
        const TagElement* element = nullptr; // nothing: the top level
        const Node* parent = nullptr;
        int row = 0; // among its parent's rows
        // The children shown, where the filter leaves some out.
        std::optional<std::vector<int>> rows;
    };

    const std::vector<TagElement>& childrenOf(const Node& node) const;
    const TagElement& elementAt(const Node& node, int row) const;
    Node& nodeBelow(const Node& parent, int row) const;
    bool keepMatches(Node& node, const QString& text, const QString& bareText,
                     std::vector<const Node*>& opened);
    QModelIndex indexOf(const Node& node) const;

    const TagList* list_ = nullptr;
    Node top_;
    mutable std::unordered_map<const TagElement*, std::unique_ptr<Node>> nodes_;
};
