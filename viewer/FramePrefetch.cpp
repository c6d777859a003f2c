#include "FramePrefetch.h"

#include "CodecDecode.h"
#include "IoError.h"
#include "MemoryBudget.h"

#include <algorithm>
#include <new>

namespace {

// Compressed multi-frame DICOM: where decoding a frame costs more than showing it.
bool worthPreparing(const ViewerState& state) {
    const DICOMdata& d = state.DICOMdata;
    return (d.rleCompressed || d.jpegLossless || d.jpegLossy || d.jpeg2000 || d.jpeg2000Lossless) &&
           state.sliceTableCount() > 1;
}

constexpr std::int32_t mostSlicesAhead = 8;

} // namespace

FramePrefetch::FramePrefetch(unsigned workers) : workerCount_(workers) {}

FramePrefetch::~FramePrefetch() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void FramePrefetch::reset() {
    const std::lock_guard lock(mutex_);
    ++generation_;
    image_.reset();
    queue_.clear();
    underWay_.clear();
    ready_.clear();
    done_.notify_all();
}

std::optional<PreparedSlice> FramePrefetch::take(const ViewerState&, std::int32_t slice) {
    std::unique_lock lock(mutex_);
    // A slice under way is nearer done than a decode started now.
    done_.wait(lock, [&] { return !underWay_.contains(slice); });
    const auto found = ready_.find(slice);
    if (found == ready_.end()) return std::nullopt;
    PreparedSlice prepared = std::move(found->second);
    ready_.erase(found);
    return prepared;
}

void FramePrefetch::shown(const ViewerState& state, std::int32_t slice, int direction) {
    if (!worthPreparing(state)) return;
    std::unique_lock lock(mutex_);
    while (workers_.size() < workerCount_) workers_.emplace_back([this] { work(); });
    if (!image_) {
        lock.unlock();
        auto image = snapshot(state);
        lock.lock();
        if (!image || image_) return;
        image_ = std::move(image);
        slices_ = std::max(state.DICOMdata.zDim, 1);
        // The cache holds at most a quarter of the memory budget.
        const std::int64_t frameBytes = std::int64_t{state.DICOMdata.xDim} * state.DICOMdata.yDim *
                                        std::max(state.DICOMdata.samplesPerPixel, 1) * 2;
        depth_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            memoryBudget() / 4 / std::max<std::int64_t>(frameBytes, 1), 0, mostSlicesAhead));
    }
    const std::vector<std::int32_t> next = wanted(slice, direction);
    std::erase_if(ready_, [&](const auto& entry) {
        return std::find(next.begin(), next.end(), entry.first) == next.end();
    });
    queue_.clear();
    for (const std::int32_t s : next)
        if (!ready_.contains(s) && !underWay_.contains(s)) queue_.push_back(s);
    wake_.notify_all();
}

// The slices after slice in the direction of travel, wrapping round as cine does.
std::vector<std::int32_t> FramePrefetch::wanted(std::int32_t slice, int direction) const {
    std::vector<std::int32_t> next;
    for (std::int32_t k = 1; k <= std::min(depth_, slices_ - 1); ++k)
        next.push_back(((slice - 1 + direction * k) % slices_ + slices_) % slices_ + 1);
    return next;
}

std::shared_ptr<const FramePrefetch::Image> FramePrefetch::snapshot(const ViewerState& state) {
    auto image = std::make_shared<Image>();
    image->description = state.DICOMdata;
    image->fileName = state.fileName;
    image->sliceOffsets = state.sliceOffsets;
    image->sliceSizes = state.sliceSizes;
    image->fileSlope = state.fileSlope;
    image->fileIntercept = state.fileIntercept;
    if (const auto& inflated = state.DICOMdata.inflatedFile) {
        image->bytes = *inflated;
    } else {
        try {
            image->mapped = std::make_shared<const MappedFile>(state.fileName);
        } catch (const IoError&) {
            return nullptr; // the slice shown reports it
        }
        image->bytes = image->mapped->bytes();
    }
    return image;
}

void FramePrefetch::work() {
    setCodecThreadsOfThisThread(1); // the workers themselves decode side by side
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (!queue_.empty() && image_); });
        if (stopping_) return;
        const std::int32_t slice = queue_.front();
        queue_.pop_front();
        underWay_.insert(slice);
        const std::uint64_t generation = generation_;
        const std::shared_ptr<const Image> image = image_;
        lock.unlock();

        ViewerState scratch;
        scratch.DICOMdata = image->description;
        scratch.fileName = image->fileName;
        scratch.sliceOffsets = image->sliceOffsets;
        scratch.sliceSizes = image->sliceSizes;
        scratch.fileSlope = image->fileSlope;
        scratch.fileIntercept = image->fileIntercept;
        std::optional<PreparedSlice> prepared;
        try {
            prepared = prepareSlice(scratch, image->bytes, slice);
        } catch (const std::bad_alloc&) {
            // the slice is decoded when it is shown, and reports there
        } catch (const IoError&) {
        }

        lock.lock();
        if (generation == generation_) {
            underWay_.erase(slice);
            if (prepared) ready_.insert_or_assign(slice, std::move(*prepared));
        }
        done_.notify_all();
    }
}
