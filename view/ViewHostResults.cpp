// di_view's results: the table of every measurement of the image shown (View ▸ Measurements,
// M), and a rectangle or ellipse taken over a run of slices (Tools ▸ Extend region over
// slices..., X, or the table's button), whose figures become those of the voxels of them all.
#include "ViewHost.h"

#include "CommandGuard.h"
#include "MeasureLayer.h"
#include "PlanesView.h"
#include "ResultsTable.h"
#include "TDcmImage.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace {

// "A-B", or a single slice "A", within 1 to slices.
std::optional<std::array<std::int32_t, 2>> typedSlices(const QString& text, std::int32_t slices) {
    const QStringList parts = text.trimmed().split('-');
    if (parts.size() > 2) return std::nullopt;
    bool firstRead = false;
    bool lastRead = false;
    const int first = parts.front().trimmed().toInt(&firstRead);
    const int last = parts.back().trimmed().toInt(&lastRead);
    if (!firstRead || !lastRead || first < 1 || last < first || last > slices) return std::nullopt;
    return std::array{first, last};
}

} // namespace

void ViewHost::addResultsTable(QMenu* tools) {
    results_ = new ResultsTable(this);
    addDockWidget(Qt::BottomDockWidgetArea, results_);
    QMenu* view = nullptr;
    for (QAction* entry : menuBar()->actions())
        if (entry->text() == "&View") view = entry->menu();
    addCommand(view, "&Measurements", {Qt::Key_M}, [this] {
        results_->setVisible(!results_->isVisible());
        followResults();
    });
    addCommand(tools, "E&xtend region over slices...", {Qt::Key_X}, [this] { askRegionSlices(); });
    connect(results_, &ResultsTable::extendAsked, this, &ViewHost::askRegionSlices);
    connect(results_, &ResultsTable::measureChosen, this, &ViewHost::chooseMeasure);
    measureLayer_->setChanged([this] { followResults(); });
    for (const Plane plane : {Plane::axial, Plane::coronal, Plane::sagittal})
        planes_->pane(plane)->measures().setChanged([this] { followResults(); });
}

// The image (file and volume) the measurements of the slice shown belong to.
std::string ViewHost::shownImageKey() const {
    const Viewer& viewer = window_->viewer();
    return viewer.shownName() + '\n' + std::to_string(viewer.volume());
}

// The single view's measurements, then the planes'.
void ViewHost::followResults() {
    if (!results_->isVisible()) return;
    const std::string image = shownImageKey();
    std::vector<KeptMeasure> measures = measureLayer_->measuresOf(image);
    for (const Plane plane : {Plane::axial, Plane::coronal, Plane::sagittal}) {
        std::vector<KeptMeasure> inPlane = planes_->pane(plane)->measures().measuresOf(image);
        measures.insert(measures.end(), inPlane.begin(), inPlane.end());
    }
    results_->showMeasures(std::move(measures));
}

// A row of the single view shows its slice with the measurement selected, ready to extend.
void ViewHost::chooseMeasure(const KeptMeasure& measure) {
    if (!measure.plane.empty() || planesShown()) return;
    Viewer& viewer = window_->viewer();
    if (measure.number != viewer.DCMslice())
        guarded([&] { viewer.showSlice(static_cast<std::int32_t>(measure.number)); });
    refresh();
    measureLayer_->select(measure.key, measure.index);
}

// Asks for the slices of the single view, or of the plane last clicked, offering the slice shown
// to the last.
void ViewHost::askRegionSlices() {
    const Viewer& viewer = window_->viewer();
    MeasureLayer* layer = measureLayer_;
    std::int64_t slices = viewer.DCMimageSlices();
    std::int64_t shown = viewer.DCMslice();
    if (planesShown()) {
        const VoxelVolume* volume = planes_->volume();
        if (volume == nullptr || volumeReading_) return;
        const Plane plane = planes_->lastPressed();
        layer = &planes_->pane(plane)->measures();
        slices = planeGrid(*volume, plane).slices;
        shown = planeSlice(plane, planes_->point(), *volume) + 1;
    } else if (!hasFrame()) {
        return;
    }
    const auto selected = layer->selected();
    const std::vector<Measure>& measures = layer->measures();
    if (!selected || *selected >= measures.size() ||
        measures[*selected].tool == MeasureTool::distance ||
        measures[*selected].tool == MeasureTool::angle) {
        showMessageInWindow("Select a rectangle or an ellipse first.");
        return;
    }
    bool ok = false;
    const QString typed = QInputDialog::getText(
        this, "Extend region over slices",
        QString("Slices A-B (1 to %1) for the selected rectangle or ellipse:").arg(slices),
        QLineEdit::Normal, QString("%1-%2").arg(shown).arg(slices), &ok);
    if (!ok) return;
    const auto range = typedSlices(typed, static_cast<std::int32_t>(slices));
    if (!range) {
        showMessageInWindow(
            QString("\"%1\" is no range of slices from 1 to %2.").arg(typed.trimmed()).arg(slices));
        return;
    }
    const std::string failure = layer->extendSelected((*range)[0], (*range)[1]);
    if (!failure.empty()) showMessageInWindow(QString::fromStdString(failure));
}

RegionVolume ViewHost::regionOverShownSlices(const Region& region, std::int32_t first,
                                             std::int32_t last) const {
    const Viewer& viewer = window_->viewer();
    const std::optional<VolumeRequest> volume = viewer.shownVolume();
    if (!volume) return {std::nullopt, std::nullopt, "No image is shown."};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RegionVolume outcome;
    guarded([&] {
        outcome =
            regionOverSlices(*volume, region, first, last, pixelSpacing(viewer.state().DICOMdata));
    });
    QApplication::restoreOverrideCursor();
    return outcome;
}
