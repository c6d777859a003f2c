#include "MemoryBudget.h"

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace {

std::int64_t defaultBudget() {
    constexpr std::int64_t oneGiB = std::int64_t{1} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return oneGiB;
    return std::min(oneGiB, std::int64_t{pages} * pageSize / 4);
}

// Read by every decoding thread.
std::atomic<std::int64_t> budget{0};

} // namespace

std::int64_t memoryBudget() {
    std::int64_t bytes = budget.load(std::memory_order_relaxed);
    if (bytes <= 0) {
        bytes = defaultBudget();
        budget.store(bytes, std::memory_order_relaxed);
    }
    return bytes;
}

void setMemoryBudget(std::int64_t bytes) {
    budget.store(bytes > 0 ? bytes : defaultBudget(), std::memory_order_relaxed);
}
