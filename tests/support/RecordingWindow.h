/*
 * Adds the viewer window's controls to the picture recorder. Each override keeps the latest frame
 * number, frame count, zoom percentage or slider settings for a test to read.
 */
#pragma once
// A viewer window that keeps what the viewer shows in it, for tests.
#include "RecordingScreen.h"
#include "Viewer.h"

class RecordingWindow : public PictureRecorder<ViewerWindow> {
public:
    void showFrameNumber(std::int32_t number) override { frameNumber = number; }
    void showFrameCount(std::int32_t count) override { frameCount = count; }
    void showZoom(std::int32_t percent) override { zoomLabel = percent; }
    void setSliders(const SliderSettings& settings) override {
        sliders = settings;
        ++sliderUpdates;
    }
    // busySpells counts only the switches on, so a test can tell how many busy periods began.
    void setBusy(bool on) override {
        busy = on;
        if (on) ++busySpells;
    }

    std::int32_t frameNumber = 0;
    std::int32_t frameCount = 0;
    std::int32_t zoomLabel = 100;
    SliderSettings sliders;
    int sliderUpdates = 0;
    bool busy = false;
    int busySpells = 0;
};
