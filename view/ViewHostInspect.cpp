// di_view's tools for looking closer: the left button's tool (window, distance, rectangle,
// ellipse, angle) on a toolbar and keys, the window presets (the file's own, the usual CT
// windows, the full range and the user's), inverted grey, and the picture area saved or copied
// as it is on screen.
#include "ViewHost.h"

#include "FileNames.h"
#include "MeasureLayer.h"
#include "PlanesView.h"
#include "TDcmImage.h"
#include "WindowPresets.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSettings>
#include <QToolBar>

namespace {

struct ToolChoice {
    MeasureTool tool;
    const char* text;
    Qt::Key key;
};

const ToolChoice toolChoices[] = {
    {MeasureTool::window, "&Window", Qt::Key_W},
    {MeasureTool::distance, "&Distance", Qt::Key_D},
    {MeasureTool::rectangle, "&Rectangle", Qt::Key_B},
    {MeasureTool::ellipse, "&Ellipse", Qt::Key_E},
    {MeasureTool::angle, "&Angle", Qt::Key_A},
};

// Presets the keys reach: the eight CT windows on 2 to 9 (1 keeps its zoom), the file's own
// windows on Ctrl+1 to Ctrl+9 and the user's on Alt+1 to Alt+9.
constexpr int keyedPresets = 9;

QString presetText(const WindowPreset& preset) {
    return QString("%1 (%2/%3)")
        .arg(QString::fromStdString(preset.name))
        .arg(preset.width)
        .arg(preset.centre);
}

// ~/.config/DI_Browser/DI_Browser.ini, whatever names the program was started under.
QSettings presetSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "DI_Browser", "DI_Browser");
}

// The user's presets: entries NAME=WIDTH/CENTRE of the settings file's [presets] group, in the
// order of their names; entries that do not read are left out.
std::vector<WindowPreset> userPresets() {
    QSettings settings = presetSettings();
    settings.beginGroup("presets");
    std::vector<WindowPreset> presets;
    for (const QString& name : settings.childKeys())
        if (const auto preset = parseWindowPreset(name.toStdString(),
                                                  settings.value(name).toString().toStdString()))
            presets.push_back(*preset);
    return presets;
}

} // namespace

void ViewHost::addInspectTools() {
    measureLayer_ = new MeasureLayer(
        scrollBox_->viewport(), image_, [this] { return measuredSlice(); },
        [this](const Region& region, std::int32_t first, std::int32_t last) {
            return regionOverShownSlices(region, first, last);
        });

    QMenu* tools = menuBar()->addMenu("&Tools");
    // In the menu bar's corner, so that the picture area keeps its size.
    auto* bar = new QToolBar("Tools", this);
    bar->setObjectName("ToolsBar");
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menuBar()->setCornerWidget(bar, Qt::TopRightCorner);
    auto* group = new QActionGroup(this);
    for (const ToolChoice& choice : toolChoices) {
        QAction* action = addCommand(tools, choice.text, {choice.key}, [this, choice] {
            measureLayer_->setTool(choice.tool);
            planes_->setMeasureTool(choice.tool);
        });
        action->setCheckable(true);
        action->setChecked(choice.tool == MeasureTool::window);
        action->setToolTip(QString(choice.text).remove('&') + " (" +
                           QKeySequence(choice.key).toString() + ")");
        group->addAction(action);
        bar->addAction(action);
    }
    tools->addSeparator();
    addCommand(tools, "Delete &measurement", {Qt::Key_Delete, Qt::Key_Backspace}, [this] {
        if (!measureLayer_->deleteSelected()) planes_->deleteSelectedMeasure();
    });
    tools->addSeparator();
    addCommand(tools, "&Invert grey", {Qt::Key_N}, [this] { invertGrey(); });
    addCommand(tools, "&Save picture as PNG...", {Qt::CTRL | Qt::Key_S}, [this] { savePicture(); });
    addCommand(tools, "&Copy picture", {Qt::CTRL | Qt::SHIFT | Qt::Key_C},
               [this] { QApplication::clipboard()->setImage(pictureOnScreen()); });
    addPresetsMenu();
    addResultsTable(tools);
}

MeasuredSlice ViewHost::measuredSlice() const {
    MeasuredSlice slice;
    if (!hasFrame()) return slice;
    const Viewer& viewer = window_->viewer();
    const ViewerState& state = viewer.state();
    slice.image = shownImageKey();
    slice.number = viewer.DCMslice();
    slice.key = slice.image + '\n' + std::to_string(slice.number);
    slice.width = state.displayWidth;
    slice.height = state.displayHeight;
    slice.samples = sliceSamples(state);
    slice.spacing = pixelSpacing(state.DICOMdata);
    return slice;
}

void ViewHost::applyPreset(const WindowPreset& preset) {
    if (!hasFrame()) return;
    window_->setProperty("DCMwinWidth", preset.width);
    window_->setProperty("DCMwinCenter", preset.centre);
    window_->readySliders();
}

// The menu lists what applies to the file shown; the keys stay with their places.
void ViewHost::addPresetsMenu() {
    QMenu* menu = menuBar()->addMenu("&Presets");
    const auto& ct = ctWindowPresets();
    for (std::size_t i = 0; i < ct.size(); ++i)
        addCommand(menu, presetText(ct[i]), {Qt::Key(Qt::Key_2 + static_cast<int>(i))},
                   [this, preset = ct[i]] { applyPreset(preset); });
    addCommand(menu, "&Full range", {Qt::Key_0}, [this] {
        if (const auto preset = fullRangePreset(window_->viewer().state())) applyPreset(*preset);
    });
    menu->addSection("File");
    std::vector<QAction*> keyed;
    const auto addKeyed = [&](Qt::KeyboardModifier modifier, auto presets) {
        for (int i = 0; i < keyedPresets; ++i)
            keyed.push_back(addCommand(menu, QString(), {modifier | Qt::Key(Qt::Key_1 + i)},
                                       [this, presets, i] {
                                           const auto all = presets(*this);
                                           if (static_cast<std::size_t>(i) < all.size())
                                               applyPreset(all[i]);
                                       }));
    };
    addKeyed(Qt::ControlModifier, [](const ViewHost& host) {
        return fileWindowPresets(host.window_->viewer().state().DICOMdata);
    });
    QAction* userSection = menu->addSection("Yours");
    addKeyed(Qt::AltModifier, [](const ViewHost&) { return userPresets(); });
    // The texts of the keyed entries are those of the file and the settings of the moment; the
    // entries without a preset leave the menu only while it is open, as their keys must work.
    connect(menu, &QMenu::aboutToShow, this, [this, keyed, userSection] {
        const auto file = fileWindowPresets(window_->viewer().state().DICOMdata);
        const auto yours = userPresets();
        for (int i = 0; i < 2 * keyedPresets; ++i) {
            const auto& presets = i < keyedPresets ? file : yours;
            const auto at = static_cast<std::size_t>(i % keyedPresets);
            keyed[i]->setVisible(at < presets.size());
            if (at < presets.size()) keyed[i]->setText(presetText(presets[at]));
        }
        userSection->setText(yours.empty()
                                 ? "Yours: none (add NAME=WIDTH/CENTRE under [presets] in " +
                                       presetSettings().fileName() + ")"
                                 : "Yours");
    });
    connect(menu, &QMenu::aboutToHide, this, [keyed] {
        for (QAction* action : keyed) action->setVisible(true);
    });
}

void ViewHost::invertGrey() {
    window_->setProperty("DCMcolorScheme", -window_->property("DCMcolorScheme").toInt());
}

// The picture area as the user sees it: the picture with the information and the measurements.
QImage ViewHost::pictureOnScreen() const {
    return scrollBox_->viewport()->grab().toImage();
}

void ViewHost::savePicture() {
    if (!hasFrame()) return;
    const QString name = QFileDialog::getSaveFileName(
        this, "Save picture", QString::fromStdString(bareFileName(shownFile_)) + ".png",
        "PNG pictures (*.png)");
    if (name.isEmpty()) return;
    if (!pictureOnScreen().save(name, "PNG")) showMessageInWindow("Cannot write " + name);
}
