#pragma once
// Threads that work on after their owner has let them go (frames decoded ahead for an image no
// longer shown, a folder indexed for a window that moved on): nobody waits for them while the
// program runs, but the program waits for them before it ends, so that none is still at work
// while the statics it uses are destroyed. Every exception a worker throws ends that worker's
// work, never the process.
#include <functional>

void startDetachedWorker(std::function<void()> work);

// Blocks until every detached worker has ended. Programs declare one as main's first local, so
// that it waits after the owners (which ask their workers to stop) are gone; exit waits too, as
// a last resort for programs that do not.
class DetachedWorkersAwaited {
  public:
    DetachedWorkersAwaited() = default;
    ~DetachedWorkersAwaited();
    DetachedWorkersAwaited(const DetachedWorkersAwaited&) = delete;
    DetachedWorkersAwaited& operator=(const DetachedWorkersAwaited&) = delete;
};
