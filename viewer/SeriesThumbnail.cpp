#include "SeriesThumbnail.h"

#include "DicomReader.h"
#include "MappedFile.h"
#include "Messages.h"
#include "PixelLoader.h"
#include "WindowLevel.h"

#include <exception>
#include <utility>

namespace {

// Keeps the picture, in an area of side × side for best fit.
class ThumbnailScreen : public Screen {
  public:
    explicit ThumbnailScreen(std::int32_t side) : side_(side) {}
    void showPicture(Picture picture) override { picture_ = std::move(picture); }
    AreaSize pictureSize() const override { return {picture_.width, picture_.height}; }
    void setImageControlSize(AreaSize) override {}
    AreaSize pictureAreaSize() const override { return {side_, side_}; }
    void repaint() override {}
    void drawOverlay(const OverlayText&) override {}
    Picture& picture() { return picture_; }

  private:
    std::int32_t side_;
    Picture picture_;
};

// The palette of the thumbnail's file stands in the module-level tables while it is drawn; what
// stood there before comes back afterwards.
class OwnPalette {
  public:
    explicit OwnPalette(PaletteTables own) : aside_(std::move(own)) {
        std::swap(paletteTables, aside_);
    }
    ~OwnPalette() { std::swap(paletteTables, aside_); }
    OwnPalette(const OwnPalette&) = delete;
    OwnPalette& operator=(const OwnPalette&) = delete;

  private:
    PaletteTables aside_;
};

// The slice's file read again whole, as an open reads it: the index keeps no inflated data set
// of a deflated file.
std::optional<Picture> drawSlice(const SliceEntry& slice, std::int32_t side) {
    ViewerState state;
    const MappedFile file(slice.file->path);
    bool imageOK = false;
    bool headerOK = false;
    FrameTable frames;
    PaletteTables palettes;
    state.DICOMdata.ybrFlag = true;
    parseDICOMstream(file.bytes(), imageOK, headerOK, state.DICOMdata, frames, palettes);
    if (!imageOK || !headerOK || state.DICOMdata.xDim < 1 || state.DICOMdata.yDim < 1)
        return std::nullopt;
    state.fileName = slice.file->path;
    state.setSliceTable(std::move(frames));
    checkIntScaling(state);
    state.fileSlope = state.DICOMdata.slope;
    state.fileIntercept = state.DICOMdata.intercept;
    state.imageOK = true;
    state.DCMbestFitZoom = true;
    state.DCMsmoothOn = true;
    state.DCMoverlayOn = false;
    DICOMdata& d = state.DICOMdata;
    if (palettes.redLut.empty()) state.DCMcolorScheme = d.photometric == 1 ? -1 : 1;
    buildColourTables(state);
    // Colour is shown as stored, as the viewer first shows it, whatever window the file gives.
    if (d.redLutSize > 0 || d.samplesPerPixel > 1) d.windowWidth = 0;
    ThumbnailScreen screen(side);
    const OwnPalette palette(std::move(palettes));
    LoadPixels(state, screen, true, slice.frame, -1.0, 0.0);
    if (screen.picture().width < 1) return std::nullopt;
    return std::move(screen.picture());
}

} // namespace

std::optional<Picture> seriesThumbnail(const VolumeSet& set, std::int32_t side) {
    if (set.volumes.empty()) return std::nullopt;
    const Volume& volume = set.volumes.front();
    if (volume.slices.empty() || side < 1) return std::nullopt;
    const ThreadMessageSilence silence;
    try {
        std::optional<Picture> picture = drawSlice(volume.slices[volume.slices.size() / 2], side);
        if (silence.silenced() != 0) return std::nullopt;
        return picture;
    } catch (const std::exception&) {
        return std::nullopt; // gone or unreadable since the index read it, or too large
    }
}
