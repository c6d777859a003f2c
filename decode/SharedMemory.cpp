#include "SharedMemory.h"

#include <algorithm>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool SharedMemoryMapping::mapAtLeast(int descriptor, std::uint64_t bytes) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return false;
    auto size = static_cast<std::uint64_t>(status.st_size);
    if (size < bytes) {
        // Grown by half again at least: frames of slowly growing sizes would otherwise remap it,
        // and fault its pages in anew, frame after frame.
        const std::uint64_t grown = std::max(bytes, size + size / 2);
        if (::ftruncate(descriptor, static_cast<off_t>(grown)) != 0) return false;
        size = grown;
    }
    if (size == size_ && data_) return true;
    unmap();
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapped == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(mapped);
    size_ = size;
    return true;
}

void SharedMemoryMapping::unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}
