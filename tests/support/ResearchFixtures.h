#pragma once
// The research readers' fixtures, in tests/data/research/<format>/ with the scripts that made
// them; for test targets that define DIB_TEST_DATA.
#include <filesystem>
#include <string>

inline std::filesystem::path researchFixtures(const std::string& format) {
    return std::filesystem::path(DIB_TEST_DATA) / "research" / format;
}
