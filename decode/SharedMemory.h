#pragma once
// A memory file (memfd) mapped whole: a viewer's thread and its decoder process share one, the
// code stream at its start and the decoded samples after it. Either side may grow it; neither
// shrinks it (the viewer seals it against that), so a mapping never reaches past its end.
#include <cstdint>

class SharedMemoryMapping {
  public:
    SharedMemoryMapping() = default;
    ~SharedMemoryMapping() { unmap(); }
    SharedMemoryMapping(const SharedMemoryMapping&) = delete;
    SharedMemoryMapping& operator=(const SharedMemoryMapping&) = delete;

    // The file behind descriptor grown to at least bytes, and mapped whole as it now is.
    bool mapAtLeast(int descriptor, std::uint64_t bytes);
    void unmap();

    std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }

  private:
    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};
