#pragma once
// A file opened as the viewer opens it, for tests that read its slices with the loader: the
// header read (an Analyze pair through its header, any other file through the universal header
// reader), the frame table taken over, the volumes the file holds counted. Header-only, so that
// the test support library need not link the viewer core.
#include "AnalyzeReader.h"
#include "DicomReader.h"
#include "Messages.h"
#include "PixelLoader.h"
#include "RecordingScreen.h"
#include "WindowLevel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct OpenedFile {
    ViewerState state;
    RecordingScreen screen;
    bool backed = false;
    std::vector<std::string> messages;

    std::int32_t volumes() const { return state.DICOMdata.volumeCount; }

    // The loader's slice: real values row after row, or the red-green-blue bytes of colour.
    std::vector<double> slice(std::int32_t stored) {
        ScopedMessageRecorder recorder;
        LoadPixels(state, screen, true, stored, -1, 0);
        EXPECT_TRUE(recorder.messages().empty()) << recorder.messages().front();
        const DICOMdata& d = state.DICOMdata;
        std::vector<double> values;
        if (!state.pixelsRGB.empty())
            values.assign(state.pixelsRGB.begin(), state.pixelsRGB.end());
        else if (!state.pixels16.empty())
            for (const std::int16_t sample : state.pixels16)
                values.push_back(sample * double{d.slope} + d.intercept);
        else
            values.assign(state.pixels8.begin(), state.pixels8.end());
        return values;
    }
};

enum class OpenAs { analyzePair, anyFormat };

inline std::unique_ptr<OpenedFile> openAsViewer(const std::filesystem::path& path, OpenAs how) {
    auto opened = std::make_unique<OpenedFile>();
    ViewerState& state = opened->state;
    DICOMdata& d = state.DICOMdata;
    ScopedMessageRecorder recorder;
    frameTable.clear();
    state.fileName = path.string();
    bool headerOK = false;
    if (how == OpenAs::analyzePair)
        readAnalyzeHeader(state.fileName, d, headerOK, state.imageOK);
    else
        readDICOMheader(state.fileName, state.imageOK, headerOK, d);
    state.sliceOffsets = frameTable.frameOffsets;
    state.sliceSizes = frameTable.frameSizes;
    frameTable.clear();
    checkIntScaling(state);
    state.fileSlope = d.slope;
    state.fileIntercept = d.intercept;
    buildColourTables(state);
    opened->backed = headerOK && state.imageOK && sliceCountBacked(state);
    opened->messages = recorder.messages();
    return opened;
}
