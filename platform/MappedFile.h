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

// The first bytes of a regular file (at most count; fewer when the file is shorter) and its
// size: a header read without mapping the whole file. Raises IoError like MappedFile.
struct FileHead {
    std::vector<std::uint8_t> bytes;
    std::int64_t fileSize = 0;
};
FileHead readFileHead(const std::string& path, std::size_t count);
