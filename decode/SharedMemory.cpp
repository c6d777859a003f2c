#include "SharedMemory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool SharedMemoryMapping::mapAtLeast(int descriptor, std::uint64_t bytes) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return false;
    auto size = static_cast<std::uint64_t>(status.st_size);
    if (size < bytes) {
        if (::ftruncate(descriptor, static_cast<off_t>(bytes)) != 0) return false;
        size = bytes;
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
