#pragma once
// The real-file corpus: $DIB_CORPUS, or the shared folder beside the project.
#include <filesystem>
#include <optional>
#include <vector>

std::optional<std::filesystem::path> corpusFolder();
// The files of one corpus sub-folder, sorted by name; empty when the corpus is absent.
std::vector<std::filesystem::path> corpusFiles(const std::string& subfolder);
std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path);

// In a test body: skips the test, saying why, when the corpus is absent.
#define DIB_REQUIRE_CORPUS()                                                                       \
    if (!corpusFolder()) GTEST_SKIP() << "real-file corpus not found (set DIB_CORPUS)"
