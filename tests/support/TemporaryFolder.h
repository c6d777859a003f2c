#pragma once
// A folder of its own for one test, removed with everything in it afterwards.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes bytes to name inside the folder and returns the file's full path.
    std::string write(const std::string& name, std::span<const std::uint8_t> bytes) const;

  private:
    std::filesystem::path path_;
};

// The bytes of text, to write as they stand.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
