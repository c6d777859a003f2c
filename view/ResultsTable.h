#pragma once
// The results beside di_view's picture: every measurement of the image shown, one row each, with
// its slice (or plane and slice, or the slices a region was taken over), its figures and unit.
// Ctrl+C (or Copy) puts the selected rows, or all, on the clipboard as tab-separated lines with
// the headings; Export CSV... writes them all to a file; "Extend over slices..." takes the
// selected region over a run of slices.
#include "MeasureLayer.h"

#include <QDockWidget>

#include <vector>

class QTableWidget;

class ResultsTable : public QDockWidget {
    Q_OBJECT

  public:
    explicit ResultsTable(QWidget* parent = nullptr);

    // The measurements listed; the table is made again only when they changed.
    void showMeasures(std::vector<KeptMeasure> measures);
    const std::vector<KeptMeasure>& measures() const { return measures_; }
    QTableWidget* table() const { return table_; }
    // The selected rows (every row when none is), with the headings, tab separated.
    QString copiedText() const;
    // Writes every row as CSV; false when the file cannot be written.
    bool exportCsv(const QString& path) const;

  signals:
    // A row was chosen: the measurement to select on its slice.
    void measureChosen(const KeptMeasure& measure);
    void extendAsked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void askCsvFile();

    QTableWidget* table_;
    std::vector<KeptMeasure> measures_;
};
