#pragma once
// Slices of compressed multi-frame images decoded ahead: while a slice is shown, worker threads
// decode the next ones in the direction of travel into a small cache, so that cine and slice
// stepping find a ready frame. A new image drops everything, including decodes under way.
#include "MappedFile.h"
#include "PixelLoader.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class FramePrefetch : public PreparedSlices {
  public:
    // The workers start when the first image worth preparing is shown.
    explicit FramePrefetch(unsigned workers = std::max(1u, std::thread::hardware_concurrency()));
    ~FramePrefetch() override;
    FramePrefetch(const FramePrefetch&) = delete;
    FramePrefetch& operator=(const FramePrefetch&) = delete;

    // A new image is opening: nothing prepared for the last one is handed out any more.
    void reset();

    std::optional<PreparedSlice> take(const ViewerState& state, std::int32_t slice) override;
    void shown(const ViewerState& state, std::int32_t slice, int direction) override;

  private:
    // What a worker needs of the open image: its description, slice table and bytes.
    struct Image {
        DICOMdata description;
        std::string fileName;
        std::vector<std::int64_t> sliceOffsets;
        std::vector<std::int64_t> sliceSizes;
        float fileSlope = 1.0f;
        float fileIntercept = 0.0f;
        std::shared_ptr<const MappedFile> mapped;
        std::span<const std::uint8_t> bytes;
    };

    static std::shared_ptr<const Image> snapshot(const ViewerState& state);
    std::vector<std::int32_t> wanted(std::int32_t slice, int direction) const;
    void work();

    std::mutex mutex_;
    std::condition_variable wake_; // work to do, or stopping
    std::condition_variable done_; // a decode finished
    std::uint64_t generation_ = 0;
    std::shared_ptr<const Image> image_;
    std::int32_t slices_ = 0;
    std::int32_t depth_ = 0; // how many slices ahead are prepared
    std::deque<std::int32_t> queue_;
    std::set<std::int32_t> underWay_;
    std::map<std::int32_t, PreparedSlice> ready_;
    bool stopping_ = false;
    unsigned workerCount_;
    std::vector<std::thread> workers_;
};
