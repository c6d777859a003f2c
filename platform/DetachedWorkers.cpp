#include "DetachedWorkers.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    long underWay = 0;
    bool ending = false;
};

// Never destroyed: workers still reach it while the statics of an ending program go.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

void awaitWork() {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.ending = true;
    r.ended.wait(lock, [&] { return r.underWay == 0; });
}

} // namespace

void startDetachedWorker(std::function<void()> work) {
    static const bool awaitedAtExit = std::atexit(awaitWork) == 0;
    (void)awaitedAtExit;
    std::thread([work = std::move(work)] {
        try {
            work();
        } catch (...) { // what the work could not finish stays undone; the program goes on
        }
    }).detach();
}

DetachedWork::DetachedWork() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    counted_ = !r.ending;
    if (counted_) ++r.underWay;
}

DetachedWork::~DetachedWork() {
    if (!counted_) return;
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    --r.underWay;
    r.ended.notify_all();
}

DetachedWorkersAwaited::~DetachedWorkersAwaited() {
    awaitWork();
}
