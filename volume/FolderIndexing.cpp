/*
 * Runs indexFolder on a detached worker that holds its own shared pointer to the state, so the
 * state outlives this object. The owner reads progress and takes the index under the same mutex,
 * and the destructor only raises the cancel flag the indexing polls.
 */
#include "FolderIndexing.h"

#include "DetachedWorkers.h"

FolderIndexing::FolderIndexing(std::string folder, unsigned workers)
    : folder_(std::move(folder)), shared_(std::make_shared<Shared>()) {
    startDetachedWorker([shared = shared_, folder = folder_, workers] {
        IndexOptions options;
        options.workers = workers;
        options.cancel = &shared->cancel;
        options.progress = [&shared](std::int64_t done, std::int64_t total) {
            const std::lock_guard lock(shared->mutex);
            shared->progress = {done, total};
        };
        const DetachedWork counted;
        if (!counted) return;
        // Should it fail (out of memory), the file opened stays shown alone.
        SeriesIndex index = indexFolder(folder, options);
        const std::lock_guard lock(shared->mutex);
        // Checked under the lock: once the owner has gone, the finished index is dropped rather
        // than kept.
        if (!shared->cancel) shared->index = std::move(index);
    });
}

FolderIndexing::~FolderIndexing() {
    shared_->cancel = true;
}

FolderIndexing::Progress FolderIndexing::progress() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->progress;
}

std::optional<SeriesIndex> FolderIndexing::take() {
    const std::lock_guard lock(shared_->mutex);
    std::optional<SeriesIndex> index = std::move(shared_->index);
    // A moved-from optional still holds a value, so it is reset to make a later take return
    // nothing.
    shared_->index.reset();
    return index;
}
