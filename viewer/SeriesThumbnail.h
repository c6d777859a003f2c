#pragma once
// Small pictures of the series of an index, for a list to choose from: a slice decoded, windowed
// and drawn apart from the image on screen, whose state, tables and messages it leaves alone.
#include "Screen.h"
#include "SeriesIndex.h"

#include <cstdint>
#include <optional>

// The middle slice of the volume a volume set opens at (its first), drawn
// with its automatic window (or the file's recommended one) and best fitted into side × side,
// smoothed; an image above ten times side comes out at a tenth of its size. Nothing when the
// slice cannot be read or its loader would report a fault. It reports nothing itself. Called on
// the thread that opens images: the loader takes an 8-bit slice's palette from the module-level
// tables, where the open image's own may still wait, and those are set aside meanwhile.
std::optional<Picture> seriesThumbnail(const VolumeSet& set, std::int32_t side);
