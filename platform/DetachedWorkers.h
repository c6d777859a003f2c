#pragma once
// Threads that work on after their owner has let them go (frames decoded ahead for an image no
// longer shown, a folder indexed for a window that moved on): nobody waits for them while the
// program runs, but the program's end waits for the work they have under way, and no new work
// starts once it has begun, so that none is still at work while the statics it uses are
// destroyed. An idle worker is left waiting. Every exception a worker throws ends its thread's
// work, never the process.
#include <functional>

void startDetachedWorker(std::function<void()> work);

// A piece of a detached worker's work, counted while it lives. False when the program has begun
// to end: the work is then not done.
class DetachedWork {
  public:
    DetachedWork();
    ~DetachedWork();
    DetachedWork(const DetachedWork&) = delete;
    DetachedWork& operator=(const DetachedWork&) = delete;
    explicit operator bool() const { return counted_; }

  private:
    bool counted_;
};

// Begins the program's end: waits for the work under way. Programs declare one as main's first
// local, so that it waits after the owners (which ask their workers to stop) are gone; exit does
// the same, as a last resort for programs that do not.
class DetachedWorkersAwaited {
  public:
    DetachedWorkersAwaited() = default;
    ~DetachedWorkersAwaited();
    DetachedWorkersAwaited(const DetachedWorkersAwaited&) = delete;
    DetachedWorkersAwaited& operator=(const DetachedWorkersAwaited&) = delete;
};
