#pragma once
// The tool's Qt side: the overlay's text, drawn with the window's fonts, and BMP pictures, read
// with Qt's own reader. It lives in a library of its own (di_export_qt.so) that the tool loads
// only when a file or a setting needs it, so that every other verb starts without Qt.
#include "Screen.h"

#include <optional>
#include <string>

// Raised whenever the functions below change, so that a tool never calls a stale library.
constexpr int exportQtPartVersion = 1;

struct ExportQtPart {
    int version;
    std::optional<Picture> (*readBitmapFile)(const std::string& path);
    void (*paintOverlay)(Picture& picture, AreaSize controlSize, const OverlayText& text);
    // Ends the Qt application the overlay started, before the tool exits.
    void (*release)();
};

// The library's one entry point.
extern "C" const ExportQtPart* di_export_qt_part();
inline constexpr const char* exportQtPartEntry = "di_export_qt_part";
