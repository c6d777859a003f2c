// Detached workers: the program's end waits for their work under way and lets no new work
// start, and none of their exceptions ends the process.
#include "DetachedWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

TEST(DetachedWorkers, TheEndWaitsForWorkUnderWayAndLetsNoneStartAfter) {
    std::atomic<int> finished{0};
    std::atomic<int> started{0};
    std::atomic<bool> refusedAfterTheEnd{false};
    {
        const DetachedWorkersAwaited awaited;
        for (int worker = 0; worker < 3; ++worker)
            startDetachedWorker([&, worker] {
                {
                    const DetachedWork counted;
                    ++started;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 50 * worker));
                    ++finished;
                }
                if (worker == 1) throw std::runtime_error("a failure of its own");
                if (worker == 2) throw 7;
            });
        while (started < 3) std::this_thread::yield();
    }
    EXPECT_EQ(finished, 3);
    const DetachedWork late;
    refusedAfterTheEnd = !late;
    EXPECT_TRUE(refusedAfterTheEnd);
}
