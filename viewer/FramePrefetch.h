#pragma once
// Slices of compressed multi-frame images decoded ahead: while a slice is shown, worker threads
// decode the next ones in the direction of travel into a small cache, so that cine and slice
// stepping find a ready frame. A slice shown at reduced resolution is decoded whole first. A new
// image drops everything at once: decodes under way for the last one (a codec cannot be stopped
// mid-frame) finish on their own threads, which fresh workers replace (one set at a time), and
// their results are thrown away. Nothing waits for them but the end of the program.
#include "SliceSource.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

class FramePrefetch : public PreparedSlices {
  public:
    // How a worker prepares a slice: prepareSlice, unless a test stands in for it.
    using Prepare = SliceSource::Prepare;

    // The workers start when the first image worth preparing is shown.
    explicit FramePrefetch(unsigned workers = std::max(1u, std::thread::hardware_concurrency()),
                           Prepare prepare = prepareSlice);
    // Returns at once: idle workers end, busy ones end after their decode.
    ~FramePrefetch() override;
    FramePrefetch(const FramePrefetch&) = delete;
    FramePrefetch& operator=(const FramePrefetch&) = delete;

    // A new image is opening: nothing prepared for the last one is handed out any more.
    void reset();
    // The image shown is a series of files: its slices are the volume's, each read from its
    // own file (until the next reset).
    void setSeries(std::shared_ptr<const Volume> series);

    std::optional<PreparedSlice> take(const ViewerState& state, std::int32_t slice) override;
    void shown(const ViewerState& state, std::int32_t slice, int direction) override;

    // Whether slice is prepared and waiting to be taken; never waits.
    bool holds(std::int32_t slice) const;

    // Worker threads alive, busy on abandoned decodes included.
    unsigned threadsAlive() const;

  private:
    // Everything the workers touch. Each worker holds it, so that one still decoding for an
    // image nobody shows any more may outlive the prefetcher.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake; // work to do, a surplus of workers, or stopping
        std::condition_variable done; // a decode finished
        std::uint64_t generation = 0;
        std::shared_ptr<const SliceSource> image;
        std::shared_ptr<const Volume> series; // set for the image about to be shown
        std::int32_t slices = 0;
        std::int32_t depth = 0;   // how many slices ahead are prepared
        std::int32_t reduced = 0; // the slice shown at reduced resolution, 0 for none
        std::deque<std::int32_t> queue;
        std::set<std::int32_t> underWay;
        std::map<std::int32_t, PreparedSlice> ready;
        bool stopping = false;
        unsigned workerCount = 0; // wanted for the image shown
        unsigned alive = 0;       // threads running
        unsigned busy = 0;        // of which decoding for the image shown
        unsigned abandoned = 0;   // of which decoding for an image no longer shown
        Prepare prepare;

        bool surplus() const { return alive - abandoned > workerCount; }
    };

    static std::optional<PreparedSlice> prepare(const Shared& shared, const SliceSource& image,
                                                std::int32_t slice);
    static std::vector<std::int32_t> wanted(const Shared& shared, std::int32_t slice,
                                            int direction);
    static void work(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};
