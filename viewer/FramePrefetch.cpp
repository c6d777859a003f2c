#include "FramePrefetch.h"

#include "CodecDecode.h"
#include "DetachedWorkers.h"
#include "MemoryBudget.h"

#include <algorithm>

namespace {

bool compressed(const DICOMdata& d) {
    return d.rleCompressed || d.jpegLossless || d.jpegLossy || d.jpeg2000 || d.jpeg2000Lossless;
}

// Compressed multi-frame DICOM, or a series of compressed files: where decoding a frame costs
// more than showing it.
bool worthPreparing(const ViewerState& state, bool series) {
    return compressed(state.DICOMdata) && (series || state.sliceTableCount() > 1);
}

constexpr std::int32_t mostSlicesAhead = 8;

} // namespace

FramePrefetch::FramePrefetch(unsigned workers, Prepare prepare)
    : shared_(std::make_shared<Shared>()) {
    shared_->workerCount = workers;
    shared_->prepare = std::move(prepare);
}

FramePrefetch::~FramePrefetch() {
    reset();
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
}

void FramePrefetch::reset() {
    Shared& s = *shared_;
    const std::lock_guard lock(s.mutex);
    ++s.generation;
    s.image.reset();
    s.series.reset();
    s.queue.clear();
    s.underWay.clear();
    s.ready.clear();
    s.reduced = 0;
    // Decodes under way go on for nobody; fresh workers take their places.
    s.abandoned += s.busy;
    s.busy = 0;
    s.done.notify_all();
}

void FramePrefetch::setSeries(std::shared_ptr<const Volume> series) {
    const std::lock_guard lock(shared_->mutex);
    shared_->series = std::move(series);
}

bool FramePrefetch::holds(std::int32_t slice) const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->ready.contains(slice);
}

unsigned FramePrefetch::threadsAlive() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->alive;
}

std::optional<PreparedSlice> FramePrefetch::take(const ViewerState&, std::int32_t slice) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    // A slice under way is nearer done than a decode started now.
    s.done.wait(lock, [&] { return !s.underWay.contains(slice); });
    std::erase(s.queue, slice); // the loader reads it now
    const auto found = s.ready.find(slice);
    if (found == s.ready.end()) return std::nullopt;
    PreparedSlice prepared = std::move(found->second);
    s.ready.erase(found);
    return prepared;
}

void FramePrefetch::shown(const ViewerState& state, std::int32_t slice, int direction) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (!worthPreparing(state, s.series != nullptr) && state.loadedReduction == 0) return;
    // Fresh workers stand in for abandoned ones, but only one set at a time: each abandoned decode
    // holds a frame's buffers, and files opened in quick succession must not pile them up.
    while (s.alive - s.abandoned < s.workerCount && s.alive < 2 * s.workerCount) {
        startDetachedWorker([shared = shared_] { work(shared); });
        ++s.alive;
    }
    if (!s.image) {
        const std::shared_ptr<const Volume> series = s.series;
        lock.unlock();
        auto image = SliceSource::of(state, series);
        lock.lock();
        if (!image || s.image || s.series != series) return;
        s.image = std::move(image);
        s.slices = series ? static_cast<std::int32_t>(series->slices.size())
                          : std::max(state.DICOMdata.zDim, 1);
        // The cache holds at most a quarter of the memory budget.
        const std::int64_t frameBytes = std::int64_t{state.DICOMdata.xDim} * state.DICOMdata.yDim *
                                        std::max(state.DICOMdata.samplesPerPixel, 1) * 2;
        s.depth = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            memoryBudget() / 4 / std::max<std::int64_t>(frameBytes, 1), 0, mostSlicesAhead));
    }
    std::vector<std::int32_t> next = wanted(s, slice, direction);
    s.reduced = state.loadedReduction > 0 ? slice : 0;
    if (s.reduced != 0) next.insert(next.begin(), slice);
    std::erase_if(s.ready, [&](const auto& entry) {
        return std::find(next.begin(), next.end(), entry.first) == next.end();
    });
    s.queue.clear();
    for (const std::int32_t n : next)
        if (!s.ready.contains(n) && !s.underWay.contains(n)) s.queue.push_back(n);
    s.wake.notify_all();
}

// The slices after slice in the direction of travel, wrapping round as cine does.
std::vector<std::int32_t> FramePrefetch::wanted(const Shared& shared, std::int32_t slice,
                                                int direction) {
    std::vector<std::int32_t> next;
    const std::int32_t slices = shared.slices;
    for (std::int32_t k = 1; k <= std::min(shared.depth, slices - 1); ++k)
        next.push_back(((slice - 1 + direction * k) % slices + slices) % slices + 1);
    return next;
}

void FramePrefetch::work(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock,
                    [&] { return s.stopping || s.surplus() || (!s.queue.empty() && s.image); });
        if (s.stopping || s.surplus()) {
            --s.alive;
            return;
        }
        const std::int32_t slice = s.queue.front();
        s.queue.pop_front();
        // The slice on screen is waited for: its decode takes every core. The workers
        // themselves decode slices ahead side by side.
        setCodecThreadsOfThisThread(slice == s.reduced ? static_cast<int>(s.workerCount) : 1);
        s.underWay.insert(slice);
        ++s.busy;
        const std::uint64_t generation = s.generation;
        const std::shared_ptr<const SliceSource> image = s.image;
        lock.unlock();

        std::optional<PreparedSlice> prepared;
        try {
            if (const DetachedWork counted; counted) prepared = prepare(s, *image, slice);
        } catch (...) { // the slice is decoded when it is shown, and reports there
        }

        lock.lock();
        if (generation == s.generation) {
            --s.busy;
            s.underWay.erase(slice);
            if (prepared) s.ready.insert_or_assign(slice, std::move(*prepared));
        } else {
            --s.abandoned;
        }
        s.done.notify_all();
    }
}

// A slice of the image: a frame of its one file, or the slice of a series read from its own
// file with the header the index read. A series file that is not compressed is read when it is
// shown: reading it ahead gains nothing.
std::optional<PreparedSlice> FramePrefetch::prepare(const Shared& shared, const SliceSource& image,
                                                    std::int32_t slice) {
    if (image.series() && !compressed(image.header(slice))) return std::nullopt;
    return image.read(slice, shared.prepare);
}
