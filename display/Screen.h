#pragma once
// What the renderer needs from whatever shows its pictures: the window's image control, an
// image file written by the tool, or a test's recorder. The renderer never touches a widget.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A plain 32-bit picture, row after row, top row first; each pixel is 0xFFRRGGBB.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

struct AreaSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The patient and study block written onto the picture: eleven lines, the seven values whose
// widest sets the right-hand placement, the font size in points, the colour (red in the low
// byte) and the corner (0 top left, 1 bottom left, 2 bottom right, 3 top right).
struct OverlayText {
    std::array<std::string, 11> lines;
    std::array<std::string, 7> measuredValues;
    std::int32_t fontPoints = 10;
    std::int32_t colour = 0;
    std::int32_t position = 0;

    bool operator==(const OverlayText&) const = default;
};

class Screen {
  public:
    virtual ~Screen() = default;
    // The image control's picture becomes picture.
    virtual void showPicture(Picture picture) = 0;
    // The size of the picture currently shown (0 × 0 before the first).
    virtual AreaSize pictureSize() const = 0;
    // Sizes the image control; its picture is stretched to that size.
    virtual void setImageControlSize(AreaSize size) = 0;
    // The client size of the picture area, without visible scroll bars.
    virtual AreaSize pictureAreaSize() const = 0;
    virtual void repaint() = 0;
    // Writes the overlay text into the picture shown.
    virtual void drawOverlay(const OverlayText& text) = 0;
};

inline std::uint32_t packColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return 0xFF000000u | static_cast<std::uint32_t>(red) << 16 |
           static_cast<std::uint32_t>(green) << 8 | blue;
}
