#pragma once
// One memory budget for everything opening and showing an image allocates: frame, colour and
// level buffers, decoded codec images and the picture. A file's claims are checked against it
// before anything is allocated.
#include <cstdint>

// By default 1 GiB or a quarter of the machine's memory, whichever is less.
std::int64_t memoryBudget();
// For hosts that know better, and for tests; 0 or less restores the default.
void setMemoryBudget(std::int64_t bytes);
