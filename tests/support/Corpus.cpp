/*
 * Finds the real-file corpus and lists or reads its files. corpusFolder takes $DIB_CORPUS or the
 * build's default folder and accepts it only when it holds a dicom sub-folder; corpusFiles builds
 * on that answer and returns nothing when it is empty.
 */
#include "Corpus.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::optional<std::filesystem::path> corpusFolder() {
    const char* fromEnvironment = std::getenv("DIB_CORPUS");
    const std::filesystem::path folder = fromEnvironment ? fromEnvironment : DIB_DEFAULT_CORPUS;
    std::error_code error;
    // The error_code overload turns an unreadable path into "no corpus" instead of an exception.
    if (!std::filesystem::is_directory(folder / "dicom", error)) return std::nullopt;
    return folder;
}

std::vector<std::filesystem::path> corpusFiles(const std::string& subfolder) {
    std::vector<std::filesystem::path> files;
    const auto folder = corpusFolder();
    if (!folder) return files;
    for (const auto& entry : std::filesystem::directory_iterator(*folder / subfolder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory iteration order is unspecified, so sorting keeps the file order the same on every
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}
