#pragma once
// The tag list beside di_view's picture: every element of the file on screen (of a series, the
// slice's file; of an enhanced multi-frame image, the shared functional groups and the frame's
// own) as a tree with the columns Tag, VR, Keyword and Value, sequences holding their items,
// its rows made as they come into sight. A filter keeps the elements whose tag, keyword or value
// holds its text (and the sequences around them); Ctrl+C copies the selected rows in dcmdump's
// shape. The file is read only while the panel shows.
#include "MappedFile.h"
#include "TagList.h"

#include <QDockWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QTreeView;
class TagTreeModel;

class TagPanel : public QDockWidget {
    Q_OBJECT

  public:
    explicit TagPanel(QWidget* parent = nullptr);

    // The file on screen and its frame (from 1); an empty name for none. Read at once while the
    // panel shows, otherwise when it is next shown.
    void follow(const std::string& file, std::int64_t frame);
    // Shows the panel with the filter ready for typing, or hides it.
    void toggle();

    QTreeView* tree() const { return tree_; }
    QLineEdit* filter() const { return filter_; }
    // The selected rows as dcmdump's lines, items indented two spaces a level.
    QString selectedLines() const;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void read();
    void fill();
    void applyFilter();

    QTreeView* tree_;
    TagTreeModel* model_;
    QLineEdit* filter_;
    QLabel* notice_;
    std::string file_;
    std::int64_t frame_ = 0;
    // What the tree shows: the file read, its frame and its elements (whose values lie in the
    // mapping).
    std::string shownFile_;
    std::int64_t shownFrame_ = 0;
    std::optional<MappedFile> mapping_;
    TagList list_;
};
