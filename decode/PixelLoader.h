#pragma once
// The pixel loader: the one place that reads pixel bytes. It loads one slice of the open image
// into the viewer's buffers, takes its statistics, sets an automatic window when asked, and
// draws it.
#include "Screen.h"
#include "ViewerState.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The samples of one slice as the loader reads them, before any window: what a worker thread
// prepares ahead of the slice shown.
struct PreparedSlice {
    std::int32_t slice = 0;
    std::vector<std::uint8_t> pixels8;
    std::vector<std::int16_t> pixels16;
    std::vector<std::uint8_t> pixelsRGB;
    float slope = 1.0f; // the rescale with the slice's 16-bit mapping folded in
    float intercept = 0.0f;
    const char* codec = "";
};

// Slices prepared ahead (the viewer's prefetcher).
class PreparedSlices {
  public:
    virtual ~PreparedSlices() = default;
    // The slice of the open image, when it was prepared; taken out.
    virtual std::optional<PreparedSlice> take(const ViewerState& state, std::int32_t slice) = 0;
    // The slice just shown, and the direction of travel (1 or -1).
    virtual void shown(const ViewerState& state, std::int32_t slice, int direction) = 0;
};

// slice is 1-based (below 1 loads slice 1); a negative width asks for an automatic window. A
// slice that prepared holds is shown from there; the slices after it are asked for.
void LoadPixels(ViewerState& state, Screen& screen, bool resetContrast, std::int32_t slice,
                double width, double center, PreparedSlices* prepared = nullptr);

// The finest resolution levels a frame of pixels may be decoded without when shown at
// zoomPercent: as many halvings as keep the decoded picture at least the size shown. None for
// frames under a million pixels, which decode quickly whole.
std::int32_t reductionForZoom(std::int64_t pixels, std::int32_t zoomPercent);

// Reads slice from file as LoadPixels would, into a PreparedSlice, when it decodes whole and
// without a message; nothing otherwise. state is the caller's own copy of the image's
// description and slice table, and its buffers are used up.
std::optional<PreparedSlice> prepareSlice(ViewerState& state, std::span<const std::uint8_t> file,
                                          std::int32_t slice);

// Whether the file holds the slices of the image's first volume: each stored slice must lie in
// the file (as the loader checks when it shows one), and each compressed one takes at least a
// byte. The first slice missing is reported with the loader's message for too little data.
// Later volumes that the file does not hold whole are dropped from volumeCount, with a message.
bool sliceCountBacked(ViewerState& state);

// The loaded frame as its buffer holds it, in the renderer's order of precedence: red-green-blue
// triples, 16-bit samples little-endian, or bytes; empty when nothing is loaded.
std::vector<std::uint8_t> loadedFrameBytes(const ViewerState& state);

// How many fragments of encapsulated pixel data hold the slice (1-based); 0 where its frame is not
// stored in fragments.
std::int32_t sliceFragmentCount(const ViewerState& state, std::int32_t slice);

// YBR_FULL to RGB in place, three bytes per pixel.
void convertYbrToRgb(std::span<std::uint8_t> pixels);
