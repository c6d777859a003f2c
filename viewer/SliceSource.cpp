/*
 * Builds a SliceSource from the viewer's state and reads single slices from it through a given
 * Prepare on a scratch ViewerState. A source for a series keeps only the volume and the YBR
 * option, taking headers from the index and mapping each slice's file when it is read. A source
 * for a single file copies the header, slice table and rescale, and reads from the inflated bytes
 * or from a mapping it keeps alive.
 */
#include "SliceSource.h"

#include "IoError.h"

#include <algorithm>

std::shared_ptr<const SliceSource> SliceSource::of(const ViewerState& state,
                                                   std::shared_ptr<const Volume> series) {
    auto source = std::make_shared<SliceSource>();
    source->ybrFlag_ = state.DICOMdata.ybrFlag;
    if (series) {
        source->series_ = std::move(series);
        return source;
    }
    source->description_ = state.DICOMdata;
    source->fileName_ = state.fileName;
    source->slices_ = {state.sliceOffsets, state.sliceSizes, state.sliceFragments};
    source->fileSlope_ = state.fileSlope;
    source->fileIntercept_ = state.fileIntercept;
    if (const auto& inflated = state.DICOMdata.inflatedFile) {
        // A deflated file is read from its inflated bytes, not from the file on disk.
        source->bytes_ = *inflated;
    } else {
        try {
            // Held in mapped_ so that bytes_ keeps pointing at mapped memory for as long as the
            // source lives.
            source->mapped_ = std::make_shared<const MappedFile>(state.fileName);
        } catch (const IoError&) {
            return nullptr;
        }
        source->bytes_ = source->mapped_->bytes();
    }
    return source;
}

std::int32_t SliceSource::sliceCount() const {
    if (series_) return static_cast<std::int32_t>(series_->slices.size());
    // Stored slices are zDim × volumeCount, each taken as at least 1: zDim 40 with 3 volumes gives
    // 120, zDim 0 with no volume count gives 1.
    return std::max(description_.zDim, 1) * std::max(description_.volumeCount, 1);
}

const DICOMdata& SliceSource::header(std::int32_t slice) const {
    if (!series_) return description_;
    // Out-of-range numbers are clamped: 0 gives the first file's header, any number past the end
    // the last's.
    const auto index = static_cast<std::size_t>(std::clamp(slice, 1, sliceCount())) - 1;
    return series_->slices[index].file->header;
}

std::optional<PreparedSlice> SliceSource::read(std::int32_t slice, const Prepare& prepare) const {
    ViewerState scratch;
    if (!series_) {
        scratch.DICOMdata = description_;
        scratch.fileName = fileName_;
        scratch.setSliceTable(slices_);
        scratch.fileSlope = fileSlope_;
        scratch.fileIntercept = fileIntercept_;
        // For a single file the number goes to prepare unchecked, as the stored slice.
        return prepare(scratch, bytes_, slice);
    }
    if (slice < 1 || slice > sliceCount()) return std::nullopt;
    const SliceEntry& entry = series_->slices[static_cast<std::size_t>(slice) - 1];
    const IndexedFile& file = *entry.file;
    if (file.deflated) return std::nullopt;
    scratch.DICOMdata = file.header;
    scratch.DICOMdata.ybrFlag = ybrFlag_;
    scratch.fileName = file.path;
    scratch.setSliceTable(file.frames);
    scratch.fileSlope = file.header.slope;
    scratch.fileIntercept = file.header.intercept;
    // The mapping lives only for this call.
    const MappedFile mapped(file.path);
    // Within its file the slice is read as its entry's frame; the result is then numbered by its
    // place in the series.
    std::optional<PreparedSlice> prepared = prepare(scratch, mapped.bytes(), entry.frame);
    if (prepared) prepared->slice = slice;
    return prepared;
}
