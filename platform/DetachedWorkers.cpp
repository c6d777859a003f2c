#include "DetachedWorkers.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    long alive = 0;
};

// Never destroyed: workers still reach it while the statics of an ending program go.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

void awaitWorkers() {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.ended.wait(lock, [&] { return r.alive == 0; });
}

} // namespace

void startDetachedWorker(std::function<void()> work) {
    static const bool awaitedAtExit = std::atexit(awaitWorkers) == 0;
    (void)awaitedAtExit;
    Registry& r = registry();
    {
        const std::lock_guard lock(r.mutex);
        ++r.alive;
    }
    std::thread([work = std::move(work), &r]() mutable {
        try {
            work();
        } catch (...) { // what the work could not finish stays undone; the program goes on
        }
        work = nullptr; // what it holds goes before it counts as ended
        const std::lock_guard lock(r.mutex);
        --r.alive;
        r.ended.notify_all();
    }).detach();
}

DetachedWorkersAwaited::~DetachedWorkersAwaited() {
    awaitWorkers();
}
