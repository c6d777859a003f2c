#pragma once
// A whole file held read-only in memory: a memory mapping, or a whole-file read where mapping
// is not possible. Costs no copy and no anonymous memory for large files.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class MappedFile {
  public:
    // Raises IoError when the file cannot be opened or read.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    void release() noexcept;

    void* mapping_ = nullptr;
    std::size_t mappedLength_ = 0;
    std::vector<std::uint8_t> readCopy_;
    std::span<const std::uint8_t> bytes_;
};
