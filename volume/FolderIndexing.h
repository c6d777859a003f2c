#pragma once
// A folder indexed on a thread of its own, so that the file the user opened is shown at once and
// its series fills in while the user looks. The owner asks how far it has come and takes the
// index once it is done; dropping the owner stops the reading at the next file, and the thread
// ends on its own without anyone waiting for it.
#include "SeriesIndex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class FolderIndexing {
  public:
    struct Progress {
        std::int64_t done = 0;
        std::int64_t total = 0;
    };

    FolderIndexing(std::string folder, unsigned workers);
    ~FolderIndexing();
    FolderIndexing(const FolderIndexing&) = delete;
    FolderIndexing& operator=(const FolderIndexing&) = delete;

    const std::string& folder() const { return folder_; }
    Progress progress() const;
    // The index once every file was read; nothing before (or after it was taken).
    std::optional<SeriesIndex> take();

  private:
    struct Shared {
        std::atomic<bool> cancel{false};
        mutable std::mutex mutex;
        Progress progress;
        std::optional<SeriesIndex> index;
    };

    std::string folder_;
    std::shared_ptr<Shared> shared_;
};
