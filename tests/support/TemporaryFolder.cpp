/*
 * Makes a randomly named folder under the system temporary directory, writes test files into it,
 * and removes everything when the folder is destroyed.
 */
#include "TemporaryFolder.h"

#include <fstream>
#include <random>

TemporaryFolder::TemporaryFolder() {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name is taken, so a clash draws another random name.
    do {
        path_ = base / ("dib-test-" + std::to_string(seed()));
    } while (!std::filesystem::create_directory(path_));
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string TemporaryFolder::write(const std::string& name,
                                   std::span<const std::uint8_t> bytes) const {
    const auto file = path_ / name;
    std::ofstream stream(file, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    return file.string();
}
