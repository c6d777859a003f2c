#pragma once
// What another thread needs to read the slices of the open image apart from the viewer: the
// image's description, slice table and bytes, or, of a series of files, the files whose
// headers the index read.
#include "MappedFile.h"
#include "PixelLoader.h"
#include "SeriesIndex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class SliceSource {
  public:
    // How a slice is prepared: prepareSlice, unless a test stands in for it.
    using Prepare = std::function<std::optional<PreparedSlice>(
        ViewerState& scratch, std::span<const std::uint8_t> file, std::int32_t slice)>;

    // The image state shows, or the series when one is given (each slice's file is mapped when
    // it is read). Null when the image's file cannot be mapped: the slice shown reports it.
    static std::shared_ptr<const SliceSource> of(const ViewerState& state,
                                                 std::shared_ptr<const Volume> series);

    // The slices there are: the series', or the file's stored slices.
    std::int32_t sliceCount() const;
    const Volume* series() const { return series_.get(); }
    // The header a slice is read with: the file's, or the slice file's from the index.
    const DICOMdata& header(std::int32_t slice) const;
    // A slice (1-based: the file's stored slice, or the series' slice) as the loader reads it;
    // nothing when it does not decode whole, or is of a deflated series file, whose inflated
    // bytes the index does not keep.
    std::optional<PreparedSlice> read(std::int32_t slice, const Prepare& prepare) const;

  private:
    DICOMdata description_;
    std::string fileName_;
    FrameTable slices_;
    float fileSlope_ = 1.0f;
    float fileIntercept_ = 0.0f;
    std::shared_ptr<const MappedFile> mapped_;
    std::span<const std::uint8_t> bytes_;
    std::shared_ptr<const Volume> series_;
    bool ybrFlag_ = true; // the viewer's YBR option
};
