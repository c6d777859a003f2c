#pragma once
// What the fuzz targets share: a sink for the messages a damaged input raises, a window that
// keeps nothing but the picture's size, and scratch files for the entry points that open files
// by name.
#include "Messages.h"
#include "Viewer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Messages and questions are answered and dropped; fuzzing prints nothing per input.
class SilentMessages : public MessageHandler {
  public:
    SilentMessages() { installMessageHandler(this); }
    ~SilentMessages() override { installMessageHandler(nullptr); }
    SilentMessages(const SilentMessages&) = delete;
    SilentMessages& operator=(const SilentMessages&) = delete;
    void showMessage(const std::string&) override {}
    bool askOkAbort(const std::string&) override { return true; }
};

// Each input stays fast under a small budget; the same checks apply at any budget.
constexpr std::int64_t fuzzMemoryBudget = std::int64_t{64} << 20;

// For targets that call a decoder directly: messages dropped, the fuzzing budget set.
class DecoderFuzzSetup {
  public:
    DecoderFuzzSetup();

  private:
    SilentMessages silent_;
};

class NullWindow : public ViewerWindow {
  public:
    void showPicture(Picture picture) override { size_ = {picture.width, picture.height}; }
    AreaSize pictureSize() const override { return size_; }
    void setImageControlSize(AreaSize) override {}
    AreaSize pictureAreaSize() const override { return {770, 505}; }
    void repaint() override {}
    void drawOverlay(const OverlayText&) override {}
    void showFrameNumber(std::int32_t) override {}
    void showFrameCount(std::int32_t) override {}
    void showZoom(std::int32_t) override {}
    void setSliders(const SliderSettings&) override {}
    void setBusy(bool) override {}

  private:
    AreaSize size_;
};

// The viewer core as the targets drive it: messages dropped, and a small memory budget so that
// every input runs fast (the checks against the budget are the same at any size).
class FuzzViewer {
  public:
    FuzzViewer();
    // Opens the file as a command of the window would, then shows its last frame and the last
    // slice of its last volume.
    void openAndStep(const std::string& path);
    Viewer& viewer() { return viewer_; }

  private:
    SilentMessages silent_;
    NullWindow window_;
    Viewer viewer_;
};

// A folder of this process's own, in memory where the system offers it (/dev/shm).
const std::string& scratchFolder();
// Writes bytes to name inside the scratch folder and returns the full path.
std::string writeScratchFile(const std::string& name, std::span<const std::uint8_t> bytes);
// Formats of two files take an input as a 4-byte little-endian header length, the header, then
// the data: writes both and returns the header's path; nothing when the input is too short.
std::optional<std::string> writeHeaderAndData(const std::string& headerName,
                                              const std::string& dataName,
                                              std::span<const std::uint8_t> input);
// An Analyze pair: the 348-byte header, then the image; writes both and returns the image's
// path (the half the viewer is given); nothing when the input is too short.
std::optional<std::string> writeAnalyzePair(std::span<const std::uint8_t> input);
