#pragma once
// The volume shown, read whole for the planes: every slice decoded as the viewer shows it,
// side by side on worker threads, into one 16-bit volume within the memory budget.
#include "Reslice.h"
#include "SliceSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct VolumeRequest {
    std::shared_ptr<const SliceSource> source;
    // The source's slice number of the volume's first slice; the rest follow it.
    std::int32_t firstSlice = 1;
    // Columns, rows and slices as the viewer shows them.
    std::array<std::int64_t, 3> dims{};
    VolumeGeometry geometry;
};

// The volume, or why it cannot be held: a colour image, one that does not fit the memory
// budget, a slice that does not decode. Reading stops early (with an empty failure and no
// volume) once cancel is set; done counts the slices read.
struct VolumeRead {
    std::shared_ptr<const VoxelVolume> volume;
    std::string failure;
};
VolumeRead readVoxelVolume(const VolumeRequest& request, const std::atomic<bool>& cancel,
                           std::atomic<std::int64_t>& done, unsigned threads);

// readVoxelVolume on a thread of its own. Destroying it stops the reading and waits for it.
class VolumeReading {
  public:
    explicit VolumeReading(VolumeRequest request);
    ~VolumeReading();
    VolumeReading(const VolumeReading&) = delete;
    VolumeReading& operator=(const VolumeReading&) = delete;

    bool finished() const { return finished_.load(); }
    std::int64_t slicesRead() const { return done_.load(); }
    std::int64_t sliceCount() const { return sliceCount_; }
    // Once finished.
    const VolumeRead& outcome() const { return outcome_; }

  private:
    std::int64_t sliceCount_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::int64_t> done_{0};
    VolumeRead outcome_;
    std::thread thread_;
};
