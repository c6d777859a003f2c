// Detached workers: the program's end waits for them, and none of their exceptions ends it.
#include "DetachedWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

TEST(DetachedWorkers, TheEndOfMainWaitsForEveryWorkerAndNoneOfTheirExceptionsEndsTheProcess) {
    std::atomic<int> finished{0};
    {
        const DetachedWorkersAwaited awaited;
        for (int worker = 0; worker < 3; ++worker)
            startDetachedWorker([&finished, worker] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50 * worker));
                ++finished;
                if (worker == 1) throw std::runtime_error("a failure of its own");
                if (worker == 2) throw 7;
            });
    }
    EXPECT_EQ(finished, 3);
}
